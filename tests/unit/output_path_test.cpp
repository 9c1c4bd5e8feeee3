// The output path: what the caller receives and what the local screen shows
// for each routine, line ends on each side, the line count, and the screen
// controls, for both flavours.
#include <gtest/gtest.h>

#include <string>

#include <portico/door/output/output.h>
#include <portico/door/output/output_internal.h>
#include "support/door_output.h"
#include "support/kit_fixture.h"

using namespace portico;

namespace {

class OutputPathTest : public ::testing::TestWithParam<Flavour> {
 protected:
  void SetUp() override { OpenForOutput(GetParam()); }
  void TearDown() override { KitTest::TearDown(); }
  bool Dos() const { return GetParam() == Flavour::Dos; }
};

TEST_P(OutputPathTest, WriteLnSendsCrLfAndShowsTheLine) {
  DoorWriteLn("abc");
  DoorWrite("de");
  EXPECT_EQ(KitTest::CallerReceived(), "abc\r\nde");
  EXPECT_EQ(KitTest::ScreenRow(1), "abc");
  EXPECT_EQ(KitTest::ScreenRow(2), "de");
  EXPECT_EQ(Cursor(), (CursorPos{3, 2}));
}

// A line end after a sequence that moved the cursor back still starts the
// next line at its first column on the local side.
TEST_P(OutputPathTest, WriteLnAfterACursorMoveStartsTheNextLine) {
  DoorWrite("12345");
  DoorWriteLn("\x1b[3D");  // the end comes after a sequence moved the cursor back
  EXPECT_EQ(Cursor(), (CursorPos{1, 2}));
  EXPECT_EQ(KitTest::CallerReceived(), "12345\x1b[3D\r\n");
}

TEST_P(OutputPathTest, WriteNeverCounts) {
  DoorWrite("a\r\nb\r\nc\r\n");
  EXPECT_EQ(DoorState.LineCount, 1);
  DoorWriteLn("x");
  DoorNewLine();
  EXPECT_EQ(DoorState.LineCount, 3);
}

// Equality test at 24: the 23rd line after a reset brings the count back to 1
// (no pause when PagePauseOn is off); a count already past 24 runs on.
TEST_P(OutputPathTest, LineCountResetsAt24) {
  for (int i = 0; i < 22; ++i) DoorNewLine();
  EXPECT_EQ(DoorState.LineCount, 23);
  DoorNewLine();
  EXPECT_EQ(DoorState.LineCount, 1);
  DoorState.LineCount = 30;
  DoorNewLine();
  EXPECT_EQ(DoorState.LineCount, 31);
}

// countdown counts in 16 bits, countdown2 in 8.
TEST_P(OutputPathTest, LineCountWidth) {
  DoorState.LineCount = 255;
  DoorNewLine();
  EXPECT_EQ(DoorState.LineCount, Dos() ? 256 : 0);
  DoorState.LineCount = 300;
  DoorNewLine();
  EXPECT_EQ(DoorState.LineCount, Dos() ? 301 : 45);
}

TEST_P(OutputPathTest, LocalModeSendsNothingFromAnyRoutine) {
  DoorState.LocalMode = true;
  DoorWrite("a");
  DoorWriteLn("b");
  DoorNewLine();
  DoorGotoXY(5, 6);
  DoorClearEol();
  DoorWrite("\x1b[6n");  // countdown's position report is not sent either
  DoorClearScreen();
  DoorSetColors(12, 1);
  DoorPipeWrite("|10x|cr|CR");
  EXPECT_EQ(KitTest::CallerReceived(), "");
  EXPECT_EQ(KitTest::ScreenRow(1), Dos() ? "x|cr" : "x");
  EXPECT_EQ(ConTextAttr(), 0x1A);
}

// Screen controls with ANSI on.
TEST_P(OutputPathTest, ClearScreenClearsTheWindowOnly) {
  WriteAt(1, 25, "status", 14, 5);
  DoorWriteLn("one");
  DoorWrite("two");
  DoorClearScreen();
  EXPECT_EQ(KitTest::CallerReceived(), "one\r\ntwo\x1b[2J\x1b[H");
  EXPECT_EQ(KitTest::ScreenRow(1), "");
  EXPECT_EQ(KitTest::ScreenRow(2), "");
  EXPECT_EQ(KitTest::ScreenRow(25), "status");
  EXPECT_EQ(Cursor(), (CursorPos{1, 1}));
  EXPECT_EQ(DoorState.LineCount, 1);
}

TEST_P(OutputPathTest, ClearEolPerFlavour) {
  DoorWrite("Hello, world");
  DoorGotoXY(6, 1);
  (void)KitTest::CallerReceived();
  DoorClearEol();
  if (Dos()) {
    // The rest of the line from the cursor; the cursor stays.
    EXPECT_EQ(KitTest::CallerReceived(), "\x1b[K");
    EXPECT_EQ(KitTest::ScreenRow(1), "Hello");
    EXPECT_EQ(Cursor(), (CursorPos{6, 1}));
  } else {
    // The whole line; the cursor at its start.
    EXPECT_EQ(KitTest::CallerReceived(), "\r\x1b[K");
    EXPECT_EQ(KitTest::ScreenRow(1), "");
    EXPECT_EQ(Cursor(), (CursorPos{1, 1}));
  }
}

TEST_P(OutputPathTest, GotoXYSendsRowFirst) {
  DoorGotoXY(10, 5);
  EXPECT_EQ(KitTest::CallerReceived(), "\x1b[5;10H");
  EXPECT_EQ(Cursor(), (CursorPos{10, 5}));
  EXPECT_EQ(DoorState.LineCount, 5);
  DoorGotoXY(80, 24);
  EXPECT_EQ(KitTest::CallerReceived(), "\x1b[24;80H");
}

// Row 25: countdown sends it (the local cursor stays, outside the window);
// countdown2 with the status line on lowers it to 24 on both sides.
TEST_P(OutputPathTest, GotoXYRow25) {
  DoorState.StatusLineOn = true;
  DoorGotoXY(3, 2);
  (void)KitTest::CallerReceived();
  DoorGotoXY(10, 25);
  if (Dos()) {
    EXPECT_EQ(KitTest::CallerReceived(), "\x1b[25;10H");
    EXPECT_EQ(Cursor(), (CursorPos{3, 2}));
    EXPECT_EQ(DoorState.LineCount, 25);
  } else {
    EXPECT_EQ(KitTest::CallerReceived(), "\x1b[24;10H");
    EXPECT_EQ(Cursor(), (CursorPos{10, 24}));
    EXPECT_EQ(DoorState.LineCount, 24);
  }
}

// AnsiOn off: countdown's GotoXY does nothing anywhere; countdown2 moves the
// local cursor and sets the count but sends nothing. ClearScreen writes a
// counted line end; ClearEol: countdown clears the local rest of the line,
// countdown2 sends BS, blank, BS once per column.
TEST_P(OutputPathTest, ScreenControlsWithAnsiOff) {
  DoorState.AnsiOn = false;
  DoorWrite("Hello");
  DoorGotoXY(3, 4);
  EXPECT_EQ(Cursor(), Dos() ? (CursorPos{6, 1}) : (CursorPos{3, 4}));
  EXPECT_EQ(DoorState.LineCount, Dos() ? 1 : 4);
  DoorGotoXY(4, 1);
  DoorClearEol();
  if (Dos()) {
    EXPECT_EQ(KitTest::CallerReceived(), "Hello");
    EXPECT_EQ(KitTest::ScreenRow(1), "Hello");  // the cursor never moved back
  } else {
    std::string rubout;
    for (int i = 0; i < 4; ++i) rubout += "\b \b";
    EXPECT_EQ(KitTest::CallerReceived(), "Hello" + rubout);
    EXPECT_EQ(KitTest::ScreenRow(1), "   lo");  // the columns left of the cursor
    EXPECT_EQ(Cursor(), (CursorPos{1, 1}));
  }
  const uint16_t before = DoorState.LineCount;
  DoorClearScreen();
  EXPECT_EQ(KitTest::CallerReceived(), "\r\n");
  EXPECT_EQ(DoorState.LineCount, before + 1);
  EXPECT_NE(KitTest::ScreenRow(1), "");
}

TEST(OutputPathCountdown, ClearEolWithAnsiOffClearsLocally) {
  OpenForOutput(Flavour::Dos);
  DoorState.AnsiOn = false;
  DoorWrite("Hello, world\r");
  DoorWrite("He");
  DoorClearEol();
  EXPECT_EQ(KitTest::CallerReceived(), "Hello, world\rHe");
  EXPECT_EQ(KitTest::ScreenRow(1), "He");
  KitTest::TearDown();
}

// countdown with AnsiOn off writes straight to the console: sequences are
// shown, not carried out. countdown2 always goes through the emulator.
TEST_P(OutputPathTest, AnsiOffLocalSide) {
  DoorState.AnsiOn = false;
  DoorWrite("\x1b[1;31mA");
  DoorWriteLn("B");
  EXPECT_EQ(KitTest::CallerReceived(), "\x1b[1;31mAB\r\n");
  if (Dos()) {
    EXPECT_EQ(KitTest::ScreenRow(1), "\x1b[1;31mAB");
  } else {
    EXPECT_EQ(KitTest::ScreenRow(1), "AB");
    EXPECT_EQ(RowAttrs(1, 1, 2), "0C0C");
  }
  EXPECT_EQ(Cursor(), (CursorPos{1, 2}));
}

INSTANTIATE_TEST_SUITE_P(Flavours, OutputPathTest, ::testing::Values(Flavour::Dos, Flavour::Os2), FlavourName);

}  // namespace
