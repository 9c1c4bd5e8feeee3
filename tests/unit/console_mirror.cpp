// The local screen mirrored onto the sysop's terminal (a pseudo-terminal),
// read back through an independent terminal emulator; the terminal's modes
// and text after the console shuts down.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <portico/platform/console/console.h>
#include <portico/platform/console/console_internal.h>
#include "support/sysop_pty.h"
#include "support/vterm_screen.h"

using namespace portico;

namespace {

class ConsoleMirror : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TERM", "xterm-256color", 1);
    ConResetForTest();
  }
  void TearDown() override { ConResetForTest(); }

  // Everything the terminal has received so far, fed to the emulator as well.
  std::string Shown(SysopPty& pty, VTermScreenReader& vt) {
    const std::string bytes = pty.Received();
    vt.Feed(bytes);
    return bytes;
  }
};

// Every code in every colour pair: cell i holds code i mod 256, foreground
// i mod 16 and background (i / 16) mod 8.
void FillWithEveryCodeAndColour() {
  for (int i = 0; i < kScreenColumns * kScreenRows; ++i)
    WriteAt(i % kScreenColumns + 1, i / kScreenColumns + 1, std::string(1, static_cast<char>(i % 256)), i % 16,
            (i / 16) % 8);
}

void ExpectMirrored(const VTermScreenReader& vt, bool eightColours) {
  int mismatches = 0;
  for (int y = 1; y <= kScreenRows; ++y)
    for (int x = 1; x <= kScreenColumns; ++x) {
      const ConCell cell = ConCellAt(x, y);
      const VTermCellView seen = vt.At(x, y);
      const int fg = cell.Attr & 15, bg = (cell.Attr >> 4) & 7;
      // With 64 colour pairs, light grey on light grey is drawn reversed.
      const bool greyOnGrey = eightColours && (fg & 7) == 7 && bg == 7;
      if (seen.Ch != Cp437ToUnicode(cell.Ch) || (!greyOnGrey && (seen.Fg != fg || seen.Bg != bg))) {
        if (++mismatches <= 10)
          ADD_FAILURE() << "cell " << x << "," << y << ": code " << int(cell.Ch) << " attr " << int(cell.Attr)
                        << " shows U+" << std::hex << int(seen.Ch) << std::dec << " fg " << seen.Fg << " bg "
                        << seen.Bg;
      }
    }
  EXPECT_EQ(mismatches, 0);
}

TEST_F(ConsoleMirror, EveryCodeAndColourReachesTheTerminal) {
  for (const char* term : {"xterm-256color", "xterm"}) {
    SCOPED_TRACE(term);
    setenv("TERM", term, 1);
    ConResetForTest();
    SysopPty pty;
    VTermScreenReader vt;
    ConInitForTest(pty.Slave());
    FillWithEveryCodeAndColour();
    ConSetWindow(11, 6, 40, 10);
    ConGotoXY(5, 3);
    ConRefresh();
    Shown(pty, vt);
    ExpectMirrored(vt, std::string(term) == "xterm");
    EXPECT_EQ(vt.CursorX(), 15);  // the console's cursor, in screen columns
    EXPECT_EQ(vt.CursorY(), 8);
    ConResetForTest();
  }
}

TEST_F(ConsoleMirror, ChangesGoOutOnRefreshOnly) {
  SysopPty pty;
  VTermScreenReader vt;
  ConInitForTest(pty.Slave());
  ConRefresh();
  Shown(pty, vt);
  ConSetTextAttr(0x1E);
  ConWrite("Days until");
  ConGotoXY(1, 25);
  ConWriteLn("scrolls the screen");  // the whole screen moves: still one update
  WriteAt(1, 25, "status", 0, 7);
  EXPECT_EQ(pty.Received(100), "");  // nothing is drawn between refreshes
  ConRefresh();
  EXPECT_NE(Shown(pty, vt), "");
  ExpectMirrored(vt, false);
  EXPECT_EQ(vt.RowText(1), "");
  EXPECT_EQ(vt.RowText(24), "scrolls the screen");
  EXPECT_EQ(vt.RowText(25), "status");
  EXPECT_EQ(vt.CursorX(), 1);
  EXPECT_EQ(vt.CursorY(), 25);
  ConRefresh();
  EXPECT_EQ(pty.Received(100), "");  // nothing changed, nothing sent
}

