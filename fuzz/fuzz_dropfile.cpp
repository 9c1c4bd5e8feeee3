// The three drop-file readers, for both programs, on arbitrary bytes read through
// the text-file reader. Only the parsing cores run: a drop file cannot end the
// process once it has been opened.
#include <cstdint>
#include <cstdlib>

#include "door/setup/setup.h"
#include "tests/support/fuzz_text_file.h"

namespace {

void CheckTexts() {
  for (const Text* t : {&DoorState.UserFullName, &DoorState.UserFirstName, &DoorState.UserLastName,
                        &DoorState.UserLocation, &DoorState.UserPhone})
    if (t->size() > 255) abort();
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
      if (flavour == Flavour::Dos && DoorState.MinutesLeft > 999) abort();
      if (flavour == Flavour::Dos && DoorState.BaudRate > 65535) abort();
      CheckTexts();

      ResetDoorState();
      DoorState.UseAlias = alias && flavour == Flavour::Os2;
      ApplyDoor32SysLines(lines);
      if (DoorState.LocalMode != (DoorState.ComPort == 0)) abort();
      if (Door32Telnet() && DoorState.LocalMode) abort();
      if (DoorState.LocalMode && DoorState.ComHandle != 0) abort();
      if (flavour == Flavour::Dos && DoorState.MinutesLeft > 999) abort();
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
