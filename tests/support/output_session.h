// A door as DoorOpen leaves it for output: window rows 1-24, the emulator at
// its start values, the local screen on, ANSI on. Header-only and free of the
// test framework, so fuzz targets and benchmarks use it as well.
#pragma once

#include <portico/door/output/ansi.h>
#include <portico/door/setup/state.h>
#include <portico/door/setup/state_internal.h>
#include <portico/platform/console/console.h>
#include <portico/platform/console/console_internal.h>
#include <portico/platform/serial/serial.h>

using namespace portico;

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