TEST_F(ConsoleMirror, LargerTerminalShowsTheScreenAtItsTopLeft) {
  SysopPty pty(30, 100);
  VTermScreenReader vt(30, 100);
  ConInitForTest(pty.Slave());
  FillWithEveryCodeAndColour();
  ConRefresh();
  Shown(pty, vt);
  ExpectMirrored(vt, false);
  for (int y = 1; y <= 30; ++y) {
    for (int x = y <= kScreenRows ? kScreenColumns + 1 : 1; x <= 100; ++x) {
      EXPECT_EQ(vt.At(x, y).Ch, U' ') << x << "," << y;
      EXPECT_EQ(vt.At(x, y).Bg, 0) << x << "," << y;
    }
  }
}

TEST_F(ConsoleMirror, BellAndToneStartsRingTheTerminal) {
  SysopPty pty;
  ConInitForTest(pty.Slave());
  ConRefresh();
  pty.Received();
  ConWrite("\a");
  ConRefresh();
  EXPECT_NE(pty.Received().find('\a'), std::string::npos);
  ConSound(800);
  ConDelay(1);  // a delay brings the terminal up to date
  EXPECT_NE(pty.Received().find('\a'), std::string::npos);
  ConNoSound();
  ConRefresh();
  EXPECT_EQ(pty.Received(100).find('\a'), std::string::npos);
}

TEST_F(ConsoleMirror, ShutdownRestoresTheModesAndLeavesTheTextReadable) {
  SysopPty pty;
  VTermScreenReader vt;
  const termios before = pty.SlaveModes();
  ConInitForTest(pty.Slave());
  ConSetTextAttr(0x1E);
  ConClearScreen();
  ConWriteLn("Quellmark");
  ConWriteLn();
  ConWriteLn("\x01 ok");
  ConRefresh();
  Shown(pty, vt);
  EXPECT_FALSE(SameModes(before, pty.SlaveModes()));  // raw while mirrored
  EXPECT_EQ(vt.RowText(1), "Quellmark");
  EXPECT_EQ(vt.At(1, 1).Bg, 1);
  ConShutdown();
  EXPECT_TRUE(SameModes(before, pty.SlaveModes()));
  Shown(pty, vt);
  // Back on the terminal's normal screen, in its own colours.
  EXPECT_EQ(vt.RowText(1), "Quellmark");
  EXPECT_EQ(vt.RowText(2), "");
  EXPECT_EQ(vt.RowText(3), "☺ ok");
  EXPECT_EQ(vt.RowText(4), "");
  EXPECT_EQ(vt.At(1, 1).Bg, 0);
  EXPECT_EQ(vt.At(1, 1).Fg, 7);
  EXPECT_EQ(vt.CursorY(), 4);
  ConShutdown();
  EXPECT_EQ(pty.Received(100), "");  // once is enough
}

TEST_F(ConsoleMirror, ShutdownBeforeAnyDrawingWritesThePlainRows) {
  SysopPty pty;
  const termios before = pty.SlaveModes();
  ConInitForTest(pty.Slave());
  ConClearScreen();
  ConWriteLn();
  ConWriteLn("         Quellmark 1.0");
  ConWriteLn();
  ConWriteLn("/?   - This screen ");
  ConGotoXY(1, 20);
  EXPECT_EQ(pty.Received(100), "");
  ConShutdown();
  EXPECT_EQ(pty.Received(), "         Quellmark 1.0\r\n\r\n/?   - This screen\r\n");
  EXPECT_TRUE(SameModes(before, pty.SlaveModes()));
}

TEST_F(ConsoleMirror, DetachedTerminalNeverReceivesAnything) {
  SysopPty pty;
  const termios before = pty.SlaveModes();
  ConInitForTest(pty.Slave());
  EXPECT_TRUE(ConHasTerminal());
  ConWriteLn("for the sysop");
  ConDetachTerminal();  // it turned out to be the caller's line
  EXPECT_FALSE(ConHasTerminal());
  ConRefresh();
  EXPECT_FALSE(ConKeyPressed());
  EXPECT_EQ(ConKeyboardFd(), -1);
  ConShutdown();
  EXPECT_EQ(pty.Received(100), "");
  EXPECT_TRUE(SameModes(before, pty.SlaveModes()));
}

