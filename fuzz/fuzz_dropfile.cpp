// The three drop-file readers, for both programs, on arbitrary bytes read through
// the text-file reader. Only the parsing cores run: a drop file cannot end the
// process once it has been opened.
#include <cstdint>
#include <cstdlib>

#include <portico/door/output/text.h>
#include <portico/door/setup/setup.h>
#include <portico/door/setup/setup_internal.h>
#include "tests/support/fuzz_text_file.h"
#include <portico/door/setup/state_internal.h>

using namespace portico;

namespace {

void CheckTexts() {
  for (const Text* t : {&DoorState.UserFullName, &DoorState.UserFirstName, &DoorState.UserLastName,
                        &DoorState.UserLocation, &DoorState.UserPhone})
    if (t->size() > 255) abort();
}

// countdown's minutes line: a number above 999 reads as 999, one below the
// 16-bit range as its least (-39998 reads as -32768, never wrapped round to a
// positive count). The cap to MaxMinutes comes later, in DoorOpen.
bool MinutesAsTheLineSays(const std::vector<Text>& lines, size_t n) {
  const int32_t minutes = TextToInt(LineAt(lines, n));
  const int32_t expected = minutes > 999 ? 999 : minutes < -32768 ? -32768 : minutes;
  return DoorState.MinutesLeft == expected;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<Text> lines = FuzzInputLines(data, size, 36);

  for (Flavour flavour : {Flavour::Dos, Flavour::Os2}) {
    for (bool alias : {false, true}) {
      KitFlavour = flavour;
      ResetDoorState();
      DoorState.UseAlias = alias && flavour == Flavour::Os2;
      ApplyDoorSysLines(lines);
      if (DoorState.LocalMode != (DoorState.ComPort == 0)) abort();
      if (flavour == Flavour::Dos && !MinutesAsTheLineSays(lines, 19)) abort();
      if (flavour == Flavour::Dos && DoorState.BaudRate > 65535) abort();
      CheckTexts();

      ResetDoorState();
      DoorState.UseAlias = alias && flavour == Flavour::Os2;
      ApplyDoor32SysLines(lines);
      if (DoorState.LocalMode != (DoorState.ComPort == 0)) abort();
      if (Door32Telnet() && DoorState.LocalMode) abort();
      if (DoorState.LocalMode && DoorState.ComHandle != 0) abort();
      if (flavour == Flavour::Dos && !MinutesAsTheLineSays(lines, 9)) abort();
      if (flavour == Flavour::Dos && DoorState.BaudRate > 65535) abort();
      if (flavour == Flavour::Dos && DoorState.GraphicsMode != 1 && DoorState.GraphicsMode != 3 &&
          DoorState.GraphicsMode != 5)
        abort();
      CheckTexts();
    }
    ResetDoorState();
    DoorState.LocalMode = true;
    ApplyDorInfoLines(lines);
    if (DoorState.ComPort == 0 && !DoorState.LocalMode) abort();
    if (flavour == Flavour::Dos && (DoorState.BaudRate < 0 || DoorState.BaudRate > 65535)) abort();
    CheckTexts();
  }
  return 0;
}
