// Giving the processor back while the door waits. countdown was written for
// hosts (DESQview, Windows, OS/2's DOS sessions) that had to be asked; on
// Linux the door runs under a multitasking kernel and its waits block there,
// so the release only has to yield, and only when the door has not just come
// back from a wait: a loop that polls without ever waiting still gives way,
// a loop that waits between its polls pays nothing extra.
#include <sched.h>

#include <cstdint>

#include <portico/door/input/input.h>
#include <portico/door/input/input_internal.h>
#include <portico/platform/clock/clock.h>
#include <portico/platform/wait/wait.h>

namespace portico {

namespace {
// Less than the kernel's time slice: a door that blocked this recently has
// not used up the slice it woke with.
constexpr int64_t kFreshSliceMs = 2;
}  // namespace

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
  if (!DoorState.DesqviewPresent && !DoorState.HostMultitasking) return;
  const int64_t lastWait = PlatformLastBlockingWaitMs();
  if (lastWait >= 0 && ClockMonotonicMs() - lastWait < kFreshSliceMs) return;
  sched_yield();
}

}  // namespace portico
