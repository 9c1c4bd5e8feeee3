// The full-screen blocks in a real door started with DoorStart, the caller on
// a socket pair and the sysop on a pseudo-terminal, each screen read by an
// independent emulator: a box drawn over a painted screen and the region
// under it put back, the viewer paging a long file with C, N and Q, and the
// caller's rows from a DOOR.SYS that gives them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/door_run.h"

namespace {

// DOOR.SYS in the 52-line form, as x84 writes it (x84/bbs/door.py,
// get_doorsys): line 20 "GR", line 21 the caller's page height.
std::vector<std::string> FullDoorSys(const std::string& rows) {
  return {"COM1:", "38400", "8", "1", "38400", "Y", "Y", "Y", "Y", "John Quincy Public", "Springfield, IL",
          "123-456-7890", "123-456-7890", "SECRET", "100", "12", "12/01/26", "3600", "60", "GR", rows, "N",
          "1,2,3,4,5,6,7", "1", "01/01/99", "7", "Z", "0", "0", "0", "9999999", "01/01/2001", "C:\\XXX",
          "C:\\XXX", "Sysop Name", "johnq", "00:05", "Y", "Y", "Y", "7", "60", "09/09/99", "12:00", "12:00",
          "9999", "0", "0", "0", "None", "0", "0"};
}

struct ScreenDoor {
  NodeDirectory Node;
  ScratchDir Files;
  std::unique_ptr<DoorRun> Run;

