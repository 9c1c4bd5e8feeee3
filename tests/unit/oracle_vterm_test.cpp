// The local screen is the sysop's view of what the caller sees: everything
// the kit sends through the output path is fed, as the caller receives it, to
// an independent terminal (libvterm), and the local window (rows 1-24) must
// agree with it cell for cell, character and PC colour.
//
// Where the local side differs from a real terminal on purpose, the oracle is
// not asked; these differences are pinned by the tests at the end of this file
// (and in the emulator's own tests):
//   * ESC[2J homes the cursor locally (console clear, as ANSI.SYS does); a
//     VT-style terminal leaves it. DoorClearScreen sends ESC[H after it for
//     that reason; an ESC[2J an application writes itself is followed by
//     ESC[H on the oracle's line, as a BBS terminal behaves.
//   * The caller's screen here has the door's window height, 24 rows: the
//     local screen's row 25 is the status line, never sent, and the window
//     scrolls at row 24.
//   * A character written into column 80 wraps at once on the console; a VT
//     terminal defers the wrap to the next character. The random texts never
//     write into column 80.
//   * Blank cells are compared by background only (their foreground is not
//     seen).
//   * countdown's TAB goes to the next multiple of 8 writing blanks (a VT
//     terminal moves to 9, 17, ... without writing); ESC[4m is a blue
//     foreground, not underline; ESC[7m gives fixed colours (white on light
//     grey from a bright white), not reverse video; a control sequence ending
//     in a letter the emulator does not know (ESC[?7h) keeps collecting and
//     swallows the text after it.
//   * countdown's |CR breaks only the local line; countdown2's backgrounds
//     |24-|31 are shown locally (mod 8) and not sent; DoorGotoXY to row 25 is
//     sent by countdown and ignored locally (outside the window); ESC[J 0/1
//     leave the console background black; the emulator keeps its own colours,
//     which the colour routines do not change; countdown's console shows C0
//     characters (NUL, SI, ...) as glyphs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>

#include <portico/door/output/ansi.h>
#include <portico/door/output/output.h>
#include <portico/door/output/output_internal.h>
#include <portico/door/output/text.h>
#include "support/door_output.h"
#include "support/kit_fixture.h"
#include "support/vterm_screen.h"

using namespace portico;

namespace {

constexpr int kRows = 24;
constexpr int kColumns = 80;

// The caller's terminal, fed what the caller receives.
class CallerTerminal {
 public:
  CallerTerminal() : vt_(kRows, kColumns) {}
  void Take() {
    const std::string bytes = KitTest::CallerReceived();
    size_t from = 0;
    for (size_t at; (at = bytes.find("\x1b[2J", from)) != std::string::npos; from = at + 4) {
      vt_.FeedCp437(bytes.substr(from, at + 4 - from));
      vt_.Feed("\x1b[H");  // ANSI.SYS homes the cursor on erase display
    }
    vt_.FeedCp437(bytes.substr(from));
  }
  const VTermScreenReader& Screen() const { return vt_; }

