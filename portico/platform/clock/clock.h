// The clocks the kit reads: a monotonic clock for durations (activity, time
// used), the time of day and the date for display and the day count. Tests can
// replace all three with a fake clock they move by hand.
#pragma once

#include <cstdint>

namespace portico {

struct ClockTime {
  int Hour = 0, Minute = 0, Second = 0, Hundredths = 0;
};
struct ClockDate {
  int Year = 0, Month = 1, Day = 1;  // Month 1-12
};

int64_t ClockMonotonicMs();
ClockTime ClockTimeNow();
ClockDate ClockDateNow();

// Fake clock for tests. While on, the three readings come from the fake
// values, and a wait with nothing to report returns at once after moving the
// fake clock to its deadline (so a test of a five-minute limit runs instantly).
void ClockUseFake(bool on);
bool ClockIsFake();
void ClockSetFake(ClockDate date, ClockTime time);
void ClockAdvanceFakeMs(int64_t ms);  // moves monotonic and wall clocks together

}  // namespace portico
