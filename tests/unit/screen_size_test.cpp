// The caller's screen size from its sources: the order between them, what is
// held to the kit's range, the sysop's setting's form, and which cursor
// reports can be a screen's corner. End to end, with real lines and
// terminals, in e2e/screen_size_test.cpp.
#include <gtest/gtest.h>

#include <string>

#include <portico/door/input/screen_size_internal.h>

using namespace portico;

namespace {

TEST(FindScreenSize, TheFirstSourceThatSaysWins) {
  // Every source set, then one after another taken away from the top.
  ScreenSizeSources all;
  all.Setting = "100x40";
  all.DropFileColumns = 132, all.DropFileRows = 37;
  all.TerminalColumns = 120, all.TerminalRows = 50;
  all.TelnetColumns = 110, all.TelnetRows = 45;
  all.AnswerColumns = 90, all.AnswerRows = 33;
  all.DoorSysRows = 30;
  const struct {
    const char* Source;
    uint16_t Columns, Rows;
    void (*TakeAway)(ScreenSizeSources&);
  } steps[] = {
      {"PORTICO_SCREEN", 100, 40, [](ScreenSizeSources& s) { s.Setting.reset(); }},
      {"BBSDEV.DRP", 132, 37, [](ScreenSizeSources& s) { s.DropFileColumns = s.DropFileRows = 0; }},
      {"the caller's terminal line", 120, 50, [](ScreenSizeSources& s) { s.TerminalColumns = s.TerminalRows = 0; }},
      {"the telnet client (NAWS)", 110, 45, [](ScreenSizeSources& s) { s.TelnetColumns = s.TelnetRows = 0; }},
      {"the terminal's cursor report", 90, 33, [](ScreenSizeSources& s) { s.AnswerColumns = s.AnswerRows = 0; }},
      {"DOOR.SYS", 80, 30, [](ScreenSizeSources& s) { s.DoorSysRows = 0; }},
      {"the default", 80, 24, nullptr},
  };
  ScreenSizeSources s = all;
  for (const auto& step : steps) {
    const ScreenSizeFound found = FindScreenSize(s);
    EXPECT_EQ(found.Source, step.Source);
    EXPECT_EQ(found.Size, (ScreenSize{step.Columns, step.Rows})) << step.Source;
    EXPECT_EQ(found.Note, "") << step.Source;
    if (step.TakeAway) step.TakeAway(s);
  }
}

TEST(FindScreenSize, HalfASizeIsNoneAndTheRangeHolds) {
  const struct {
    const char* What;
    ScreenSizeSources Sources;
    const char* Source;
    ScreenSize Size;
    const char* Note;
  } rows[] = {
      {"a terminal of 0 columns says nothing",
       {.TerminalColumns = 0, .TerminalRows = 40, .TelnetColumns = 100, .TelnetRows = 30},
       "the telnet client (NAWS)", {100, 30}, ""},
      {"a telnet window of unknown height says nothing", {.TelnetColumns = 100, .TelnetRows = 0, .DoorSysRows = 25},
       "DOOR.SYS", {80, 25}, ""},
      {"too small", {.TerminalColumns = 20, .TerminalRows = 5}, "the caller's terminal line", {40, 10},
       "held to the kit's range from 20x5"},
      {"BBSDEV.DRP's largest", {.DropFileColumns = 65535, .DropFileRows = 65535}, "BBSDEV.DRP", {255, 255},
       "held to the kit's range from 65535x65535"},
      {"the range's own corners", {.TelnetColumns = 40, .TelnetRows = 255}, "the telnet client (NAWS)", {40, 255}, ""},
      {"a setting held too", {.Setting = "1x65535"}, "PORTICO_SCREEN", {40, 255},
       "held to the kit's range from 1x65535"},
      {"a setting not understood is left aside", {.Setting = "132 x 37", .DoorSysRows = 25}, "DOOR.SYS", {80, 25},
       "PORTICO_SCREEN=132 x 37 is not COLUMNSxROWS, left aside"},
  };
  for (const auto& row : rows) {
    const ScreenSizeFound found = FindScreenSize(row.Sources);
    EXPECT_EQ(found.Source, row.Source) << row.What;
    EXPECT_EQ(found.Size, row.Size) << row.What;
    EXPECT_EQ(found.Note, row.Note) << row.What;
  }
}

TEST(ScreenSetting, ColumnsXRows) {
  const struct {
    const char* Text;
    bool Good;
    uint16_t Columns, Rows;
  } rows[] = {
      {"132x37", true, 132, 37}, {"80X25", true, 80, 25}, {"65535x1", true, 65535, 1},
      {"", false}, {"x", false}, {"132", false}, {"132x", false}, {"x37", false}, {"0x25", false},
      {"80x0", false}, {"65536x25", false}, {"-80x25", false}, {"+80x25", false}, {"80x25x3", false},
      {" 80x25", false}, {"80x25 ", false}, {"0080x25", true, 80, 25}, {"000080x25", false},
  };
  for (const auto& row : rows) {
    uint16_t columns = 7, rows_ = 7;
    EXPECT_EQ(ParseScreenSetting(row.Text, columns, rows_), row.Good) << '"' << row.Text << '"';
    if (row.Good) {
      EXPECT_EQ(columns, row.Columns) << row.Text;
      EXPECT_EQ(rows_, row.Rows) << row.Text;
    } else {
      EXPECT_EQ(columns, 7) << "left as it was: " << row.Text;
    }
  }
}

TEST(CornerReport, OnlyAScreensCornerCounts) {
  const struct {
    int Row, Column;
    bool Screen;
  } rows[] = {
      {25, 80, true}, {24, 80, true}, {37, 132, true}, {1, 80, true}, {25, 1, true}, {998, 998, true},
      {1, 1, false},  {999, 999, false}, {999, 80, false}, {25, 999, false}, {0, 80, false}, {25, 0, false},
      {9999, 9999, false},
  };
  for (const auto& row : rows)
    EXPECT_EQ(CornerReportIsAScreen(row.Row, row.Column), row.Screen) << row.Row << ";" << row.Column;
}

}  // namespace