 private:
  VTermScreenReader vt_;
};

bool IsBlank(char32_t ch) { return ch == U' ' || ch == 0; }

// Differences between the local window and the caller's terminal, described;
// empty when they agree.
std::string CompareScreens(const CallerTerminal& caller) {
  std::ostringstream out;
  int shown = 0;
  for (int y = 1; y <= kRows; ++y) {
    for (int x = 1; x <= kColumns; ++x) {
      const ConCell local = ConCellAt(x, y);
      const char32_t localCh = local.Ch == 0 ? U' ' : Cp437ToUnicode(local.Ch);
      const int localFg = local.Attr & 15, localBg = (local.Attr >> 4) & 7;
      const VTermCellView remote = caller.Screen().At(x, y);
      const bool blank = IsBlank(localCh) && IsBlank(remote.Ch);
      const bool same = blank ? localBg == remote.Bg
                              : localCh == remote.Ch && localFg == remote.Fg && localBg == remote.Bg;
      if (!same && shown++ < 8) {
        out << "cell " << x << "," << y << ": local U+" << std::hex << static_cast<uint32_t>(localCh) << std::dec
            << " fg " << localFg << " bg " << localBg << ", caller U+" << std::hex
            << static_cast<uint32_t>(remote.Ch) << std::dec << " fg " << remote.Fg << " bg " << remote.Bg << "\n";
      }
    }
  }
  if (ConWhereX() != caller.Screen().CursorX() || ConWhereY() != caller.Screen().CursorY()) {
    out << "cursor: local " << ConWhereX() << "," << ConWhereY() << ", caller " << caller.Screen().CursorX() << ","
        << caller.Screen().CursorY() << "\n";
  }
  if (shown > 8) out << "... " << shown << " cells differ\n";
  return out.str();
}

int NonBlankRows() {
  int rows = 0;
  for (int y = 1; y <= kRows; ++y) rows += !KitTest::ScreenRow(y).empty();
  return rows;
}

class OracleTest : public ::testing::TestWithParam<Flavour> {
 protected:
  void SetUp() override { OpenForOutput(GetParam()); }
  void TearDown() override { KitTest::TearDown(); }
  bool Dos() const { return GetParam() == Flavour::Dos; }
};

// The application's report, as app/quellmark.cpp writes it, with one turn of
// the ENTER prompt's indicator.
TEST_P(OracleTest, ApplicationReport) {
  CallerTerminal caller;
  DoorClearScreen();
  DoorNewLine();
  DoorPipeWriteLn("                      |12D|04ays |12u|04ntil |12J|04anurary |12F|04irst |102000|07.");
  DoorPipeWriteLn("           |07Written by: |15Orvandel  |07on: |0812/23/1997 ");
  DoorPipeWriteLn("|09     -=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=");
  DoorNewLine();
  DoorPipeWrite("    |12T|04oday |12i|04s |12d|04ay |12n|04umber|07: ");
  DoorWriteLn(IntToText(739812));
  DoorPipeWriteLn("    |12J|04anurary |121 |102000 |12i|04s |12d|04ay |12n|04umber|07: 730120");
  DoorPipeWrite("    |12T|04here |12i|04s|07 ");
  DoorWrite(IntToText(-9693));
  DoorPipeWriteLn(" |12d|04ays |12u|04ntil |12t|04he |12y|04ear |102000");
  DoorNewLine();
  DoorNewLine();
  DoorPipeWrite("                           |15Press |04<|12ENTER|04> |15To continue.");
  const uint8_t column = static_cast<uint8_t>(ConWhereX());
  const uint8_t row = static_cast<uint8_t>(ConWhereY());
  for (char spinner : {'\xb3', '/', '\xc4', '\\'}) {
    DoorGotoXY(column, row);
    DoorPipeWrite(std::string_view(&spinner, 1));
    DoorGotoXY(column, row);
  }
  caller.Take();
  EXPECT_EQ(CompareScreens(caller), "");
  // The report is there at all, in its colours.
  EXPECT_EQ(KitTest::ScreenRow(2), "                      Days until Janurary First 2000.");
  EXPECT_EQ(RowAttrs(2, 23, 24), "0C04");
  EXPECT_EQ(KitTest::ScreenRow(6), "    Today is day number: 739812");
  EXPECT_EQ(KitTest::ScreenRow(8), "    There is -9693 days until the year 2000");
  EXPECT_EQ(caller.Screen().RowText(11), "                           Press <ENTER> To continue.\\");
}

// Random output of the kind the kit sends: pipe-coded text, colour changes,
// positioning, clears, CR LF line ends and code page 437 characters.
class RandomOutput {
 public:
  RandomOutput(Flavour flavour, unsigned seed) : flavour_(flavour), rng_(seed) {}

  int Pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }

  // A character that shows the same on both sides: printable ASCII but "|",
  // or code page 437 above 127.
  char ShownChar() {
    if (Pick(4) == 0) return static_cast<char>(128 + Pick(128));
    char c;
    do c = static_cast<char>(32 + Pick(95));
    while (c == '|');
    return c;
  }

