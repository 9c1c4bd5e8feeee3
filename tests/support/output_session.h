// A door as DoorOpen leaves it for output: window rows 1-24, the emulator at
// its start values, the local screen on, ANSI on. Header-only and free of the
// test framework, so fuzz targets and benchmarks use it as well.
#pragma once

#include "door/output/ansi.h"
#include "door/setup/state.h"
#include "platform/console/console.h"
#include "platform/serial/serial.h"

inline void OpenOutputSession(Flavour flavour) {
  KitFlavour = flavour;
  ResetDoorState();
  ConResetForTest();
  ComResetForTest();
  ConSetWindow(1, 1, 80, 24);
  LocalAnsiReset();
  DoorState.LocalScreenOn = true;
  DoorState.AnsiOn = true;
  DoorState.LineCount = 1;
}
