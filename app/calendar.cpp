#include "app/calendar.h"

#include <portico/platform/clock/clock.h>

using namespace portico;

int16_t MonthLengths[12];
int16_t MonthStartTable[12];

void GetToday(CalendarDate& date) {
  const ClockDate now = ClockDateNow();
  date.Day = static_cast<int8_t>(now.Day);
  date.MonthIndex = static_cast<int8_t>(now.Month - 1);
  date.Year = static_cast<int16_t>(now.Year);
}

void InitMonthTable() {
  static constexpr int16_t kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (int i = 0; i < 12; ++i) MonthLengths[i] = kLengths[i];
  MonthStartTable[0] = 0;
  for (int i = 0; i <= 10; ++i)
    MonthStartTable[i + 1] = static_cast<int16_t>(MonthStartTable[i] + MonthLengths[i]);
}

bool IsLeapYear(int16_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int32_t DayNumber(CalendarDate date) {
  const int32_t y = static_cast<int32_t>(date.Year) - 1;
  // Wraps like the 32-bit sum it is; unsigned arithmetic keeps that defined.
  uint32_t n = static_cast<uint32_t>(date.Day) + static_cast<uint32_t>(MonthStartTable[date.MonthIndex]) +
               365u * static_cast<uint32_t>(y) + static_cast<uint32_t>(y / 4) - static_cast<uint32_t>(y / 100) +
               static_cast<uint32_t>(y / 400);
  if (date.MonthIndex > 1 && IsLeapYear(date.Year)) n += 1;
  return static_cast<int32_t>(n);
}
