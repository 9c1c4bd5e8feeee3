// Full-screen blocks in-process, both flavours: the bytes a box sends and the
// cells it leaves on the local screen, ANSI and plain; a saved region put back
// on an independent emulator's screen and on the local one; the "more" prompt's
// keys; the viewer's pages; the caller's screen rows.
#include <array>
#include <string>
#include <vector>

#include <portico/door/output/screen.h>
#include <portico/door/output/screen_internal.h>

#include "support/kit_fixture.h"
#include "support/scratch_dir.h"
#include "support/vterm_screen.h"

namespace {

// Each test gets a fresh caller session from the base class, so bytes, colours and settings left
// by one test don't reach the next. Within a test they do carry over, which is why loops set or
// drain what they depend on.
class ScreenBlocks : public CallerSessionTest {
 protected:
  void SetUp() override {
    CallerSessionTest::SetUp();
    // The base class must set the session up first; the window and line count are then laid over
    // it. With a count of 1, a 24-row screen has 23 lines left before the prompt.
    ConSetWindow(1, 1, 80, 24);  // as DoorOpen leaves it
    DoorState.LineCount = 1;
  }
  ScratchDir dir_;
};

using Screen = std::array<std::array<ConCell, kScreenColumns>, kScreenRows>;

// Copies every local cell, character and attribute, so a test can compare after later writes. The
// console counts from 1 and the array from 0, row first: column 5, row 24 is s[23][4].
Screen LocalScreen() {
  Screen s;
  for (int y = 1; y <= kScreenRows; ++y)
    for (int x = 1; x <= kScreenColumns; ++x) s[y - 1][x - 1] = ConCellAt(x, y);
  return s;
}

// Returns a std::string so that several sequences can be joined with + in an expected value.
std::string Esc(std::string_view rest) { return "\x1b" + std::string(rest); }

// ---- Boxes ----

struct BoxCase {
  const char* Name;
  uint8_t X, Y, W, H;
  BoxStyle Style;
  std::string Title;
  // The exact bytes in code page 437, cursor moves included; empty when the box must send nothing.
  std::string Received;
};

// Each row goes out behind its own cursor move, and a last move puts the cursor just inside the
// top left corner: a box at column 3, row 2 ends with ESC [3;4H. A title needs two corners, a line
// piece on each side and two blanks, so at most width - 6 characters show: "Bu" in a box 8 wide,
// nothing in one 5 wide. When the spare line is odd the extra piece goes to the right, as with
// "?[2J?", which has one piece before it and two after.
TEST_P(ScreenBlocks, BoxBytesToTheCaller) {
  const BoxCase cases[] = {
      {"smallest single", 1, 1, 2, 2, BoxStyle::Single, "",
       Esc("[1;1H\xda\xbf") + Esc("[2;1H\xc0\xd9") + Esc("[2;2H")},
      {"double with inside", 3, 2, 4, 3, BoxStyle::Double, "",
       Esc("[2;3H\xc9\xcd\xcd\xbb") + Esc("[3;3H\xba  \xba") + Esc("[4;3H\xc8\xcd\xcd\xbc") + Esc("[3;4H")},
      // UTF-8 title made code page 437, centred between blanks.
      {"title centred", 1, 1, 12, 2, BoxStyle::Single, "H\xc3\xa9",
       Esc("[1;1H\xda\xc4\xc4\xc4 H\x82 \xc4\xc4\xc4\xbf") + Esc("[2;1H\xc0") + std::string(10, '\xc4') + "\xd9" +
           Esc("[2;2H")},
      {"title cut to fit", 1, 1, 8, 2, BoxStyle::Single, "Bulletins",
       Esc("[1;1H\xda\xc4 Bu \xc4\xbf") + Esc("[2;1H\xc0") + std::string(6, '\xc4') + "\xd9" + Esc("[2;2H")},
      {"title without room", 1, 1, 5, 2, BoxStyle::Single, "X",
       Esc("[1;1H\xda\xc4\xc4\xc4\xbf") + Esc("[2;1H\xc0\xc4\xc4\xc4\xd9") + Esc("[2;2H")},
      // An escape sequence or a character code page 437 lacks never goes out as it is.
      {"hostile title", 1, 1, 12, 2, BoxStyle::Single, "\x1b[2J\xe6\x97\xa5",
       Esc("[1;1H\xda\xc4 ?[2J? \xc4\xc4\xbf") + Esc("[2;1H\xc0") + std::string(10, '\xc4') + "\xd9" + Esc("[2;2H")},
      // Cut at the screen's edges; the bottom right cell is never written.
      {"clipped at the corner", 78, 23, 5, 4, BoxStyle::Single, "",
       Esc("[23;78H\xda\xc4\xc4") + Esc("[24;78H\xb3 ") + Esc("[24;79H")},
      {"too narrow", 5, 5, 1, 5, BoxStyle::Single, "T", ""},
      {"too low", 5, 5, 5, 1, BoxStyle::Single, "T", ""},
      {"column 0", 0, 5, 5, 5, BoxStyle::Single, "", ""},
      {"off the right", 81, 5, 5, 5, BoxStyle::Single, "", ""},
      {"off the bottom", 5, 25, 5, 5, BoxStyle::Single, "", ""},
  };
  // The boxes share one session. CallerReceived hands over only what came since the last call, so
  // each comparison sees one box.
  for (const BoxCase& c : cases) {
    DoorDrawBox(c.X, c.Y, c.W, c.H, c.Style, c.Title);
    EXPECT_EQ(KitTest::CallerReceived(), c.Received) << c.Name;
  }
}

// Sends one box to the local console and, through the caller's bytes, to a separate emulator, so a
// wrong sequence shows up even where the local cells are right.
TEST_P(ScreenBlocks, BoxOnBothScreens) {
  VTermScreenReader caller;
  DoorSetColors(14, 1);
  DoorDrawBox(1, 1, 80, 24, BoxStyle::Double, "Menu");
  caller.FeedCp437(KitTest::CallerReceived());
  // 80 columns less two corners and the 6 of " Menu " leave 72, so 36 line pieces stand on each
  // side.
  const std::string top = "\xc9" + std::string(36, '\xcd') + " Menu " + std::string(36, '\xcd') + "\xbb";
  EXPECT_EQ(KitTest::ScreenRow(1), top);
  EXPECT_EQ(KitTest::ScreenRow(12), "\xba" + std::string(78, ' ') + "\xba");
  // Corner plus 78 pieces is 79 columns. A character in column 80 of the bottom row could make a
  // terminal scroll and push the top border off.
  EXPECT_EQ(KitTest::ScreenRow(24), "\xc8" + std::string(78, '\xcd')) << "the last cell is left alone";
  // The emulator's text is UTF-8, where a line piece takes three bytes, so the row is built by
  // appending strings; std::string(36, c) repeats a single byte only.
  EXPECT_EQ(caller.RowText(1), "╔" + [] {
    std::string s;
    for (int i = 0; i < 36; ++i) s += "═";
    return s;
  }() + " Menu " + [] {
    std::string s;
    for (int i = 0; i < 36; ++i) s += "═";
    return s;
  }() + "╗");
  EXPECT_EQ(caller.RowText(12), "║" + std::string(78, ' ') + "║");
  for (int y : {1, 12, 24}) {
    // The attribute holds the background in the high four bits and the foreground in the low four:
    // 1 * 16 + 14 is 0x1E.
    EXPECT_EQ(ConCellAt(1, y).Attr, 0x1E) << "row " << y << ": yellow on blue";
    EXPECT_EQ(caller.At(1, y).Fg, 14);
    EXPECT_EQ(caller.At(1, y).Bg, 1);
  }
  EXPECT_EQ(ConWhereX(), 2);
  EXPECT_EQ(ConWhereY(), 2);
  EXPECT_EQ(caller.CursorX(), 2);
  EXPECT_EQ(caller.CursorY(), 2);
}

// Without ANSI the position and size play no part. The underline is as long as the title in code
// page 437, not in UTF-8 bytes: the accented title has five bytes but gets four signs. The style
// picks "-" or "=", and no title means no output.
TEST_P(ScreenBlocks, BoxForAPlainCallerIsItsTitleUnderlined) {
  DoorState.AnsiOn = false;
  DoorDrawBox(1, 1, 20, 5, BoxStyle::Single, "Bulletins");
  DoorDrawBox(1, 1, 20, 5, BoxStyle::Double, "Caf\xc3\xa9");
  DoorDrawBox(1, 1, 20, 5, BoxStyle::Single);
  EXPECT_EQ(KitTest::CallerReceived(), "Bulletins\r\n---------\r\nCaf\x82\r\n====\r\n");
}

// ---- Regions ----

// A screen with text in several colours to save parts of.
void PaintScreen() {
  // Letters shift by one from row to row and the colours change with the row, so a cell put back
  // on the wrong row or in the wrong colour differs from what stood there. Row 23 stops at column
  // 79, which leaves one blank cell beside the text.
  for (int y = 1; y <= 23; ++y) {
    DoorSetColors(static_cast<uint8_t>(1 + y % 15), static_cast<uint8_t>(y % 8));
    DoorGotoXY(1, static_cast<uint8_t>(y));
    std::string row;
    for (int x = 1; x <= 80; ++x) row += static_cast<char>('A' + (x + y) % 26);
    DoorWrite(row.substr(0, y == 23 ? 79 : 80));
  }
  DoorSetColors(7, 0);
  DoorGotoXY(5, 24);
  DoorWrite("prompt> ");
}

// The regions are one inside the screen, the whole screen, one running over the bottom right
// corner and one of full width only two rows high.
TEST_P(ScreenBlocks, RestoredRegionPutsBothScreensBack) {
  struct {
    uint8_t X, Y, W, H;
  } regions[] = {{20, 8, 40, 7}, {1, 1, 80, 24}, {70, 20, 30, 30}, {1, 10, 80, 2}};
  for (const auto& r : regions) {
    // The local screen is cleared and the emulator is new, so both start blank for each region and
    // nothing from the region before can hide a fault.
    ConClearScreen();
    VTermScreenReader caller(24, 80);
    PaintScreen();
    caller.FeedCp437(KitTest::CallerReceived());
    const Screen localBefore = LocalScreen();
    const std::string callerBefore = caller.ScreenText();

    const ScreenRegion saved = DoorSaveRegion(r.X, r.Y, r.W, r.H);
    DoorSetColors(15, 4);
    DoorDrawBox(r.X, r.Y, r.W, r.H, BoxStyle::Double, "Pop-up");
    DoorWrite("over");
    caller.FeedCp437(KitTest::CallerReceived());
    // Without this check a pop-up that drew nothing would let the comparisons after the restore
    // pass.
    ASSERT_NE(caller.ScreenText(), callerBefore) << "the box changed the screen";
    // Taken after the pop-up, not at the save: the restore must keep the cursor and colours the
    // door has when it calls. For the first region the box leaves the cursor at 21,9 and "over"
    // moves it to 25,9.
    const int x = ConWhereX(), y = ConWhereY();
    const uint8_t attr = ConTextAttr();

    DoorRestoreRegion(saved);
    caller.FeedCp437(KitTest::CallerReceived());
    const std::string where = std::to_string(r.X) + "," + std::to_string(r.Y);
    EXPECT_EQ(caller.ScreenText(), callerBefore) << where;
    // All 24 rows are compared, not just the region, so a restore that writes outside its
    // rectangle fails too.
    for (int row = 1; row <= 24; ++row) {
      for (int column = 1; column <= 80; ++column) {
        ASSERT_EQ(ConCellAt(column, row).Ch, localBefore[row - 1][column - 1].Ch) << where << " " << column << "," << row;
        ASSERT_EQ(ConCellAt(column, row).Attr, localBefore[row - 1][column - 1].Attr) << where << " " << column << "," << row;
        const VTermCellView cell = caller.At(column, row);
        const uint8_t localAttr = localBefore[row - 1][column - 1].Attr;
        // Colours on the caller's side are compared only under visible characters; for blanks the
        // text comparison has to do. The background is masked to three bits because the
        // attribute's top bit is not part of the colour compared here.
        if (localBefore[row - 1][column - 1].Ch > ' ') {
          ASSERT_EQ(cell.Fg, localAttr & 0x0F) << where << " caller's colour at " << column << "," << row;
          ASSERT_EQ(cell.Bg, (localAttr >> 4) & 7) << where << " caller's background at " << column << "," << row;
        }
      }
    }
    EXPECT_EQ(ConWhereX(), x);
    EXPECT_EQ(ConWhereY(), y);
    EXPECT_EQ(caller.CursorX(), x);
    EXPECT_EQ(caller.CursorY(), y);
    EXPECT_EQ(ConTextAttr(), attr) << "the colours are back";
    // The restore sends colour codes of its own, and the local attribute can't tell whether the
    // caller's terminal was set back. A character written now does: it must be 15 on 4.
    DoorWrite("x");
    caller.FeedCp437(KitTest::CallerReceived());
    EXPECT_EQ(caller.At(x, y).Fg, 15) << "the caller writes on in the door's colour";
    EXPECT_EQ(caller.At(x, y).Bg, 4) << "the caller writes on in the door's colour";
  }
}

// One saved region serves all three restores, since restoring does not use it up. Each restore
// also brings the row back to "Hello, world" for the next step.
TEST_P(ScreenBlocks, RestoreSendsOnlyWhatChanged) {
  ConClearScreen();
  DoorSetColors(7, 0);
  DoorGotoXY(1, 5);
  DoorWrite("Hello, world");
  DoorGotoXY(1, 1);
  // Read only to throw away the bytes sent so far, so the next comparison holds the restore's
  // output alone.
  KitTest::CallerReceived();
  const ScreenRegion saved = DoorSaveRegion(1, 5, 20, 1);
  EXPECT_EQ(saved.Width(), 20);
  DoorRestoreRegion(saved);
  EXPECT_EQ(KitTest::CallerReceived(), "") << "nothing changed, nothing sent";

  // One cell changed: one move, its colour, the cell, then colour and cursor back.
  DoorGotoXY(8, 5);
  DoorWrite("W");
  DoorGotoXY(1, 1);
  KitTest::CallerReceived();
  DoorRestoreRegion(saved);
  EXPECT_EQ(KitTest::CallerReceived(), Esc("[5;8H") + Esc("[0;37;40mw") + Esc("[0;37;40m") + Esc("[1;1H"));

  // Two changes a few cells apart go out as one run rather than two moves.
  DoorGotoXY(1, 5);
  DoorWrite("J");
  DoorGotoXY(5, 5);
  DoorWrite("O");
  DoorGotoXY(1, 1);
  KitTest::CallerReceived();
  DoorRestoreRegion(saved);
  // Columns 1 and 5 differ. Resending the three unchanged cells between them costs 3 bytes, while
  // a second move, ESC [5;5H, would cost 6.
  EXPECT_EQ(KitTest::CallerReceived(), Esc("[5;1H") + Esc("[0;37;40mHello") + Esc("[0;37;40m") + Esc("[1;1H"));
}

TEST_P(ScreenBlocks, RegionsCutToTheScreenAndPlainCallers) {
  const ScreenRegion corner = DoorSaveRegion(70, 20, 30, 30);
  // Columns 70 to 80 make 11 and rows 20 to 24 make 5, whatever larger size was asked for.
  EXPECT_EQ(corner.Width(), 11);
  EXPECT_EQ(corner.Height(), 5);
  for (const ScreenRegion& empty :
       {DoorSaveRegion(0, 1, 5, 5), DoorSaveRegion(81, 1, 5, 5), DoorSaveRegion(1, 25, 5, 5),
        DoorSaveRegion(1, 1, 0, 5), DoorSaveRegion(1, 1, 5, 0), ScreenRegion()}) {
    EXPECT_TRUE(empty.Empty());
    // Restoring an empty region, a default-made one included, must be harmless and send nothing;
    // the check after the loop covers the saves as well.
    DoorRestoreRegion(empty);
  }
  EXPECT_EQ(KitTest::CallerReceived(), "");

  // A plain caller's screen cannot be redrawn in place: nothing is sent.
  DoorState.AnsiOn = false;
  DoorWrite("some text");
  const ScreenRegion saved = DoorSaveRegion(1, 1, 20, 2);
  DoorWrite("\r\nmore");
  KitTest::CallerReceived();
  DoorRestoreRegion(saved);
  EXPECT_EQ(KitTest::CallerReceived(), "");
}

// ---- The "more" prompt ----

TEST_P(ScreenBlocks, MorePromptAnswers) {
  struct {
    const char* Keys;
    PauseAnswer Answer;
  } cases[] = {
      {"c", PauseAnswer::Continue},
      {"C", PauseAnswer::Continue},
      {"\r", PauseAnswer::Continue},
      {" ", PauseAnswer::Continue},
      {"n", PauseAnswer::Nonstop},
      {"N", PauseAnswer::Nonstop},
      {"q", PauseAnswer::Quit},
      {"Q", PauseAnswer::Quit},
      {"\x1b", PauseAnswer::Quit},  // a lone ESC, once nothing follows it
      // Other keys and a cursor key's sequence (xterm's Up, then VT100's Down) are no answer.
      {"x7\x1b[A\x1bOBn", PauseAnswer::Nonstop},
  };
  for (const auto& c : cases) {
    // The answer is already waiting when the prompt starts, so the prompt must not discard keys
    // typed ahead. In the last case the cursor sequences must be read whole: an ESC taken alone
    // would answer Quit before the "n" is reached.
    KitTest::CallerSends(c.Keys);
    EXPECT_EQ(DoorMorePrompt(), c.Answer) << c.Keys;
    const std::string received = KitTest::CallerReceived();
    EXPECT_NE(received.find("-- More --"), std::string::npos) << received;
    EXPECT_NE(received.find("\r\x1b[K"), std::string::npos) << "the prompt is rubbed out";
    EXPECT_EQ(DoorState.LineCount.Get(), 1);
  }
  EXPECT_FALSE(DoorKeyPressed()) << "every key was used";
}

TEST_P(ScreenBlocks, MorePromptTextAndPlainRubOut) {
  DoorState.MorePrompt = "|14M\xc3\xa1s?";  // UTF-8, pipe codes
  DoorSetColors(3, 0);
  KitTest::CallerReceived();
  KitTest::CallerSends("c");
  EXPECT_EQ(DoorMorePrompt(), PauseAnswer::Continue);
  // The accent becomes the single byte A0. After the rub-out the door's own colour, 3 on 0, is
  // sent again, because the prompt's pipe code had changed it.
  EXPECT_EQ(KitTest::CallerReceived(), Esc("[1;33mM\xa0s?") + "\r" + Esc("[K") + Esc("[0;36m") + Esc("[40m"));
  EXPECT_EQ(ConTextAttr(), 3);

  DoorState.AnsiOn = false;
  KitTest::CallerSends("q");
  EXPECT_EQ(DoorMorePrompt(), PauseAnswer::Quit);
  // With no ANSI there is no erase sequence: the prompt is overwritten with blanks between two
  // carriage returns. Four blanks match the four columns shown, not the UTF-8 bytes or the pipe
  // code.
  EXPECT_EQ(KitTest::CallerReceived(), "M\xa0s?\r    \r");
}

// ---- The viewer ----

std::string NumberedLines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

// The lines the caller got, "line N" of each, in order; "more" for each prompt.
std::vector<std::string> Shown(const std::string& received) {
  std::vector<std::string> out;
  size_t p = 0;
  for (;;) {
    const size_t line = received.find("line ", p);
    const size_t more = received.find("-- More --", p);
    if (line == std::string::npos && more == std::string::npos) break;
    // A text not found gives npos, the largest value, so this comparison also picks the right one
    // when only one of the two is left. A line without CR LF after it is taken to the end of the
    // data, and the next search then ends the loop.
    if (more < line) {
      out.push_back("more");
      p = more + 1;
    } else {
      const size_t end = received.find("\r\n", line);
      out.push_back(received.substr(line, end - line));
      p = end;
    }
  }
  return out;
}

// Each pair is the first and last line of one page, with "more" put between pages. The pair {0,
// -1} adds no lines, so placed last it makes the list end on the prompt, as it does when the
// caller quits there.
std::vector<std::string> Expected(std::initializer_list<std::pair<int, int>> runs) {
  std::vector<std::string> out;
  bool first = true;
  for (auto [from, to] : runs) {
    if (!first) out.push_back("more");
    first = false;
    for (int i = from; i <= to; ++i) out.push_back("line " + std::to_string(i));
  }
  return out;
}

// The last row is kept for the prompt, so the first page holds rows minus line count: 24 - 1 is 23
// and 24 - 11 is 13. A count at or past the last row gives a full page of 23 instead of none or a
// negative number. Later pages are always full.
TEST_P(ScreenBlocks, ViewerPagesByTheCallersRows) {
  const std::string path = dir_.Write("long.txt", NumberedLines(60));
  struct {
    const char* Name;
    uint8_t Rows;
    uint16_t LineCount;
    const char* Keys;
    DoorSendResult Result;
    std::vector<std::string> Shown;
  } cases[] = {
      {"continue to the end", 24, 1, " \r", DoorSendResult::Sent, Expected({{1, 23}, {24, 46}, {47, 60}})},
      {"quit on the second page", 24, 1, "cq", DoorSendResult::Stopped, Expected({{1, 23}, {24, 46}, {0, -1}})},
      {"nonstop after the first", 24, 1, "n", DoorSendResult::Sent, Expected({{1, 23}, {24, 60}})},
      {"ESC quits", 24, 1, "\x1b", DoorSendResult::Stopped, Expected({{1, 23}, {0, -1}})},
      {"30 rows", 30, 1, "cc", DoorSendResult::Sent, Expected({{1, 29}, {30, 58}, {59, 60}})},
      {"rows already used", 24, 11, "n", DoorSendResult::Sent, Expected({{1, 13}, {14, 60}})},
      {"no row left", 24, 24, "n", DoorSendResult::Sent, Expected({{1, 23}, {24, 60}})},
      {"past the last row", 24, 200, "n", DoorSendResult::Sent, Expected({{1, 23}, {24, 60}})},
  };
  for (const auto& c : cases) {
    // Set anew for each case, since viewing and the prompts change the line count.
    DoorState.ScreenRows = c.Rows;
    DoorState.LineCount = c.LineCount;
    DoorState.PagePauseOn = true;
    KitTest::CallerSends(c.Keys);
    EXPECT_EQ(DoorViewFile(dir_ / "long.txt", DoorFileKind::PlainText), c.Result) << c.Name;
    EXPECT_EQ(Shown(KitTest::CallerReceived()), c.Shown) << c.Name;
    EXPECT_TRUE(DoorState.PagePauseOn) << c.Name << ": the door's page pause is back";
    EXPECT_FALSE(DoorKeyPressed()) << c.Name << ": every answer was used";
  }
  (void)path;
}

TEST_P(ScreenBlocks, ViewerCountsWrappedLinesAndReadsAsSendFileDoes) {
  // Two 100-character lines take four rows: the page holds 19 short lines more.
  std::string text = "line 1 " + std::string(93, 'x') + "\nline 2 " + std::string(93, 'y') + "\n";
  for (int i = 3; i <= 30; ++i) text += "line " + std::to_string(i) + "\n";
  dir_.Write("wide.txt", text + "\x1agarbage after the end");
  KitTest::CallerSends("q");
  EXPECT_EQ(DoorViewFile(dir_ / "wide.txt", DoorFileKind::PlainText), DoorSendResult::Stopped);
  const std::string received = KitTest::CallerReceived();
  EXPECT_NE(received.find("line 21\r\n"), std::string::npos);
  EXPECT_EQ(received.find("line 22"), std::string::npos) << received;

  // Pipe codes through the pipe-code writer; the end-of-file mark ends it.
  dir_.Write("pipes.txt", "|12Red\n|07grey\n\x1a|15hidden");
  EXPECT_EQ(DoorViewFile(dir_ / "pipes.txt", DoorFileKind::PipeCodes), DoorSendResult::Sent);
  EXPECT_EQ(KitTest::CallerReceived(), Esc("[1;31mRed\r\n") + Esc("[0;37mgrey\r\n"));

  // A name that isn't there and one that exists but is a folder give different results, and
  // neither sends the caller anything.
  EXPECT_EQ(DoorViewFile(dir_ / "none.txt", DoorFileKind::PlainText), DoorSendResult::Missing);
  dir_.MakeDir("folder");
  EXPECT_EQ(DoorViewFile(dir_ / "folder", DoorFileKind::AnsiArt), DoorSendResult::Unreadable);
  EXPECT_EQ(KitTest::CallerReceived(), "");
}

// 10 to 200 is accepted, both ends included. The pairs 9 and 10, 200 and 201 test each edge from
// both sides; 0 and 255 are the ends of the byte that holds the value.
TEST_P(ScreenBlocks, ScreenRowsOutsideTheRangeCountAs24) {
  for (auto [rows, expected] : std::vector<std::pair<int, int>>{{24, 24}, {10, 10}, {200, 200}, {50, 50},
                                                                {9, 24}, {201, 24}, {0, 24}, {255, 24}}) {
    DoorState.ScreenRows = static_cast<uint8_t>(rows);
    EXPECT_EQ(DoorScreenRows(), expected) << rows;
  }
}

// Runs every TEST_P above once for each flavour; a test added with TEST_P is covered without
// further listing.
INSTANTIATE_TEST_SUITE_P(Flavours, ScreenBlocks, ::testing::Values(Flavour::Dos, Flavour::Os2), FlavourName);

// Needs no session, so it stands outside the fixture. A whole character the code page lacks
// becomes one question mark, but broken UTF-8 gives one for each bad byte: three for the
// surrogate, two for the overlong form.
TEST(ScreenText, Utf8AsCodePage437) {
  struct {
    std::string Utf8, Cp437;
  } cases[] = {
      {"plain", "plain"},
      {"\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97\xc3\xa9", "\xc9\xcd\xbb\x82"},  // ╔═╗é
      {"\xe6\x97\xa5", "?"},                                                 // a character code page 437 lacks
      {"a\xff" "b", "a?b"},                                                  // not UTF-8
      {"\xc3", "?"},                                                         // cut short
      {"\xc0\xaf", "??"},                                                    // overlong
      {"\xed\xa0\x80", "???"},                                               // a surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(Cp437TextFromUtf8(c.Utf8), c.Cp437) << c.Utf8;
}

}  // namespace
