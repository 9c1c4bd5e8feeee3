// The one wait every loop and delay of the door uses: block in the kernel until
// a byte arrives on the line, a local key arrives, the line hangs up, or the
// deadline passes. The transmit queue keeps moving and the sysop's terminal is
// brought up to date while it waits.
#pragma once

#include <cstdint>

namespace portico {

enum WaitEvent : unsigned {
  WaitLineInput = 1u << 0,
  WaitLocalKey = 1u << 1,
  WaitHangup = 1u << 2,
  WaitTimeout = 1u << 3,
  WaitWakeup = 1u << 4,  // another thread or a signal asked the wait to return
};

// deadlineMs is on ClockMonotonicMs(); negative means no deadline.
unsigned PlatformWait(int64_t deadlineMs);
// When (on ClockMonotonicMs()) the last wait that had time to wait came back,
// -1 before the first: a door that has just blocked in the kernel has a fresh
// time slice and nothing to give back.
int64_t PlatformLastBlockingWaitMs();
// Wakes a PlatformWait in progress (from any thread or a signal thread).
void PlatformWake();
// Blocks until the deadline passes while the line keeps flowing. Used by
// ConDelay. Returns early only when the process is ending.
void PlatformSleepUntil(int64_t deadlineMs);

}  // namespace portico
