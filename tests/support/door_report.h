// What the door's report looks like on a screen, for the end-to-end tests of
// both programs: its rows, its colours, and the sysop's status bar.
#pragma once

#include <gtest/gtest.h>

#include <ctime>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/door_run.h"

struct Program {
  const char* Path;
  const char* Name;
  int FatalCode;  // DoorFatal's exit code as the shell sees it
};
inline const Program kCountdown{COUNTDOWN_PATH, "countdown", 1};
inline const Program kCountdown2{COUNTDOWN2_PATH, "countdown2", 255};

// Today's day number as the report counts (1 January of year 1 is day 1),
// from the local date: days since 1 January 1970 by the civil calendar, plus
// that day's number, 719163.
inline int TodayDayNumber() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  int y = local.tm_year + 1900;
  const int m = local.tm_mon + 1;
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yearOfEra = y - era * 400;
  const int dayOfYear = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + local.tm_mday - 1;
  const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468 + 719163;
}

// A cell's expected text colour, on black.
struct ColourAt {
  int X, Y, Fg;
  const char* What;
};
inline void ExpectColours(const VTermScreenReader& screen, std::initializer_list<ColourAt> colours) {
  for (const auto& c : colours) {
    EXPECT_EQ(screen.At(c.X, c.Y).Fg, c.Fg) << c.What;
    EXPECT_EQ(screen.At(c.X, c.Y).Bg, 0) << c.What;
  }
}

inline constexpr const char* kPrompt = "                           Press <ENTER> To continue.";

// The report and its colours as a screen shows them once the prompt is up.
inline void ExpectReport(const VTermScreenReader& screen, const char* side) {
  SCOPED_TRACE(side);
  int today = TodayDayNumber();
  // A run across midnight may show the day before.
  if (screen.RowText(6).find(std::to_string(today)) == std::string::npos) --today;
  const std::string rows[] = {
      "",
      "                      Days until Janurary First 2000.",
      "           Written by: Orvandel  on: 12/23/1997",
      "     -=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=",
      "",
      "    Today is day number: " + std::to_string(today),
      "    Janurary 1 2000 is day number: 730120",
      "    There is " + std::to_string(730119 - today) + " days until the year 2000",
      "",
      "",
  };
  for (int y = 1; y <= 10; ++y) EXPECT_EQ(screen.RowText(y), rows[y - 1]) << "row " << y;
  EXPECT_EQ(screen.RowText(11).substr(0, std::string(kPrompt).size()), kPrompt);

  ExpectColours(screen, {
      {23, 2, 12, "D of Days"}, {24, 2, 4, "ays"},        {49, 2, 10, "2000"},   {12, 3, 7, "Written by"},
      {24, 3, 15, "Orvandel"},  {38, 3, 8, "12/23/1997"}, {6, 4, 9, "-=-="},     {5, 6, 12, "T of Today"},
      {6, 6, 4, "oday"},        {26, 6, 7, "the number"}, {28, 11, 15, "Press"}, {34, 11, 4, "<"},
      {35, 11, 12, "ENTER"},    {42, 11, 15, "To continue."},
  });
}

// Row 25 of the sysop's screen: node, caller and minutes (or countdown2's
// local-mode mark) in the bar's colours, 14 on 5.
inline void ExpectStatusBar(const VTermScreenReader& sysop, int node, const std::string& name,
                            const std::string& time) {
  const std::string bar = sysop.RowText(25);
  EXPECT_EQ(ColumnOf(sysop, 25, " Node #" + std::to_string(node) + " "), 1) << bar;
  EXPECT_EQ(ColumnOf(sysop, 25, name), 12) << bar;
  EXPECT_EQ(ColumnOf(sysop, 25, "ALT-C to Chat"), 46) << bar;
  EXPECT_NE(bar.find(time), std::string::npos) << bar;
  EXPECT_EQ(sysop.At(2, 25).Fg, 14);
  EXPECT_EQ(sysop.At(2, 25).Bg, 5);
  EXPECT_EQ(sysop.At(12, 25).Fg, 14);
}
