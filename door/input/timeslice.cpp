// Giving the processor back while the door waits. countdown was written for
// hosts (DESQview, Windows, OS/2's DOS sessions) that had to be asked; on
// Linux the door runs under a multitasking kernel and its waits block there,
// so the release only has to yield.
#include <sched.h>

#include "door/input/input.h"

bool DetectDesqview() { return false; }          // no DESQview under Linux
bool DetectWindowsEnhanced() { return false; }   // nor Windows enhanced mode
bool DetectMultitaskingHost() { return true; }   // Linux always multitasks

void DetectMultitasker() {
  DoorState.HostMultitasking = false;
  DoorState.DesqviewPresent = DetectDesqview();
  if (!DoorState.DesqviewPresent) DoorState.HostMultitasking = DetectWindowsEnhanced();
  if (!DoorState.HostMultitasking && !DoorState.DesqviewPresent) DoorState.HostMultitasking = DetectMultitaskingHost();
}

void DoorReleaseTimeSlice() {
  if (DoorState.DesqviewPresent || DoorState.HostMultitasking) sched_yield();
}