  std::string Code(int n) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "|%02d", n);
    return buf;
  }

  // A pipe-coded text that ends before column 80, starting at column.
  std::string PipeText(int column) {
    std::string text;
    const int pieces = 1 + Pick(8);
    for (int i = 0; i < pieces; ++i) {
      const int room = 79 - column + 1;
      switch (Pick(7)) {
        case 0:
        case 1: {  // a plain run
          const int n = std::max(0, std::min(room, Pick(12)));
          for (int k = 0; k < n; ++k) text += ShownChar();
          column += n;
          break;
        }
        case 2:
          text += Code(1 + Pick(15));
          break;
        case 3:
          text += Code(16 + Pick(8));
          break;
        case 4:  // a code that is none of the colours: used up, or |00
          text += flavour_ == Flavour::Dos ? Code(Pick(2) ? 0 : 24 + Pick(76)) : Code(0);
          break;
        case 5:  // "|" that starts no code: shown with what follows
          if (room >= 3) {
            text += Pick(2) ? "|5a" : "|x|";
            column += 3;
          }
          break;
        case 6:  // |cr: countdown2's line end; countdown shows it
          if (flavour_ == Flavour::Os2) {
            text += "|cr";
            column = 1;
          } else if (room >= 3) {
            text += "|cr";
            column += 3;
          }
          break;
      }
    }
    return text;
  }

  std::string PlainLines(int column) {
    std::string text;
    const int lines = 1 + Pick(3);
    for (int l = 0; l < lines; ++l) {
      const int n = std::max(0, std::min(79 - column + 1, Pick(30)));
      for (int k = 0; k < n; ++k) text += ShownChar();
      if (l + 1 < lines) {
        text += "\r\n";
        column = 1;
      }
    }
    return text;
  }

  // One step through the kit's routines.
  void KitStep() {
    switch (Pick(12)) {
      case 0:
      case 1:
      case 2:
        DoorPipeWrite(PipeText(ConWhereX()));
        break;
      case 3:
        DoorPipeWriteLn(PipeText(ConWhereX()));
        break;
      case 4:
        DoorWrite(PlainLines(ConWhereX()));
        break;
      case 5:
        DoorWriteLn(PlainLines(ConWhereX()));
        break;
      case 6:
        DoorSetColors(static_cast<uint8_t>(Pick(16)), static_cast<uint8_t>(Pick(8)));
        break;
      case 7:
        if (Pick(2)) DoorSetForeground(static_cast<uint8_t>(Pick(16)));
        else DoorSetBackground(static_cast<uint8_t>(Pick(8)));
        break;
      case 8:
        DoorGotoXY(static_cast<uint8_t>(1 + Pick(80)), static_cast<uint8_t>(1 + Pick(24)));
        break;
      case 9:
        if (Pick(6) == 0) DoorClearScreen();
        else DoorNewLine();
        break;
      case 10:
        DoorClearEol();
        break;
      case 11:
        if (ConWhereX() > 1 || Pick(4) == 0) DoorWrite("\b");
        break;
    }
  }

  // One step of raw sequences written as text, as the kit's own colour
  // routines and screen controls would send them: the emulator carries them
  // out locally.
  void SequenceStep() {
    static const char* const kForeground[16] = {"0;30", "0;34", "0;32", "0;36", "0;31", "0;35", "0;33", "0;37",
                                                "1;30", "1;34", "1;32", "1;36", "1;31", "1;35", "1;33", "1;37"};
    static const char kAnsiDigit[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};
    switch (Pick(8)) {
      case 0:
        DoorWrite(std::string("\x1b[") + kForeground[Pick(16)] + "m");
        break;
      case 1: {
        const int fg = Pick(8), bg = 1 + Pick(7);
        DoorWrite(std::string("\x1b[") + kForeground[fg] + ";4" + kAnsiDigit[bg] + "m");
        break;
      }
      case 2:
        DoorWrite(std::string("\x1b[4") + kAnsiDigit[Pick(8)] + "m");
        break;
      case 3:
        DoorWrite("\x1b[" + std::to_string(1 + Pick(24)) + ";" + std::to_string(1 + Pick(80)) + "H");
        break;
      case 4:
        DoorWrite(Pick(8) ? "\x1b[K" : "\x1b[2J");
        break;
      case 5:
        DoorWrite(PlainLines(ConWhereX()));
        break;
      case 6:
        DoorWriteLn(PlainLines(ConWhereX()));
        break;
      case 7: {  // a sequence split over two writes
        const std::string s = std::string("\x1b[") + kForeground[Pick(16)] + "m";
        const size_t cut = 1 + static_cast<size_t>(Pick(static_cast<int>(s.size()) - 1));
        DoorWrite(s.substr(0, cut));
        DoorWrite(s.substr(cut));
        break;
      }
    }
  }

 private:
  Flavour flavour_;
  std::mt19937 rng_;
};

