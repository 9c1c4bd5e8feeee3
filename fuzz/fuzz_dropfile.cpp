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

// countdown's minutes line: a number above 999 reads as 999, any other keeps
// its low 16 bits, so a negative line may land anywhere in the 16-bit range
// (-39998 reads as 25538). The cap to MaxMinutes comes later, in DoorOpen.
bool MinutesAsTheLineSays(const std::vector<Text>& lines, size_t n) {
  const int32_t minutes = TextToInt(LineAt(lines, n));
  return DoorState.MinutesLeft == (minutes > 999 ? int16_t{999} : static_cast<int16_t>(minutes));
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
