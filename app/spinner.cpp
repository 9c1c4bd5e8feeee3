#include "app/spinner.h"

#include <portico/kit.h>
#include <portico/platform/session/session_internal.h>
#include <portico/platform/console/console_internal.h>
#include <portico/platform/exit/exit_internal.h>
#include <portico/door/output/output_internal.h>
#include <portico/door/input/input_internal.h>
#include <portico/door/setup/setup_internal.h>
#include <portico/door/setup/state_internal.h>

using namespace portico;

// Single vertical line, "/", single horizontal line, "\" (code page 437).
const char SpinnerChars[4] = {static_cast<char>(179), '/', static_cast<char>(196), '\\'};

void SpinnerInit() {}

uint8_t WaitKeySpinner(uint8_t delayMs) {
  const uint8_t column = static_cast<uint8_t>(ConWhereX());
  const uint8_t row = static_cast<uint8_t>(ConWhereY());
  int i = 1;
  bool first = true;
  for (;;) {
    {
      // A frame goes to the caller as one send: back onto the last frame's
      // character, then the next one.
      OutputLockGuard frame;
      if (!first) DoorGotoXY(column, row);
      DoorGotoXY(column, row);
      DoorPipeWrite(std::string_view(&SpinnerChars[i - 1], 1));
    }
    first = false;
    // The frame's pause, cut short by a key on either side or a hang-up.
    DoorWaitForKey(delayMs);
    if (++i == 5) i = 1;
    if (DoorKeyPressed()) break;
  }
  DoorGotoXY(column, row);
  return DoorReadKey();
}
