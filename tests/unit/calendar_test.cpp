#include <gtest/gtest.h>

#include "app/calendar.h"
#include <portico/platform/clock/clock.h>

using namespace portico;

namespace {

CalendarDate Date(int year, int month, int day) {
  return CalendarDate{static_cast<int8_t>(day), static_cast<int8_t>(month - 1), static_cast<int16_t>(year)};
}

class CalendarTest : public ::testing::Test {
 protected:
  void SetUp() override { InitMonthTable(); }
};

TEST_F(CalendarTest, MonthStartTableIsFilledFromTheLengths) {
  const int16_t expected[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(MonthStartTable[i], expected[i]) << i;
  EXPECT_EQ(MonthLengths[1], 28);
}

TEST_F(CalendarTest, WorkedValues) {
  EXPECT_EQ(DayNumber(Date(1, 1, 1)), 1);
  EXPECT_EQ(DayNumber(Date(2000, 1, 1)), 730120);
  EXPECT_EQ(DayNumber(Date(1999, 12, 31)), 730119);
  EXPECT_EQ(730119 - DayNumber(Date(1997, 12, 23)), 738);
  EXPECT_EQ(DayNumber(Date(2000, 3, 1)) - DayNumber(Date(2000, 1, 1)), 60);
  EXPECT_EQ(DayNumber(Date(1900, 3, 1)) - DayNumber(Date(1900, 1, 1)), 59);
  EXPECT_EQ(DayNumber(Date(2026, 12, 16)) - 730119, 9847);  // well after 2000: a negative count left
}

TEST_F(CalendarTest, LeapRules) {
  struct Case {
    int year;
    bool leap;
  } cases[] = {{1996, true}, {1997, false}, {1900, false}, {2100, false}, {2000, true}, {2400, true}};
  for (auto c : cases) EXPECT_EQ(IsLeapYear(static_cast<int16_t>(c.year)), c.leap) << c.year;
  // 29 February and 1 March of a leap year, 28 February and 1 March of a common year: one day apart.
  EXPECT_EQ(DayNumber(Date(1996, 3, 1)) - DayNumber(Date(1996, 2, 29)), 1);
  EXPECT_EQ(DayNumber(Date(1997, 3, 1)) - DayNumber(Date(1997, 2, 28)), 1);
  // January and February never get the leap day.
  EXPECT_EQ(DayNumber(Date(1996, 2, 1)) - DayNumber(Date(1996, 1, 1)), 31);
  EXPECT_EQ(DayNumber(Date(1996, 1, 1)) - DayNumber(Date(1995, 12, 31)), 1);
}

TEST_F(CalendarTest, LargeDayNumbersAreNotCutTo16Bits) {
  EXPECT_GT(DayNumber(Date(180, 6, 6)), 65535);
  EXPECT_EQ(DayNumber(Date(180, 6, 6)) - DayNumber(Date(180, 6, 5)), 1);
}

TEST_F(CalendarTest, GetTodayReadsTheSystemDate) {
  ClockUseFake(true);
  ClockSetFake({1999, 12, 31}, {12, 0, 0, 0});
  CalendarDate today;
  GetToday(today);
  EXPECT_EQ(today.Year, 1999);
  EXPECT_EQ(today.MonthIndex, 11);
  EXPECT_EQ(today.Day, 31);
  EXPECT_EQ(730119 - DayNumber(today), 0);
  ClockUseFake(false);
}

}  // namespace