// Runs of random steps from fresh sessions; at the end of each run the two
// screens must agree. prelude is sent first.
void CheckRandomRuns(Flavour flavour, unsigned seedBase, std::string_view prelude,
                     void (RandomOutput::*step)()) {
  constexpr int kRuns = 1500;
  int runsShowingText = 0;
  for (int run = 0; run < kRuns; ++run) {
    OpenForOutput(flavour);
    DoorWrite(prelude);
    RandomOutput random(flavour, seedBase + static_cast<unsigned>(run));
    CallerTerminal caller;
    const int steps = 5 + random.Pick(60);
    for (int i = 0; i < steps; ++i) {
      (random.*step)();
      if (i % 16 == 15) caller.Take();
    }
    caller.Take();
    const std::string differences = CompareScreens(caller);
    ASSERT_EQ(differences, "") << "run " << run;
    runsShowingText += NonBlankRows() > 0;
    KitTest::TearDown();
  }
  EXPECT_GT(runsShowingText, kRuns / 2);  // the runs did show something
}

// A few thousand random mixes through the kit's routines.
TEST_P(OracleTest, RandomKitOutput) { CheckRandomRuns(GetParam(), 1000u, {}, &RandomOutput::KitStep); }

// A few thousand random mixes of raw sequences through the local emulator.
// Both sides start from the same colours: the emulator's start value is its
// own (15 on 0), so the first thing sent is a colour.
TEST_P(OracleTest, RandomSequencesThroughTheEmulator) {
  CheckRandomRuns(GetParam(), 5000u, "\x1b[0;37m", &RandomOutput::SequenceStep);
}

// The deliberate differences: what the local screen shows beside what a
// VT-style terminal shows for the same bytes.
TEST_P(OracleTest, DeliberateDifferencesFromARealTerminal) {
  CallerTerminal caller;
  DoorWrite("\x1b[0;37m");
  // TAB from column 1.
  DoorWrite("\t|");
  // ESC[4m: underline on a terminal, blue locally.
  DoorWrite("\r\n\x1b[4mU\x1b[0;37m");
  caller.Take();
  const VTermScreenReader& vt = caller.Screen();
  EXPECT_EQ(vt.At(9, 1).Ch, U'|');
  EXPECT_EQ(ConCellAt(Dos() ? 8 : 9, 1).Ch, '|');
  EXPECT_EQ(vt.At(1, 2).Fg, 7);
  EXPECT_EQ(ConCellAt(1, 2).Attr & 15, 1);
  // ESC[7m from bright white.
  DoorWrite("\r\n\x1b[1;37;7mR\x1b[0;37m");
  caller.Take();
  EXPECT_EQ(ConCellAt(1, 3).Attr, 0x7F);
  EXPECT_EQ(vt.At(1, 3).Bg, 7);
  EXPECT_NE(vt.At(1, 3).Fg, 15);
  // A mode setting ends a terminal's sequence; countdown keeps collecting.
  DoorWrite("\r\n\x1b[?7hok");
  caller.Take();
  EXPECT_EQ(vt.RowText(4), "ok");
  EXPECT_EQ(KitTest::ScreenRow(4), Dos() ? "" : "ok");
}

// Erasing inside a scrolling region that starts at row 1, where the local
// window's rows and a terminal's rows are the same: both clear the same rows,
// keep the cursor, and the region still scrolls afterwards.
TEST_P(OracleTest, EraseInsideAScrollingRegion) {
  for (const char* erase : {"\x1b[7;1H\x1b[J", "\x1b[7;80H\x1b[1J", "\x1b[10;1H\x1b[0J"}) {
    SCOPED_TRACE(erase);
    KitTest::TearDown();
    OpenForOutput(GetParam());
    CallerTerminal caller;
    DoorWrite("\x1b[0;37m");
    for (int y = 1; y <= kRows; ++y) DoorWrite("\x1b[" + std::to_string(y) + ";1Hrow " + std::to_string(y));
    DoorWrite("\x1b[1;10r\x1b[5;1H");
    DoorWrite(erase);
    caller.Take();
    EXPECT_EQ(CompareScreens(caller), "");
    DoorWrite("\x1b[9;1Hone\r\ntwo\r\nthree");
    caller.Take();
    EXPECT_EQ(CompareScreens(caller), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Flavours, OracleTest, ::testing::Values(Flavour::Dos, Flavour::Os2), FlavourName);

}  // namespace