TEST_F(ConsoleMirror, DetachAfterDrawingRestoresModesWithoutWriting) {
  SysopPty pty;
  const termios before = pty.SlaveModes();
  ConInitForTest(pty.Slave());
  ConRefresh();
  pty.Received();
  ConDetachTerminal();
  ConWriteLn("more");
  ConRefresh();
  ConShutdown();
  EXPECT_EQ(pty.Received(100), "");
  EXPECT_TRUE(SameModes(before, pty.SlaveModes()));
}

TEST_F(ConsoleMirror, DetachLeavesModesTheSerialLayerSet) {
  SysopPty pty;
  ConInitForTest(pty.Slave());
  ConRefresh();
  pty.Received();
  termios line = pty.SlaveModes();  // the line's own raw mode, set after the mirror's
  cfmakeraw(&line);
  line.c_cc[VMIN] = 0;
  line.c_cc[VTIME] = 3;
  ASSERT_EQ(tcsetattr(pty.Slave(), TCSANOW, &line), 0);
  ConDetachTerminal();
  EXPECT_TRUE(SameModes(line, pty.SlaveModes()));
  EXPECT_EQ(pty.Received(100), "");
}

TEST_F(ConsoleMirror, TerminalThatCannotPlaceTheCursorGetsOnlyThePlainRowsAtTheEnd) {
  setenv("TERM", "dumb", 1);
  SysopPty pty;
  const termios before = pty.SlaveModes();
  ConInitForTest(pty.Slave());
  ConWriteLn("last words");
  ConRefresh();
  EXPECT_FALSE(ConKeyPressed());
  EXPECT_EQ(ConKeyboardFd(), -1);
  EXPECT_EQ(ConReadLine(), "");  // no keys can be read from it
  EXPECT_EQ(pty.Received(100), "");
  EXPECT_EQ(ConSysopTerminalMissing(),
            "Local mode needs the sysop's terminal: TERM=dumb cannot place the cursor");
  ConShutdown();
  EXPECT_EQ(pty.Received(), "last words\r\n");
  EXPECT_TRUE(SameModes(before, pty.SlaveModes()));
}

TEST_F(ConsoleMirror, UndescribedTerminalTypeIsDrawnAsXterm) {
  for (const char* term : {"pc3", "no-such-terminal-type", ""}) {
    setenv("TERM", term, 1);
    SysopPty pty;
    ConInitForTest(pty.Slave());
    ConSetForeground(14);
    WriteAt(3, 2, "drawn", 14, 1);
    ConRefresh();
    VTermScreenReader vt;
    vt.Feed(pty.Received());
    EXPECT_EQ(vt.RowText(2), "  drawn") << term;
    EXPECT_EQ(vt.At(3, 2).Fg, 14) << term;
    EXPECT_EQ(vt.At(3, 2).Bg, 1) << term;
    EXPECT_GE(ConKeyboardFd(), 0) << term;
    EXPECT_EQ(ConSysopTerminalMissing(), "") << term;
    ConResetForTest();
  }
}

TEST_F(ConsoleMirror, NoTerminalAtAllIsMissingForALocalSession) {
  ConInitForTest(-1);
  EXPECT_EQ(ConSysopTerminalMissing(), "Local mode needs the sysop's terminal: this door has none");
  // Unit tests type through the key queue instead.
  ConResetForTest();
  EXPECT_EQ(ConSysopTerminalMissing(), "");
}

TEST_F(ConsoleMirror, EmergencyRestorePutsTheModesBack) {
  SysopPty pty;
  const termios before = pty.SlaveModes();
  ConEmergencyRestore();  // nothing to restore yet: harmless
  ConInitForTest(pty.Slave());
  ConRefresh();
  pty.Received();
  EXPECT_FALSE(SameModes(before, pty.SlaveModes()));
  ConEmergencyRestore();
  EXPECT_TRUE(SameModes(before, pty.SlaveModes()));
  const std::string reset = pty.Received();
  EXPECT_NE(reset.find("\x1b[?1049l"), std::string::npos) << reset;  // out of the alternate screen
  EXPECT_NE(reset.find("\x1b[?25h"), std::string::npos) << reset;    // cursor visible
}

}  // namespace
