// The local ANSI emulator: input bytes to cursor, cells and state, for each
// flavour. The session starts as the kit's start-up leaves the emulator: 15 on
// 0, not bold, window rows 1-24, cursor at the top left.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <portico/door/output/ansi.h>
#include "support/door_output.h"
#include "support/kit_fixture.h"
#include "support/sysop_pty.h"
#include "support/vterm_screen.h"

using namespace portico;

namespace {

void OpenEmulator(Flavour flavour, bool localMode = false) {
  OpenForOutput(flavour, localMode);
  LocalAnsiReset();
}

struct EmuCase {
  const char* what;
  std::string input;
  CursorPos cursor;
  int row;              // a row to look at
  std::string rowText;  // its text (trailing blanks dropped)
  std::string attrs;    // attributes of its first cells; empty: not checked
};

void RunEmuCases(Flavour flavour, const std::vector<EmuCase>& cases) {
  for (const EmuCase& c : cases) {
    SCOPED_TRACE(c.what);
    OpenEmulator(flavour);
    LocalAnsiWrite(c.input);
    EXPECT_EQ(Cursor(), c.cursor);
    EXPECT_EQ(KitTest::ScreenRow(c.row), c.rowText);
    if (!c.attrs.empty()) {
      EXPECT_EQ(RowAttrs(c.row, 1, static_cast<int>(c.attrs.size() / 2)), c.attrs);
    }
    // Every case ends outside a sequence.
    EXPECT_FALSE(EmulatorState.EscSeen);
    EXPECT_FALSE(EmulatorState.CsiSeen);
    EXPECT_TRUE(EmulatorState.ParamText.empty());
    KitTest::TearDown();
  }
}

// What both flavours do alike.
const std::vector<EmuCase> kCommonCases = {
    {"ESC A then text: up one row, text shown", "\x1b[3;1Hab\x1b" "Acd", {5, 2}, 2, "  cd", ""},
    {"ESC and a character that starts nothing: not shown", "\x1bxyz", {3, 1}, 1, "yz", ""},
    {"plain text in start colours", "Hi", {3, 1}, 1, "Hi", "0F0F"},
    {"ESC[m resets to light grey on black", "\x1b[1;31mA\x1b[mB", {3, 1}, 1, "AB", "0C07"},
    {"bold sticks: 1;31 light red, 2 keeps it, 0 grey", "\x1b[1;31mA\x1b[2mB\x1b[0mC", {4, 1}, 1, "ABC", "0C0C07"},
    {"bold off keeps bright until a colour", "\x1b[1;31m\x1b[2;32mA", {2, 1}, 1, "A", "02"},
    {"7 with foreground 7: black on light grey", "\x1b[0;7mA", {2, 1}, 1, "A", "70"},
    {"7 with foreground 15: white on light grey", "\x1b[1;37;7mA", {2, 1}, 1, "A", "7F"},
    {"4 is a blue foreground, bold off", "\x1b[1;4mA\x1b[32mB", {3, 1}, 1, "AB", "0102"},
    {"foreground and background", "\x1b[1;31;44mA", {2, 1}, 1, "A", "1C"},
    {"every ANSI colour maps to its PC colour", "\x1b[0;30;47m0\x1b[31;46m1\x1b[32;45m2\x1b[33;44m3\x1b[34;43m4"
     "\x1b[35;42m5\x1b[36;41m6\x1b[37;40m7",
     {9, 1}, 1, "01234567", "7034521661254307"},
    {"position: row first", "\x1b[5;10H", {10, 5}, 1, "", ""},
    {"f is position too", "\x1b[7;3f", {3, 7}, 1, "", ""},
    {"row only: column 1", "\x1b[1;9H\x1b[4H", {1, 4}, 1, "", ""},
    {"relative moves", "\x1b[10;10H\x1b[2A\x1b[3C\x1b[B\x1b[4D", {9, 9}, 1, "", ""},
    {"a count below 1 moves one", "\x1b[10;10H\x1b[0A\x1b[-5C", {11, 9}, 1, "", ""},
    {"save and restore with s and u", "\x1b[5;10Hx\x1b[s\x1b[1;1Hy\x1b[uz", {12, 5}, 5, "         xz", ""},
    {"ESC 7 and ESC 8 keep the attribute too", "\x1b[1;31m\x1b[3;4H\x1b" "7\x1b[0m\x1b[1;1H\x1b" "8Z", {5, 3}, 3,
     "   Z", "0707070C"},
    {"K clears to the end of the line", "abcdef\x1b[1;3H\x1b[K", {3, 1}, 1, "ab", ""},
    {"ESC K as well", "abcdef\x1b[1;4H\x1bK", {4, 1}, 1, "abc", ""},
    {"2J clears the window, cursor top left", "abc\r\ndef\x1b[2J", {1, 1}, 2, "", ""},
    {"FF clears the window", "abc\x0c", {1, 1}, 1, "", ""},
    {"sequence ends at its final: text after it shows", "\x1b[32mgreen", {6, 1}, 1, "green", "0202020202"},
    {"code page 437 characters show as they are", "\xb0\xb1\xb2\xdb", {5, 1}, 1, "\xb0\xb1\xb2\xdb", ""},
    {"CR LF", "ab\r\ncd", {3, 2}, 2, "cd", ""},
};

TEST(AnsiEmulatorCountdown, CommonSequences) { RunEmuCases(Flavour::Dos, kCommonCases); }
TEST(AnsiEmulatorCountdown2, CommonSequences) { RunEmuCases(Flavour::Os2, kCommonCases); }

TEST(AnsiEmulatorCountdown, SequencesAsThisFlavourHasThem) {
  RunEmuCases(Flavour::Dos, {
      {"ESC[H: column 1, row 1", "\x1b[5;5H\x1b[H", {1, 1}, 1, "", ""},
      {"ESC[;5H: column 5, row 1", "\x1b[5;5H\x1b[;5H", {5, 1}, 1, "", ""},
      {"row above 25: the cursor stays", "\x1b[3;3H\x1b[30;1H", {3, 3}, 1, "", ""},
      {"row 25 is outside the window: stays", "\x1b[3;3H\x1b[25;1H", {3, 3}, 1, "", ""},
      {"column above 80: stays", "\x1b[3;3H\x1b[4;81H", {3, 3}, 1, "", ""},
      {"10D at column 5: stays", "\x1b[1;5H\x1b[10D", {5, 1}, 1, "", ""},
      {"4D at column 5: column 1", "\x1b[1;5H\x1b[4D", {1, 1}, 1, "", ""},
      {"5A from row 3: stays", "\x1b[3;2H\x1b[5A", {2, 3}, 1, "", ""},
      {"30B from row 3: stays", "\x1b[3;2H\x1b[30B", {2, 3}, 1, "", ""},
      {"ESC H: top left", "\x1b[3;3H\x1bH", {1, 1}, 1, "", ""},
      {"ESC D and ESC M do nothing", "x\x1b" "D\x1bMy", {3, 1}, 1, "xy", ""},
      {"TAB from column 1: seven blanks, column 8", "xxxxxxxxxx\r\t", {8, 1}, 1, "       xxx", ""},
      {"TAB from column 8: column 16", "\x1b[1;8H\t", {16, 1}, 1, "", ""},
      {"TAB from column 80 wraps and fills to 8", "\x1b[2;1Hyyyyyyyyyy\x1b[1;80H\t", {8, 2}, 2, "       yyy", ""},
      {"an unknown final keeps collecting: h is swallowed with what follows", "\x1b[3;1H\x1b[2h;5H", {5, 1}, 3,
       "", ""},
      {"blank, CR and LF inside a sequence are collected", "\x1b[2 \r\nJab", {3, 1}, 1, "ab", ""},
      {"ESC inside a sequence is collected", "\x1b[12\x1b[5;5H", {5, 1}, 1, "", ""},
      {"P is not a final here", "\x1b[2Pab\x1b[m", {1, 1}, 1, "", ""},
      {"NUL and SI are written, BEL only rings", std::string("a\0\x07\x0f" "b", 5), {5, 1}, 1,
       std::string("a \x0f" "b", 4), ""},
      {"charset ESC ( ends at the (", "\x1b(Bab", {4, 1}, 1, "Bab", ""},
      {"scrolling region may take row 25", "\x1b[1;25r\x1b[25;1Hz", {2, 25}, 25, "z", ""},
  });
}

TEST(AnsiEmulatorCountdown2, SequencesAsThisFlavourHasThem) {
  RunEmuCases(Flavour::Os2, {
      {"ESC[H: column 1, row 1", "\x1b[5;5H\x1b[H", {1, 1}, 1, "", ""},
      {"ESC[;5H: column 1, row 1", "\x1b[5;5H\x1b[;5H", {1, 1}, 1, "", ""},
      {"row above 25: nothing", "\x1b[3;3H\x1b[30;1H", {3, 3}, 1, "", ""},
      {"row 25 lands on row 24", "\x1b[3;3H\x1b[25;1H", {1, 24}, 1, "", ""},
      {"column above 80: nothing", "\x1b[3;3H\x1b[4;81H", {3, 3}, 1, "", ""},
      {"negative row is clamped to 1", "\x1b[3;3H\x1b[-4;6H", {6, 1}, 1, "", ""},
      {"10D at column 5: column 1", "\x1b[1;5H\x1b[10D", {1, 1}, 1, "", ""},
      {"81D: nothing", "\x1b[1;5H\x1b[81D", {5, 1}, 1, "", ""},
      {"5A from row 3: row 1", "\x1b[3;2H\x1b[5A", {2, 1}, 1, "", ""},
      {"30B from row 3: row 24", "\x1b[3;2H\x1b[30B", {2, 24}, 1, "", ""},
      {"90C: column 80", "\x1b[3;2H\x1b[90C", {80, 3}, 1, "", ""},
      {"u before any save: clamped to 1,1", "\x1b[3;2H\x1b[u", {1, 1}, 1, "", ""},
      {"ESC H does nothing", "\x1b[3;3H\x1bH", {3, 3}, 1, "", ""},
      {"TAB from column 1: no blanks, column 9", "xxxxxxxxxx\r\t", {9, 1}, 1, "xxxxxxxxxx", ""},
      {"TAB from column 74: column 80", "\x1b[1;74H\t", {80, 1}, 1, "", ""},
      {"TAB from column 80: stays", "\x1b[1;80H\t", {80, 1}, 1, "", ""},
      {"h drops the sequence at once", "\x1b[3;1H\x1b[2h;5H", {4, 3}, 3, ";5H", ""},
      {"blank drops the sequence", "\x1b[2 Xab", {4, 1}, 1, "Xab", ""},
      {"CR and LF drop the sequence, not shown", "z\x1b[2\rq\x1b[3\nr", {4, 1}, 1, "zqr", ""},
      {"< = ! L M drop the sequence", "\x1b[<a\x1b[=b\x1b[!c\x1b[Ld\x1b[Me", {6, 1}, 1, "abcde", ""},
      {"ESC inside a sequence starts a new one", "\x1b[12\x1b[5;5H", {5, 5}, 1, "", ""},
      {"P c g l are finals that do nothing", "\x1b[2Pa\x1b[cb\x1b[gc\x1b[4ld", {5, 1}, 1, "abcd", ""},
      {"NUL, BEL and SI show nothing", std::string("a\0\x07\x0f" "b", 5), {3, 1}, 1, "ab", ""},
      {"charset ESC ( B ends at B", "\x1b(Bab", {3, 1}, 1, "ab", ""},
      {"charset ESC ) swallows until 0 1 2 A B U", "\x1b)xyz0ab", {3, 1}, 1, "ab", ""},
      {"scrolling region: bottom 25 taken as 24", "\x1b[1;25r\x1b[30Bz", {2, 24}, 24, "z", ""},
      {"scrolling region needs both rows above 0", "\x1b[3;3H\x1b[0;10r", {3, 3}, 1, "", ""},
  });
}

class AnsiEmulatorTest : public ::testing::TestWithParam<Flavour> {
 protected:
  void SetUp() override { OpenEmulator(GetParam()); }
  void TearDown() override { KitTest::TearDown(); }
  bool Dos() const { return GetParam() == Flavour::Dos; }
};

TEST_P(AnsiEmulatorTest, SequenceSplitOverWritesWorks) {
  for (const char* part : {"\x1b", "[", "1;3", "1", "mA"}) LocalAnsiWrite(part);
  LocalAnsiWrite("\x1b[");
  EXPECT_TRUE(EmulatorState.EscSeen);
  EXPECT_TRUE(EmulatorState.CsiSeen);
  LocalAnsiWrite("3;5");
  EXPECT_EQ(EmulatorState.ParamText, "3;5");
  LocalAnsiWrite("HB");
  EXPECT_EQ(KitTest::ScreenRow(1), "A");
  EXPECT_EQ(RowAttrs(1, 1, 1), "0C");
  EXPECT_EQ(KitTest::ScreenRow(3), "    B");
  EXPECT_TRUE(EmulatorState.ParamText.empty());
}

TEST_P(AnsiEmulatorTest, CharByCharIsTheSameAsWholeWrites) {
  const std::string input = "\x1b[2;3Hab\x1b[1;33mcd\x1b[K\x1b[4;1Hef";
  for (char c : input) LocalAnsiChar(static_cast<uint8_t>(c));
  if (!Dos()) LocalAnsiWrite("");  // countdown2 shows pending text at the end of a write
  EXPECT_EQ(KitTest::ScreenRow(2), "  abcd");
  EXPECT_EQ(RowAttrs(2, 3, 6), "0F0F0E0E");
  EXPECT_EQ(KitTest::ScreenRow(4), "ef");
  EXPECT_EQ(Cursor(), (CursorPos{3, 4}));
}

// Erase 0 from row 10: rows 10-24 blank on black, rows 1-9 and row 25 kept,
// window 1-24 again, cursor back. Background stays 0 afterwards; countdown2
// also leaves foreground 7.
TEST_P(AnsiEmulatorTest, EraseBelowThroughTheWindow) {
  for (int y = 1; y <= 24; ++y) LocalAnsiWrite("\x1b[" + std::to_string(y) + ";1Hrow");
  WriteAt(1, 25, "status", 14, 5);
  LocalAnsiWrite("\x1b[1;33;44m\x1b[10;7H\x1b[J");
  EXPECT_EQ(KitTest::ScreenRow(9), "row");
  for (int y = 10; y <= 24; ++y) EXPECT_EQ(KitTest::ScreenRow(y), "") << y;
  EXPECT_EQ(RowAttrs(10, 1, 1), Dos() ? "0E" : "07");
  EXPECT_EQ(KitTest::ScreenRow(25), "status");
  EXPECT_EQ(ConWindowTop(), 1);
  EXPECT_EQ(ConWindowBottom(), 24);
  EXPECT_EQ(Cursor(), (CursorPos{7, 10}));
  EXPECT_EQ(ConTextAttr(), Dos() ? 0x0E : 0x07);
  EXPECT_EQ(EmulatorState.Background, 1);  // the emulator's own colour is untouched
  EXPECT_EQ(EmulatorState.SavedX, 7);      // erase keeps the position where s and 7 do
  EXPECT_EQ(EmulatorState.SavedY, 10);
}

TEST_P(AnsiEmulatorTest, EraseAboveThroughTheWindow) {
  for (int y = 1; y <= 24; ++y) LocalAnsiWrite("\x1b[" + std::to_string(y) + ";1Hrow");
  LocalAnsiWrite("\x1b[44m\x1b[5;2H\x1b[1J");
  for (int y = 1; y <= 5; ++y) EXPECT_EQ(KitTest::ScreenRow(y), "") << y;
  EXPECT_EQ(RowAttrs(5, 1, 1), "0F");
  EXPECT_EQ(KitTest::ScreenRow(6), "row");
  EXPECT_EQ(KitTest::ScreenRow(24), "row");
  EXPECT_EQ(Cursor(), (CursorPos{2, 5}));
  EXPECT_EQ(ConWindowBottom(), 24);
  LocalAnsiWrite("\x1b[3J");  // any other number: nothing
  EXPECT_EQ(KitTest::ScreenRow(6), "row");
}

TEST_P(AnsiEmulatorTest, ScrollingRegionBecomesTheWindow) {
  LocalAnsiWrite("\x1b[5;10r");
  EXPECT_EQ(ConWindowTop(), 5);
  EXPECT_EQ(ConWindowBottom(), 10);
  EXPECT_EQ(Cursor(), (CursorPos{1, 1}));
  LocalAnsiWrite("\x1b[12;3r");  // top below bottom: ignored
  EXPECT_EQ(ConWindowTop(), 5);
  LocalAnsiWrite("\x1b[7r");  // no ";": no top row, nothing
  EXPECT_EQ(ConWindowTop(), 5);
  EXPECT_EQ(ConWindowBottom(), 10);
}

// Erase 0 and 1 inside a scrolling region: the rows cleared are counted on the
// screen (the cursor's row is relative to the region's top), and the region
// and the cursor stay as they were. countdown's region may reach row 25, and
// then an erase names that row too; countdown2 takes a bottom of 25 as 24.
struct RegionEraseCase {
  const char* what;
  bool dos, os2;        // the flavours the case is for
  std::string input;    // after rows 1-24 hold "row" and row 25 "status"
  int firstBlank, lastBlank;  // screen rows found blank; every other row kept
  int windowTop, windowBottom;
  CursorPos cursor;     // window-relative, as ConWhereX/Y give it
};

const std::vector<RegionEraseCase> kRegionEraseCases = {
    {"erase below from region row 3 (screen row 7)", true, true, "\x1b[5;10r\x1b[3;1H\x1b[J", 7, 24, 5, 10, {1, 3}},
    {"erase below, cursor inside its row", true, true, "\x1b[5;10r\x1b[3;9H\x1b[0J", 7, 24, 5, 10, {9, 3}},
    {"erase above from region row 3", true, true, "\x1b[5;10r\x1b[3;4H\x1b[1J", 1, 7, 5, 10, {4, 3}},
    {"erase below from the region's last row", true, true, "\x1b[20;24r\x1b[5;2H\x1b[J", 24, 24, 20, 24, {2, 5}},
    {"countdown: region to row 25, erase below on row 25", true, false, "\x1b[1;25r\x1b[25;1H\x1b[J", 25, 25, 1, 25,
     {1, 25}},
    {"countdown: region to row 25, erase above on row 25", true, false, "\x1b[1;25r\x1b[25;3H\x1b[1J", 1, 25, 1, 25,
     {3, 25}},
    {"countdown: region to row 25, erase below on row 12", true, false, "\x1b[1;25r\x1b[12;1H\x1b[J", 12, 25, 1, 25,
     {1, 12}},
    {"countdown2: a bottom of 25 is 24, row 25 kept", false, true, "\x1b[1;25r\x1b[25;1H\x1b[J", 24, 24, 1, 24,
     {1, 24}},
};

TEST_P(AnsiEmulatorTest, EraseInsideAScrollingRegion) {
  for (const RegionEraseCase& c : kRegionEraseCases) {
    if (!(Dos() ? c.dos : c.os2)) continue;
    SCOPED_TRACE(c.what);
    OpenEmulator(GetParam());
    for (int y = 1; y <= 24; ++y) LocalAnsiWrite("\x1b[" + std::to_string(y) + ";1Hrow");
    WriteAt(1, 25, "status", 14, 5);
    LocalAnsiWrite(c.input);
    for (int y = 1; y <= 25; ++y) {
      const bool blank = y >= c.firstBlank && y <= c.lastBlank;
      EXPECT_EQ(KitTest::ScreenRow(y), blank ? "" : y == 25 ? "status" : "row") << "row " << y;
    }
    EXPECT_EQ(ConWindowTop(), c.windowTop);
    EXPECT_EQ(ConWindowBottom(), c.windowBottom);
    EXPECT_EQ(Cursor(), c.cursor);
    // Text after the erase goes where the cursor was.
    LocalAnsiWrite("X");
    EXPECT_EQ(ConCellAt(c.cursor.X, c.windowTop + c.cursor.Y - 1).Ch, 'X');
    KitTest::TearDown();
  }
}

// The same erase as the sysop's terminal shows it: the console drawn on a
// pseudo-terminal and read back by an independent terminal emulator.
TEST_P(AnsiEmulatorTest, EraseInsideARegionOnTheSysopsTerminal) {
  setenv("TERM", "xterm-256color", 1);
  SysopPty pty;
  VTermScreenReader vt;
  ConInitForTest(pty.Slave());
  for (int y = 1; y <= 24; ++y) LocalAnsiWrite("\x1b[" + std::to_string(y) + ";1Hrow");
  WriteAt(1, 25, "status", 14, 5);
  LocalAnsiWrite("\x1b[5;10r\x1b[3;6H\x1b[J");
  ConRefresh();
  vt.Feed(pty.Received());
  for (int y = 1; y <= 25; ++y) EXPECT_EQ(vt.RowText(y), y < 7 ? "row" : y == 25 ? "status" : "") << "row " << y;
  EXPECT_EQ(vt.CursorX(), 6);
  EXPECT_EQ(vt.CursorY(), 7);
  // New lines at the region's bottom scroll the region only: its "row" at
  // screen row 5 goes, rows 1-4 stay.
  LocalAnsiWrite("\x1b[6;1Ha\r\nb\r\nc");
  ConRefresh();
  vt.Feed(pty.Received());
  for (int y = 1; y <= 4; ++y) EXPECT_EQ(vt.RowText(y), "row") << "row " << y;
  for (int y = 5; y <= 7; ++y) EXPECT_EQ(vt.RowText(y), "") << "row " << y;
  EXPECT_EQ(vt.RowText(8), "a");
  EXPECT_EQ(vt.RowText(9), "b");
  EXPECT_EQ(vt.RowText(10), "c");
  EXPECT_EQ(vt.RowText(11), "");
  ConResetForTest();
}

// The position report names the row first; countdown sends it unless local,
// countdown2 sends nothing and calls DeviceStatusHook.
int g_hookCalls = 0;
void CountingHook() { ++g_hookCalls; }

TEST_P(AnsiEmulatorTest, StatusRequest) {
  g_hookCalls = 0;
  DoorState.DeviceStatusHook = CountingHook;
  LocalAnsiWrite("\x1b[3;7H\x1b[6n");
  if (Dos()) {
    EXPECT_EQ(KitTest::CallerReceived(), "\x1b[3;7R");
    EXPECT_EQ(g_hookCalls, 0);
  } else {
    EXPECT_EQ(KitTest::CallerReceived(), "");
    EXPECT_EQ(g_hookCalls, 1);
  }
  DoorState.DeviceStatusHook = nullptr;
  LocalAnsiWrite("\x1b[12;40H\x1b[n");  // whatever P holds
  EXPECT_EQ(KitTest::CallerReceived(), Dos() ? "\x1b[12;40R" : "");
  DoorState.LocalMode = true;
  LocalAnsiWrite("\x1b[6n");
  EXPECT_EQ(KitTest::CallerReceived(), "");
}

// Colour sequences with more than four numbers: Params holds the first four;
// the fifth and later are applied in their turn but not stored, and touch
// nothing but the colours.
TEST_P(AnsiEmulatorTest, MoreThanFourColourNumbers) {
  LocalAnsiWrite("\x1b[4;5H\x1b[s\x1b[1;1H");
  LocalAnsiWrite("\x1b[1;2;3;44;31;5mA");
  EXPECT_EQ(EmulatorState.ParamCount, 6);
  EXPECT_EQ(EmulatorState.Params[0], 1);
  EXPECT_EQ(EmulatorState.Params[1], 2);
  EXPECT_EQ(EmulatorState.Params[2], 3);
  EXPECT_EQ(EmulatorState.Params[3], 44);
  EXPECT_EQ(RowAttrs(1, 1, 1), "14");  // 31 (fifth) applied: red on blue
  EXPECT_EQ(EmulatorState.SavedX, 5);
  EXPECT_EQ(EmulatorState.SavedY, 4);

  std::string many = "\x1b[";
  for (int i = 0; i < 80; ++i) many += (i % 2) ? "32;" : "41;";
  many += "1mB";
  LocalAnsiWrite(many);
  EXPECT_EQ(RowAttrs(1, 2, 2), "4A");  // last colours win: light green on red
  EXPECT_TRUE(EmulatorState.Bold);
  EXPECT_EQ(EmulatorState.SavedX, 5);
  EXPECT_EQ(Cursor(), (CursorPos{3, 1}));
}

// A parameter text never grows beyond 255 characters, however long the
// sequence; a sequence that never ends swallows its bytes without growing.
TEST_P(AnsiEmulatorTest, ParamTextStaysWithin255) {
  LocalAnsiWrite("\x1b[" + std::string(1000, '7'));
  EXPECT_EQ(EmulatorState.ParamText.size(), 255u);
  LocalAnsiWrite("m");  // unreadable number: a reset
  EXPECT_TRUE(EmulatorState.ParamText.empty());
  EXPECT_EQ(ConTextAttr(), 0x07);
  LocalAnsiWrite("\x1b[" + std::string(5000, '?'));
  EXPECT_LE(EmulatorState.ParamText.size(), 255u);
}

// countdown2 collects plain text and writes it in runs; a run longer than a
// text value holds still shows whole.
TEST_P(AnsiEmulatorTest, LongPlainTextShowsWhole) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += static_cast<char>('a' + i % 26);
  LocalAnsiWrite(text);
  EXPECT_EQ(RowCells(1, 1, 80), text.substr(0, 80));
  EXPECT_EQ(RowCells(4, 1, 60), text.substr(240, 60));
  EXPECT_EQ(Cursor(), (CursorPos{61, 4}));
  EXPECT_TRUE(EmulatorState.PendingText.empty());
}

