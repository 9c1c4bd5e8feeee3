// A door that writes 1 MiB to its caller at once and then waits for ENTER:
// with a caller who never reads, the door is blocked in its output when the
// caller hangs up. compare_builds times that hang-up to the door's end. It is
// built against each build's own kit, old and new, so it uses only routines
// every build has had (and their headers, wherever that build kept them).
#if __has_include(<portico/kit.h>)
#include <portico/kit.h>
using namespace portico;
#else
#include "door/input/input.h"
#include "door/output/output.h"
#include "door/setup/setup.h"
#include "door/setup/state.h"
#include "platform/console/console.h"
#include "platform/exit/exit.h"
#include "platform/session/session.h"
#endif

#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  const char* flavour = std::getenv("STUCK_FLAVOUR");
  KitFlavour = flavour != nullptr && std::strcmp(flavour, "os2") == 0 ? Flavour::Os2 : Flavour::Dos;
  ProcessStart(argc, argv);
  ConInit();
  DoorInitDefaults();
  DoorState.DoorName = "Stuck";
  DoorState.ConfigFileName = "quelmark.cfg";
  DoorOpen();
  const std::string line(1022, 'x');
  for (int i = 0; i < 1024; ++i) DoorWriteLn(line);  // 1 MiB with the line ends
  while (DoorReadKey() != '\r') {
  }
  Halt(0);
}
