// Calendar arithmetic: day numbers in the proleptic Gregorian calendar, in
// which 1 January of year 1 is day 1.
#pragma once

#include <cstdint>

struct CalendarDate {
  int8_t Day = 0;
  int8_t MonthIndex = 0;  // 0 = January
  int16_t Year = 0;
};

extern int16_t MonthLengths[12];
extern int16_t MonthStartTable[12];

void GetToday(CalendarDate& date);
void InitMonthTable();
bool IsLeapYear(int16_t year);
int32_t DayNumber(CalendarDate date);