TEST_P(AnsiEmulatorTest, ResetGivesStartValues) {
  LocalAnsiWrite("\x1b[1;31;44m\x1b[4;4H\x1b" "7\x1b[12");
  LocalAnsiReset();
  EXPECT_FALSE(EmulatorState.EscSeen);
  EXPECT_FALSE(EmulatorState.CsiSeen);
  EXPECT_FALSE(EmulatorState.CharsetSeen);
  EXPECT_TRUE(EmulatorState.ParamText.empty());
  EXPECT_FALSE(EmulatorState.Bold);
  EXPECT_EQ(EmulatorState.Foreground, 15);
  EXPECT_EQ(EmulatorState.Background, 0);
  EXPECT_EQ(EmulatorState.SavedX, 0);
  EXPECT_EQ(EmulatorState.SavedY, 0);
  EXPECT_EQ(EmulatorState.SavedAttr, 0);
  EXPECT_TRUE(EmulatorState.PendingText.empty());
  EXPECT_EQ(ConTextAttr(), 0x0F);
  for (int column = 1; column <= 80; ++column) {
    const bool stop = (column > 1 && column % 8 == 1) || column == 80;
    EXPECT_EQ(EmulatorState.TabStops[column], stop) << column;
  }
}

INSTANTIATE_TEST_SUITE_P(Flavours, AnsiEmulatorTest, ::testing::Values(Flavour::Dos, Flavour::Os2), FlavourName);

