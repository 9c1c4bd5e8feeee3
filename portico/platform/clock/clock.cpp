#include <portico/platform/clock/clock.h>

#include <atomic>
#include <ctime>
#include <mutex>

namespace portico {

namespace {
std::atomic<bool> g_fake{false};
std::mutex g_mutex;
int64_t g_fakeMono = 1'000'000;
// Wall clock as milliseconds since a civil epoch we convert by hand.
ClockDate g_fakeDate{1997, 12, 23};
int64_t g_fakeDayMs = 0;

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int DaysIn(int y, int m) {
  static const int d[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : d[m - 1];
}
}  // namespace

int64_t ClockMonotonicMs() {
  if (g_fake) {
    std::lock_guard lock(g_mutex);
    return g_fakeMono;
  }
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

ClockTime ClockTimeNow() {
  if (g_fake) {
    std::lock_guard lock(g_mutex);
    const int64_t ms = g_fakeDayMs;
    return {static_cast<int>(ms / 3'600'000), static_cast<int>(ms / 60'000 % 60), static_cast<int>(ms / 1000 % 60),
            static_cast<int>(ms / 10 % 100)};
  }
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  return {local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(ts.tv_nsec / 10'000'000)};
}

ClockDate ClockDateNow() {
  if (g_fake) {
    std::lock_guard lock(g_mutex);
    return g_fakeDate;
  }
  time_t t = time(nullptr);
  tm local{};
  localtime_r(&t, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

void ClockUseFake(bool on) { g_fake = on; }
bool ClockIsFake() { return g_fake; }

void ClockSetFake(ClockDate date, ClockTime time) {
  std::lock_guard lock(g_mutex);
  g_fakeDate = date;
  g_fakeDayMs = ((time.Hour * 60LL + time.Minute) * 60 + time.Second) * 1000 + time.Hundredths * 10;
}

void ClockAdvanceFakeMs(int64_t ms) {
  std::lock_guard lock(g_mutex);
  g_fakeMono += ms;
  g_fakeDayMs += ms;
  while (g_fakeDayMs >= 86'400'000) {
    g_fakeDayMs -= 86'400'000;
    if (++g_fakeDate.Day > DaysIn(g_fakeDate.Year, g_fakeDate.Month)) {
      g_fakeDate.Day = 1;
      if (++g_fakeDate.Month > 12) {
        g_fakeDate.Month = 1;
        ++g_fakeDate.Year;
      }
    }
  }
}

}  // namespace portico
