// The local screen as text video memory: window, cursor, attribute byte,
// control characters, wrap and scroll, WriteAt, and the headless echo.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include <portico/platform/console/console.h>
#include <portico/platform/console/console_internal.h>

using namespace portico;

namespace {

// Screen row y (1-25) as text, code 0 shown as a blank, trailing blanks cut.
std::string Row(int y) {
  std::string out;
  for (int x = 1; x <= kScreenColumns; ++x) {
    const uint8_t ch = ConCellAt(x, y).Ch;
    out += static_cast<char>(ch == 0 ? ' ' : ch);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Fills every row with its own label so that moves can be seen.
void LabelRows() {
  for (int y = 1; y <= kScreenRows; ++y) WriteAt(1, y, "row" + std::to_string(y), 7, 0);
}

class ConsoleScreen : public ::testing::Test {
 protected:
  void SetUp() override { ConResetForTest(); }
  void TearDown() override { ConResetForTest(); }
};

TEST_F(ConsoleScreen, StartsBlankWithFullWindowAttribute7AndCursorTopLeft) {
  EXPECT_EQ(ConWindowLeft(), 1);
  EXPECT_EQ(ConWindowTop(), 1);
  EXPECT_EQ(ConWindowRight(), 80);
  EXPECT_EQ(ConWindowBottom(), 25);
  EXPECT_EQ(ConTextAttr(), 7);
  EXPECT_EQ(ConWhereX(), 1);
  EXPECT_EQ(ConWhereY(), 1);
  for (int y = 1; y <= kScreenRows; ++y) EXPECT_EQ(Row(y), "") << "row " << y;
}

struct WriteCase {
  const char* Name;
  std::string Text;
  std::vector<std::string> Rows;  // rows 1.. as expected
  int X, Y;                       // cursor afterwards
};

TEST_F(ConsoleScreen, WriteCarriesOutControlCharactersAndWraps) {
  const std::string eighty(80, 'x');
  const WriteCase cases[] = {
      {"plain", "abc", {"abc"}, 4, 1},
      {"CR to the left edge", "abc\rX", {"Xbc"}, 2, 1},
      {"LF one row down, same column", "ab\nc", {"ab", "  c"}, 4, 2},
      {"BS one column left, nothing erased", "abc\b\bX", {"aXc"}, 3, 1},
      {"BS stops at the left edge", "\b\bX", {"X"}, 2, 1},
      {"BEL shows nothing", "a\ab", {"ab"}, 3, 1},
      {"other controls are glyphs", std::string("\x01\t\x1b\0z", 5), {std::string("\x01\t\x1b z")}, 6, 1},
      {"the last column wraps at once", eighty, {eighty, ""}, 1, 2},
      {"past the right edge on the next row", eighty + "y", {eighty, "y"}, 2, 2},
      {"line end of ConWriteLn is CR LF", "ab\r\ncd", {"ab", "cd"}, 3, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ConResetForTest();
    ConWrite(c.Text);
    for (size_t i = 0; i < c.Rows.size(); ++i) EXPECT_EQ(Row(static_cast<int>(i) + 1), c.Rows[i]) << "row " << i + 1;
    EXPECT_EQ(ConWhereX(), c.X);
    EXPECT_EQ(ConWhereY(), c.Y);
  }
}

TEST_F(ConsoleScreen, WriteLnEndsTheLine) {
  ConWrite("   ");
  ConWriteLn("abc");
  ConWriteLn();
  ConWrite("d");
  EXPECT_EQ(Row(1), "   abc");
  EXPECT_EQ(Row(2), "");
  EXPECT_EQ(Row(3), "d");
  EXPECT_EQ(ConWhereX(), 2);
  EXPECT_EQ(ConWhereY(), 3);
}

TEST_F(ConsoleScreen, WrittenCellsCarryTheTextAttribute) {
  ConSetTextAttr(0x1E);
  ConWrite("A");
  ConSetForeground(12);
  ConWrite("B");
  EXPECT_EQ(ConCellAt(1, 1).Ch, 'A');
  EXPECT_EQ(ConCellAt(1, 1).Attr, 0x1E);
  EXPECT_EQ(ConCellAt(2, 1).Attr, 0x1C);
  EXPECT_EQ(ConCellAt(3, 1).Attr, 7);  // untouched
}

TEST_F(ConsoleScreen, ForegroundAndBackgroundSetTheirBitsOfTheAttribute) {
  struct Case {
    uint8_t Start;
    int Foreground;  // -1: not set
    int Background;  // -1: not set
    uint8_t Expected;
  };
  const Case cases[] = {
      {0x07, 14, -1, 0x0E},  {0x17, 0, -1, 0x10},   {0x9F, 3, -1, 0x13},  // 0-15 clear the blink bit
      {0x17, 20, -1, 0x94},  {0x70, 31, -1, 0xFF},  {0x00, 16, -1, 0x80}, // 16-31 blink
      {0x8E, -1, 9, 0x9E},   {0x1F, -1, 0, 0x0F},   {0x0C, -1, 15, 0x7C}, // background mod 8, blink kept
      {0x07, 14, 4, 0x4E},
  };
  for (const auto& c : cases) {
    ConSetTextAttr(c.Start);
    if (c.Foreground >= 0) ConSetForeground(c.Foreground);
    if (c.Background >= 0) ConSetBackground(c.Background);
    EXPECT_EQ(ConTextAttr(), c.Expected) << "start " << int(c.Start) << " fg " << c.Foreground << " bg "
                                         << c.Background;
  }
}

TEST_F(ConsoleScreen, WindowPositionsAreRelativeAndWritingStaysInside) {
  LabelRows();
  ConSetWindow(11, 6, 20, 10);
  EXPECT_EQ(ConWhereX(), 1);
  EXPECT_EQ(ConWhereY(), 1);
  ConWrite("0123456789AB");  // ten columns wide: wraps to column 11 of the next row
  EXPECT_EQ(Row(6), "row6      0123456789");
  EXPECT_EQ(Row(7), "row7      AB");
  EXPECT_EQ(ConWhereX(), 3);
  EXPECT_EQ(ConWhereY(), 2);
  ConGotoXY(10, 5);
  EXPECT_EQ(ConWhereX(), 10);
  EXPECT_EQ(ConWhereY(), 5);
  ConWrite("\r");
  EXPECT_EQ(ConWhereX(), 1);
  ConWrite("\b");
  EXPECT_EQ(ConWhereX(), 1);  // the window's left edge, not the screen's
}

TEST_F(ConsoleScreen, GotoOutsideTheWindowIsIgnored) {
  ConSetWindow(11, 6, 20, 10);
  ConGotoXY(3, 2);
  const int outside[][2] = {{0, 1}, {1, 0}, {11, 1}, {1, 6}, {-1, 3}, {10, 6}, {81, 1}};
  for (const auto& p : outside) {
    ConGotoXY(p[0], p[1]);
    EXPECT_EQ(ConWhereX(), 3) << p[0] << "," << p[1];
    EXPECT_EQ(ConWhereY(), 2) << p[0] << "," << p[1];
  }
}

TEST_F(ConsoleScreen, InvalidWindowsAreIgnored) {
  ConSetWindow(1, 1, 80, 24);
  ConGotoXY(5, 7);
  const int invalid[][4] = {{0, 1, 80, 24}, {1, 0, 80, 24}, {1, 1, 81, 24}, {1, 1, 80, 26},
                            {5, 1, 4, 24},  {1, 5, 80, 4},  {-3, 1, 10, 2}, {1, 1, 0, 0}};
  for (const auto& w : invalid) {
    ConSetWindow(w[0], w[1], w[2], w[3]);
    EXPECT_EQ(ConWindowLeft(), 1);
    EXPECT_EQ(ConWindowTop(), 1);
    EXPECT_EQ(ConWindowRight(), 80);
    EXPECT_EQ(ConWindowBottom(), 24);
    EXPECT_EQ(ConWhereX(), 5);
    EXPECT_EQ(ConWhereY(), 7);
  }
  ConSetWindow(5, 5, 5, 5);  // one cell is a window
  EXPECT_EQ(ConWindowLeft(), 5);
  EXPECT_EQ(ConWindowBottom(), 5);
}

TEST_F(ConsoleScreen, LineFeedOnTheBottomRowScrollsOnlyTheWindow) {
  LabelRows();
  ConSetWindow(1, 1, 80, 24);
  ConSetTextAttr(0x1F);
  ConGotoXY(3, 24);
  ConWrite("\n");
  EXPECT_EQ(Row(1), "row2");
  EXPECT_EQ(Row(23), "row24");
  EXPECT_EQ(Row(24), "");
  EXPECT_EQ(ConCellAt(1, 24).Ch, ' ');
  EXPECT_EQ(ConCellAt(1, 24).Attr, 0x1F);  // the new line is blank in the text attribute
  EXPECT_EQ(ConCellAt(80, 24).Attr, 0x1F);
  EXPECT_EQ(Row(25), "row25");  // the status row stays
  EXPECT_EQ(ConWhereX(), 3);
  EXPECT_EQ(ConWhereY(), 24);
}

TEST_F(ConsoleScreen, WritingTheWindowsLastCellScrolls) {
  LabelRows();
  ConSetWindow(1, 1, 80, 24);
  ConGotoXY(1, 24);
  ConWrite(std::string(80, '#'));
  EXPECT_EQ(Row(23), std::string(80, '#'));
  EXPECT_EQ(Row(24), "");
  EXPECT_EQ(Row(1), "row2");
  EXPECT_EQ(ConWhereX(), 1);
  EXPECT_EQ(ConWhereY(), 24);
}

TEST_F(ConsoleScreen, NarrowWindowScrollsOnlyItsColumns) {
  for (int y = 1; y <= 5; ++y) WriteAt(1, y, std::string(12, static_cast<char>('a' + y - 1)), 7, 0);
  ConSetWindow(3, 2, 6, 4);
  ConGotoXY(1, 3);
  ConWriteLn("XY");
  EXPECT_EQ(Row(1), "aaaaaaaaaaaa");
  EXPECT_EQ(Row(2), "bbccccbbbbbb");
  EXPECT_EQ(Row(3), "ccXYddcccccc");
  EXPECT_EQ(Row(4), "dd    dddddd");
  EXPECT_EQ(Row(5), "eeeeeeeeeeee");
}

TEST_F(ConsoleScreen, ClearScreenFillsTheWindowAndHomesTheCursor) {
  LabelRows();
  ConSetWindow(1, 2, 80, 3);
  ConSetTextAttr(0x4E);
  ConGotoXY(4, 2);
  ConClearScreen();
  EXPECT_EQ(Row(1), "row1");
  EXPECT_EQ(Row(2), "");
  EXPECT_EQ(Row(3), "");
  EXPECT_EQ(Row(4), "row4");
  EXPECT_EQ(ConCellAt(80, 3).Ch, ' ');
  EXPECT_EQ(ConCellAt(80, 3).Attr, 0x4E);
  EXPECT_EQ(ConCellAt(1, 4).Attr, 7);
  EXPECT_EQ(ConWhereX(), 1);
  EXPECT_EQ(ConWhereY(), 1);
}

TEST_F(ConsoleScreen, ClearEolBlanksToTheWindowsRightEdgeAndKeepsTheCursor) {
  WriteAt(1, 3, std::string(80, 'z'), 7, 0);
  ConSetWindow(1, 1, 70, 25);
  ConSetTextAttr(0x20);
  ConGotoXY(5, 3);
  ConClearEol();
  EXPECT_EQ(Row(3), "zzzz" + std::string(66, ' ') + std::string(10, 'z'));
  EXPECT_EQ(ConCellAt(5, 3).Attr, 0x20);
  EXPECT_EQ(ConCellAt(70, 3).Attr, 0x20);
  EXPECT_EQ(ConCellAt(4, 3).Attr, 7);
  EXPECT_EQ(ConWhereX(), 5);
  EXPECT_EQ(ConWhereY(), 3);
}

TEST_F(ConsoleScreen, WriteAtIgnoresWindowCursorAndAttribute) {
  ConSetWindow(1, 1, 80, 24);
  ConSetTextAttr(0x1F);
  ConGotoXY(7, 8);
  WriteAt(70, 25, "status", 14, 1);
  EXPECT_EQ(Row(25), std::string(69, ' ') + "status");
  EXPECT_EQ(ConCellAt(70, 25).Attr, 0x1E);
  EXPECT_EQ(ConWhereX(), 7);
  EXPECT_EQ(ConWhereY(), 8);
  EXPECT_EQ(ConTextAttr(), 0x1F);
}

TEST_F(ConsoleScreen, WriteAtRunsIntoTheNextRowAndDropsWhatPassesTheLastCell) {
  WriteAt(78, 3, "ABCDE", 15, 4);
  EXPECT_EQ(Row(3), std::string(77, ' ') + "ABC");
  EXPECT_EQ(Row(4), "DE");
  EXPECT_EQ(ConCellAt(2, 4).Attr, 0x4F);
  WriteAt(79, 25, "XYZ", 7, 0);
  EXPECT_EQ(Row(25), std::string(78, ' ') + "XY");
  EXPECT_EQ(Row(1), "");  // nothing wraps round to the top
  WriteAt(5, 5, "", 7, 0);
  EXPECT_EQ(Row(5), "");
  WriteAt(1, 6, "w", 15, 15);  // the attribute is the low 8 bits of Bg*16+Fg
  EXPECT_EQ(ConCellAt(1, 6).Attr, 0xFF);
}

TEST_F(ConsoleScreen, ScrollWindowUpAndDownFillWithCodeZeroAttributeZero) {
  LabelRows();
  ConSetWindow(1, 3, 80, 6);
  ConGotoXY(2, 2);
  ConScrollWindowUp();
  EXPECT_EQ(Row(2), "row2");
  EXPECT_EQ(Row(3), "row4");
  EXPECT_EQ(Row(5), "row6");
  EXPECT_EQ(ConCellAt(1, 6).Ch, 0);
  EXPECT_EQ(ConCellAt(1, 6).Attr, 0);
  EXPECT_EQ(Row(7), "row7");
  EXPECT_EQ(ConWhereX(), 2);  // the cursor stays
  EXPECT_EQ(ConWhereY(), 2);
  ConScrollWindowDown();
  EXPECT_EQ(ConCellAt(1, 3).Ch, 0);
  EXPECT_EQ(ConCellAt(80, 3).Attr, 0);
  EXPECT_EQ(Row(4), "row4");
  EXPECT_EQ(Row(6), "row6");
  EXPECT_EQ(Row(7), "row7");
}

TEST_F(ConsoleScreen, ReadRowGivesTheCellsOfAScreenRow) {
  ConSetTextAttr(0x5A);
  ConGotoXY(79, 2);
  ConWrite("pq");
  ConCell row[kScreenColumns];
  ConReadRow(2, row);
  EXPECT_EQ(row[78].Ch, 'p');
  EXPECT_EQ(row[78].Attr, 0x5A);
  EXPECT_EQ(row[79].Ch, 'q');
  EXPECT_EQ(row[0].Ch, ' ');
  EXPECT_EQ(row[0].Attr, 7);
  EXPECT_EQ(ConCellAt(0, 1).Ch, 0);  // outside the screen
  EXPECT_EQ(ConCellAt(81, 1).Attr, 0);
}

// countdown2's status thread writes row 25 while the main thread writes the
// window: neither may lose or tear the other's cells.
TEST_F(ConsoleScreen, StatusThreadWritesAtWhileMainThreadWrites) {
  ConSetWindow(1, 1, 80, 24);
  std::thread status([] {
    for (int i = 0; i < 2000; ++i) WriteAt(1, 25, i % 2 ? "status-odd " : "status-even", 14, 1);
  });
  for (int i = 0; i < 2000; ++i) ConWriteLn("main line " + std::to_string(i));
  status.join();
  EXPECT_EQ(Row(23), "main line 1999");
  EXPECT_EQ(Row(25), "status-odd");
  EXPECT_EQ(ConCellAt(1, 25).Attr, 0x1E);
  EXPECT_EQ(ConWhereY(), 24);
}

// Headless echo: standard error replaced by a pipe (or a socket) for the test.
class HeadlessEcho : public ConsoleScreen {
 protected:
  void SetUp() override {
    ConsoleScreen::SetUp();
    savedStderr_ = dup(STDERR_FILENO);
  }
  void TearDown() override {
    dup2(savedStderr_, STDERR_FILENO);
    close(savedStderr_);
    if (readFd_ >= 0) close(readFd_);
    ConsoleScreen::TearDown();
  }
  void StderrTo(int writeFd, int readFd) {
    dup2(writeFd, STDERR_FILENO);
    close(writeFd);
    readFd_ = readFd;
  }
  std::string Echoed() {
    dup2(savedStderr_, STDERR_FILENO);  // our copy is the last writer
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(readFd_, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
  }
  int savedStderr_ = -1;
  int readFd_ = -1;
};

TEST_F(HeadlessEcho, LinesGoToStderrUntilTheDoorTurnsTheEchoOff) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  StderrTo(p[1], p[0]);
  ConInit(ConsoleMode::Headless);
  ConSetEchoToStderr(true);
  ConClearScreen();
  ConWriteLn("         Quellmark 1.0");
  ConWriteLn();
  ConWrite("ab\bc\x07 ");
  ConWriteLn("\x82t\x01");  // code page 437 reaches stderr as UTF-8
  ConWrite("half");
  ConSetEchoToStderr(false);  // the unfinished line is written then
  ConWriteLn("not echoed");
  EXPECT_EQ(Echoed(), "         Quellmark 1.0\n\nac \xC3\xA9t\xE2\x98\xBA\nhalf\n");
  EXPECT_EQ(Row(1), "         Quellmark 1.0");  // the screen has it all the same
}

TEST_F(HeadlessEcho, ShutdownWritesTheUnfinishedLine) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  StderrTo(p[1], p[0]);
  ConInit(ConsoleMode::Headless);
  ConSetEchoToStderr(true);
  ConWriteLn("Fatal:");
  ConWrite("no line");
  ConShutdown();
  ConShutdown();
  ConWriteLn("after the end");
  EXPECT_EQ(Echoed(), "Fatal:\nno line\n");
}

TEST_F(HeadlessEcho, NoEchoWhenStderrIsASocket) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  StderrTo(sv[1], sv[0]);
  ConInit(ConsoleMode::Headless);
  ConSetEchoToStderr(true);
  ConWriteLn("for the caller's eyes only?");
  ConShutdown();
  EXPECT_EQ(Echoed(), "");
}

TEST_F(HeadlessEcho, NoEchoWhenStderrIsTheFileOfStdout) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  const int savedStdout = dup(STDOUT_FILENO);
  dup2(p[1], STDOUT_FILENO);
  StderrTo(p[1], p[0]);
  ConInit(ConsoleMode::Headless);
  dup2(savedStdout, STDOUT_FILENO);
  close(savedStdout);
  ConSetEchoToStderr(true);
  ConWriteLn("for the caller's eyes only?");
  ConShutdown();
  EXPECT_EQ(Echoed(), "");
}

}  // namespace