// countdown2 only.
TEST(AnsiEmulatorCountdown2, IndexAndReverseIndexScrollTheWindow) {
  OpenEmulator(Flavour::Os2);
  for (int y = 1; y <= 24; ++y) LocalAnsiWrite("\x1b[" + std::to_string(y) + ";1Hrow" + std::to_string(y));
  WriteAt(1, 25, "status", 14, 5);
  LocalAnsiWrite("\x1b[5;5H\x1b" "D");  // the window up one line; the cursor stays
  EXPECT_EQ(KitTest::ScreenRow(1), "row2");
  EXPECT_EQ(KitTest::ScreenRow(23), "row24");
  EXPECT_EQ(KitTest::ScreenRow(24), "");
  EXPECT_EQ(ConCellAt(1, 24).Attr, 0);  // fill cell: character 0, attribute 0
  EXPECT_EQ(Cursor(), (CursorPos{5, 5}));
  LocalAnsiWrite("\x1bM");  // down one line, then the cursor to the top left
  EXPECT_EQ(KitTest::ScreenRow(1), "");
  EXPECT_EQ(KitTest::ScreenRow(2), "row2");
  EXPECT_EQ(KitTest::ScreenRow(24), "row24");
  EXPECT_EQ(KitTest::ScreenRow(25), "status");
  EXPECT_EQ(Cursor(), (CursorPos{1, 1}));
  KitTest::TearDown();
}