  explicit ScreenDoor(const std::vector<std::string>& doorSys = {}, std::string_view graphics = "GR") {
    if (doorSys.empty()) Node.DoorSys("John Quincy Public", "60", graphics);
    else Node.File("door.sys", doorSys);
    std::string text;
    for (int i = 1; i <= 60; ++i) text += "line " + std::to_string(i) + "\r\n";
    const std::string file = Files.Write("long.txt", text);
    ChildOptions options = CallerOnSocketPair(SCREEN_DOOR_PATH, Node);
    options.Env.push_back({"SCREEN_DOOR_FILE", file});
    Run = std::make_unique<DoorRun>(options);
  }
  std::string Screens() {
    return "caller:\n" + Run->Caller.ScreenText() + "\nsysop:\n" + Run->Sysop.ScreenText() + "\nstderr:\n" +
           Run->Child().StderrBytes;
  }
  // The caller's row y is exactly text.
  bool CallerRowIs(int y, const std::string& text) {
    return Run->WaitUntil([&] { return Run->Caller.RowText(y) == text; });
  }
};

// Rows 1-23 of a screen, cell by cell: character and colours.
std::string Cells(const VTermScreenReader& screen) {
  std::string out;
  for (int y = 1; y <= 23; ++y) {
    for (int x = 1; x <= 80; ++x) {
      const VTermCellView c = screen.At(x, y);
      out += Utf8Of(c.Ch) + static_cast<char>('A' + c.Fg) + static_cast<char>('a' + c.Bg);
    }
    out += '\n';
  }
  return out;
}

TEST(ScreenBlocks, BoxOverAPaintedScreenAndTheRegionPutBack) {
  ScreenDoor door;
  DoorRun& run = *door.Run;
  ASSERT_TRUE(door.CallerRowIs(24, "painted")) << door.Screens();
  ASSERT_TRUE(run.WaitForSysop("painted")) << door.Screens();
  const std::string callerBefore = Cells(run.Caller);
  const std::string sysopBefore = Cells(run.Sysop);

  run.Child().CallerSend("b");
  ASSERT_TRUE(door.CallerRowIs(24, "boxed")) << door.Screens();
  ASSERT_TRUE(run.WaitForSysop("boxed")) << door.Screens();
  for (const VTermScreenReader* screen : {&run.Caller, &run.Sysop}) {
    EXPECT_EQ(ColumnOf(*screen, 5, "╔════════════════ Café ════════════════╗"), 10) << screen->ScreenText();
    EXPECT_EQ(ColumnOf(*screen, 6, "║inside the box"), 10) << screen->ScreenText();
    EXPECT_EQ(ColumnOf(*screen, 12, "╚══════════════════════════════════════╝"), 10) << screen->ScreenText();
    EXPECT_EQ(screen->At(10, 5).Fg, 15);
    EXPECT_EQ(screen->At(10, 5).Bg, 4);
  }
  EXPECT_NE(Cells(run.Caller), callerBefore);

  run.Child().CallerSend("r");
  ASSERT_TRUE(door.CallerRowIs(24, "restored")) << door.Screens();
  ASSERT_TRUE(run.WaitForSysop("restored")) << door.Screens();
  EXPECT_EQ(Cells(run.Caller), callerBefore) << door.Screens();
  EXPECT_EQ(Cells(run.Sysop), sysopBefore) << door.Screens();

  run.Child().CallerSend("x");
  EXPECT_EQ(run.Wait(), 0) << door.Screens();
}

TEST(ScreenBlocks, ViewerPagesWithContinueNonstopAndQuit) {
  struct {
    const char* Name;
    std::string Answers;  // one per prompt
    int LastLine;         // the last line the caller sees
    const char* Result;
  } cases[] = {
      {"continue, then quit", "cq", 46, "viewed stopped"},
      {"nonstop", "n", 60, "viewed sent"},
      {"continue to the end", "c\r", 60, "viewed sent"},
  };
  for (const auto& c : cases) {
    ScreenDoor door;
    DoorRun& run = *door.Run;
    ASSERT_TRUE(door.CallerRowIs(24, "painted")) << door.Screens();
    run.Child().CallerSend("v");
    // The first page: lines 1-23 under a cleared screen, the prompt on row 24.
    ASSERT_TRUE(run.WaitForCaller("-- More --")) << c.Name << "\n" << door.Screens();
    EXPECT_EQ(run.Caller.RowText(1), "line 1") << c.Name;
    EXPECT_EQ(run.Caller.RowText(23), "line 23") << c.Name;
    EXPECT_TRUE(run.WaitForSysop("-- More --")) << c.Name << "\n" << door.Screens();
    int page = 0;
    for (char answer : c.Answers) {
      run.Child().CallerSend(std::string(1, answer));
      if (++page < 2 && answer == 'c') {
        // The next page has scrolled the first away (the caller's terminal
        // has 25 rows, one more than the drop file says): lines 24-46 above the prompt.
        ASSERT_TRUE(run.WaitForCaller("line 46\n-- More --")) << c.Name << "\n" << door.Screens();
        EXPECT_TRUE(ScreenShows(run.Caller, "line 24\n")) << c.Name;
        EXPECT_FALSE(ScreenShows(run.Caller, "line 22\n")) << c.Name;
      }
    }
    ASSERT_TRUE(run.WaitForCaller(c.Result)) << c.Name << "\n" << door.Screens();
    EXPECT_TRUE(ScreenShows(run.Caller, "line " + std::to_string(c.LastLine) + "\n")) << c.Name;
    EXPECT_FALSE(ScreenShows(run.Caller, "line " + std::to_string(c.LastLine + 1) + "\n")) << c.Name;
    EXPECT_FALSE(ScreenShows(run.Caller, "-- More --")) << c.Name << ": the prompt is rubbed out";
    run.Child().CallerSend("x");
    EXPECT_EQ(run.Wait(), 0) << c.Name << "\n" << door.Screens();
  }
}

// A caller without ANSI ("NG" on DOOR.SYS line 20): the titled box is its
// title underlined, the restore sends nothing, the viewer's prompt is rubbed
// out with blanks.
TEST(ScreenBlocks, PlainCallerGetsLinesInsteadOfPlacedBlocks) {
  ScreenDoor door({}, "NG");
  DoorRun& run = *door.Run;
  ASSERT_TRUE(run.WaitForCaller("painted")) << door.Screens();
  run.Child().CallerSend("b");
  ASSERT_TRUE(run.WaitForCaller("boxed")) << door.Screens();
  EXPECT_TRUE(ScreenShows(run.Caller, "Café\n====\n")) << door.Screens();
  EXPECT_FALSE(ScreenShows(run.Caller, "╔")) << door.Screens();
  const size_t before = run.Child().CallerBytes.size();
  run.Child().CallerSend("r");
  ASSERT_TRUE(run.WaitForCaller("restored")) << door.Screens();
  EXPECT_EQ(run.Child().CallerBytes.find('\x1b', before), std::string::npos) << "no escape sequence, ever";

  run.Child().CallerSend("v");
  ASSERT_TRUE(run.WaitForCaller("line 23\n-- More --")) << door.Screens();
  run.Child().CallerSend("n");
  ASSERT_TRUE(run.WaitForCaller("viewed sent")) << door.Screens();
  EXPECT_TRUE(ScreenShows(run.Caller, "line 60\n")) << door.Screens();
  EXPECT_FALSE(ScreenShows(run.Caller, "-- More --")) << door.Screens();
  EXPECT_EQ(run.Child().CallerBytes.find('\x1b'), std::string::npos) << "no escape sequence, ever";
  run.Child().CallerSend("x");
  EXPECT_EQ(run.Wait(), 0) << door.Screens();
}

TEST(ScreenBlocks, RowsFromTheDropFile) {
  struct {
    std::vector<std::string> DoorSys;
    const char* Rows;
  } cases[] = {
      {FullDoorSys("30"), "rows=30"},
      {{}, "rows=24"},                  // a 20-line DOOR.SYS says nothing of rows
      {FullDoorSys("300"), "rows=24"},  // nonsense
  };
  for (const auto& c : cases) {
    ScreenDoor door(c.DoorSys);
    DoorRun& run = *door.Run;
    ASSERT_TRUE(door.CallerRowIs(24, "painted")) << door.Screens();
    run.Child().CallerSend("w");
    ASSERT_TRUE(door.CallerRowIs(24, c.Rows)) << door.Screens();
    run.Child().CallerSend("x");
    EXPECT_EQ(run.Wait(), 0) << door.Screens();
  }

  // With 30 rows the viewer's first page is 29 lines.
  ScreenDoor door(FullDoorSys("30"));
  DoorRun& run = *door.Run;
  ASSERT_TRUE(door.CallerRowIs(24, "painted")) << door.Screens();
  run.Child().CallerSend("v");
  ASSERT_TRUE(run.WaitForCaller("-- More --")) << door.Screens();
  EXPECT_TRUE(ScreenShows(run.Caller, "line 29\n")) << door.Screens();
  EXPECT_FALSE(ScreenShows(run.Caller, "line 30")) << door.Screens();
  run.Child().CallerSend("q");
  ASSERT_TRUE(run.WaitForCaller("viewed stopped")) << door.Screens();
  run.Child().CallerSend("x");
  EXPECT_EQ(run.Wait(), 0) << door.Screens();
}

}  // namespace