TEST(AnsiEmulatorCountdown2, ColourSequencesUpdateTheStoredColours) {
  OpenEmulator(Flavour::Os2);
  LocalAnsiWrite("\x1b[1;33;41m");
  EXPECT_EQ(DoorState.CurrentForeground, 14);
  EXPECT_EQ(DoorState.CurrentBackground, 4);
  KitTest::TearDown();
  OpenEmulator(Flavour::Dos);
  LocalAnsiWrite("\x1b[1;33;41m");
  EXPECT_EQ(DoorState.CurrentForeground, 7);  // countdown leaves them to the colour routines
  KitTest::TearDown();
}

TEST(AnsiEmulatorCountdown2, LocalScreenOffShowsNothing) {
  OpenEmulator(Flavour::Os2);
  DoorState.LocalScreenOn = false;
  LocalAnsiWrite("abc\x1b[5;5H");
  EXPECT_EQ(KitTest::ScreenRow(1), "");
  EXPECT_EQ(Cursor(), (CursorPos{1, 1}));
  KitTest::TearDown();
}

// countdown: an unknown final swallows what follows until a known final,
// which then acts on everything collected.
TEST(AnsiEmulatorCountdown, UnknownFinalKeepsCollecting) {
  OpenEmulator(Flavour::Dos);
  LocalAnsiWrite("\x1b[?7hgoo");
  EXPECT_EQ(KitTest::ScreenRow(1), "");
  EXPECT_TRUE(EmulatorState.CsiSeen);
  EXPECT_EQ(EmulatorState.ParamText, "?7hgoo");
  LocalAnsiWrite(" zip m!");  // "m" ends it: an unreadable number, a colour reset
  EXPECT_EQ(KitTest::ScreenRow(1), "!");
  EXPECT_EQ(RowAttrs(1, 1, 1), "07");
  KitTest::TearDown();
}

}  // namespace
