// Formatted and UTF-8 output through a real door (tests/doors/print_door.cpp)
// as a BBS runs it: the caller on a socket pair with a code page 437 terminal
// or a UTF-8 one (PORTICO_CHARSET=utf-8), the sysop's terminal a pty, each
// screen read by an independent emulator, and the exact bytes on the line.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/door_run.h"

namespace {

// The caller's name as the BBS writes it in DOOR.SYS: code page 437.
constexpr const char* kCallerName = "Jos\x82 M\x81ller";

// What both screens show in their first rows, in UTF-8.
const std::vector<std::string> kRows = {
    "Hello, José Müller!",
    "╔═╗é   3.14 ab  |",
    "[|04red^[[31mansi^[[2J^@nul?z]",
    "line one",
    "line two ? ? ^[[5m",
};
// The same to a code page 437 caller whose terminal is not known to be a
// PC's: the caller's name is an argument, and é (0x82) and ü (0x81) are C1
// controls to such a terminal, so they come as their look-alikes; the
// format's own é stays.
const std::vector<std::string> kRowsCp437 = {
    "Hello, Jose Muller!",
    "╔═╗é   3.14 ab  |",
    "[|04red^[[31mansi^[[2J^@nul?z]",
    "line one",
    "line two ? ? ^[[5m",
};

ChildOptions PrintDoor(const NodeDirectory& node) {
  ChildOptions o = CallerOnSocketPair(PRINT_DOOR_PATH, node);
  return o;
}

std::string Screens(DoorRun& run) {
  return "caller:\n" + run.Caller.ScreenText() + "\nsysop:\n" + run.Sysop.ScreenText() + "\nstderr:\n" +
         run.Child().StderrBytes;
}

size_t Count(const std::string& haystack, std::string_view needle) {
  size_t n = 0;
  for (size_t p = haystack.find(needle); p != std::string::npos; p = haystack.find(needle, p + 1)) ++n;
  return n;
}

void ExpectRows(const VTermScreenReader& screen, const char* who, const std::vector<std::string>& rows = kRows) {
  for (size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(screen.RowText(static_cast<int>(i) + 1), rows[i]) << who << " row " << i + 1 << "\n"
                                                                  << screen.ScreenText();
  // The format's colours, and none from the argument or the text.
  EXPECT_EQ(screen.At(1, 1).Fg, 15) << who;
  EXPECT_EQ(screen.At(8, 1).Fg, 11) << who;
  EXPECT_EQ(screen.At(1, 2).Fg, 14) << who;
  EXPECT_EQ(screen.At(6, 2).Fg, 7) << who;
  for (int y = 3; y <= 5; ++y) {
    for (int x = 1; x <= static_cast<int>(kRows[static_cast<size_t>(y) - 1].size()) && x <= 30; ++x) {
      const VTermCellView cell = screen.At(x, y);
      EXPECT_TRUE(cell.Fg == 7 && cell.Bg == 0) << who << " cell " << x << "," << y;
    }
  }
}

// What the door sends apart from its text: only its own colour sequences and
// the one clear screen; no NUL, no 8-bit CSI, nothing the argument carried.
void ExpectNoInjectedControls(const std::string& bytes) {
  EXPECT_EQ(Count(bytes, "\x1b[2J"), 1u) << "the door's own clear screen, and no other";
  EXPECT_EQ(Count(bytes, "\x1b[31m"), 0u);
  EXPECT_EQ(Count(bytes, "\x1b[5m"), 0u);
  EXPECT_EQ(bytes.find('\0'), std::string::npos);
  EXPECT_EQ(bytes.find('\x9b'), std::string::npos);
  EXPECT_EQ(bytes.find("\xc2\x9b"), std::string::npos);
}

TEST(DoorPrintEndToEnd, CodePage437CallerReceivesCodePage437Bytes) {
  NodeDirectory node;
  node.DoorSys(kCallerName);
  DoorRun run(PrintDoor(node));
  ASSERT_TRUE(run.WaitForCaller("Your line:")) << Screens(run);
  ASSERT_TRUE(run.WaitForSysop("Your line:")) << Screens(run);

  const std::string& bytes = run.Child().CallerBytes;
  EXPECT_NE(bytes.find("\x1b[1;33m\xc9\xcd\xbb\x82\x1b[0;37m   3.14 ab  |"), std::string::npos);
  EXPECT_NE(bytes.find("Hello, \x1b[1;36mJose Muller\x1b[0;37m!\r\n"), std::string::npos);
  EXPECT_NE(bytes.find("[|04red^[[31mansi^[[2J^@nul?z]\r\n"), std::string::npos);
  EXPECT_NE(bytes.find("line one\r\nline two ? ? ^[[5m\r\n"), std::string::npos);
  EXPECT_EQ(bytes.find("\xe2"), std::string::npos) << "no UTF-8 reaches a code page 437 caller";
  ExpectNoInjectedControls(bytes);
  ExpectRows(run.Caller, "caller", kRowsCp437);
  ExpectRows(run.Sysop, "sysop", kRowsCp437);

  // A line typed with a pipe code and an accent comes back as typed, shown
  // as the caller's text is.
  run.Child().CallerSend("|12pipe \x82\r");
  ASSERT_TRUE(run.WaitForCaller("Press a key")) << Screens(run);
  ASSERT_TRUE(run.WaitForSysop("Press a key")) << Screens(run);
  EXPECT_NE(run.Child().CallerBytes.find("You typed: \x1b[0;37m[|12pipe e]"), std::string::npos);
  for (const VTermScreenReader* screen : {&run.Caller, &run.Sysop}) {
    EXPECT_TRUE(ScreenShows(*screen, "You typed: [|12pipe e]")) << screen->ScreenText();
  }
  run.Child().CallerSend("x");
  EXPECT_EQ(run.Wait(), 0) << Screens(run);
}

TEST(DoorPrintEndToEnd, Utf8CallerReceivesUtf8Bytes) {
  NodeDirectory node;
  node.DoorSys(kCallerName);
  ChildOptions o = PrintDoor(node);
  o.Env = {{"PORTICO_CHARSET", "utf-8"}};
  DoorRun run(o);
  ASSERT_TRUE(run.WaitUntil([&] { return run.Child().CallerBytes.find("Your line:") != std::string::npos; }))
      << Screens(run);
  ASSERT_TRUE(run.WaitForSysop("Your line:")) << Screens(run);

  const std::string& bytes = run.Child().CallerBytes;
  EXPECT_NE(bytes.find("\x1b[1;33m╔═╗é\x1b[0;37m   3.14 ab  |"), std::string::npos);
  EXPECT_NE(bytes.find("Hello, \x1b[1;36mJosé Müller\x1b[0;37m!\r\n"), std::string::npos);
  EXPECT_EQ(bytes.find('\x82'), std::string::npos) << "no code page 437 byte reaches a UTF-8 caller";
  EXPECT_EQ(bytes.find('\xc9'), std::string::npos);
  ExpectNoInjectedControls(bytes);

  // A UTF-8 terminal of the caller's own, fed the line's bytes as they are.
  VTermScreenReader caller(25, 80);
  caller.Feed(bytes);
  ExpectRows(caller, "UTF-8 caller");
  ExpectRows(run.Sysop, "sysop");

  run.Child().CallerSend("|12pipe \xc3\xa9\r");
  ASSERT_TRUE(run.WaitUntil([&] { return run.Child().CallerBytes.find("Press a key") != std::string::npos; }))
      << Screens(run);
  EXPECT_NE(run.Child().CallerBytes.find("You typed: \x1b[0;37m[|12pipe é]"), std::string::npos);
  ASSERT_TRUE(run.WaitForSysop("You typed: [|12pipe é]")) << Screens(run);
  run.Child().CallerSend("x");
  EXPECT_EQ(run.Wait(), 0) << Screens(run);
}

// A BBS that writes BBSDEV.DRP says the caller's terminal takes UTF-8 (line
// 12), and gives the caller's name in UTF-8: the caller gets UTF-8 with no
// setting of the sysop's, and the name arrives as it was written. The file is
// ENiGMA½'s for a stdio door (core/dropfile.js, getBbsDevBuffer) with the
// character set a UTF-8 door's `encoding: utf8` gives it.
TEST(DoorPrintEndToEnd, BbsDevDrpSaysTheCallerTakesUtf8) {
  NodeDirectory node;
  node.File("BBSDEV.DRP", {"1.0", "stdio", "", "José Müller", "1", "80", "25", "Y", "N", "", "", "UTF-8", "en-US",
                           "ENiGMA½ BBS 0.5.0", "Xibalba", "nuskooler", "10", "1", "N"});
  ChildOptions o = PrintDoor(node);
  o.UnsetEnv = {"PORTICO_CHARSET"};
  DoorRun run(o);
  ASSERT_TRUE(run.WaitUntil([&] { return run.Child().CallerBytes.find("Your line:") != std::string::npos; }))
      << Screens(run);
  const std::string& bytes = run.Child().CallerBytes;
  EXPECT_NE(bytes.find("\x1b[1;33m╔═╗é\x1b[0;37m   3.14 ab  |"), std::string::npos);
  EXPECT_NE(bytes.find("Hello, \x1b[1;36mJosé Müller\x1b[0;37m!\r\n"), std::string::npos);
  EXPECT_EQ(bytes.find('\x82'), std::string::npos) << "no code page 437 byte reaches a UTF-8 caller";
  VTermScreenReader caller(25, 80);
  caller.Feed(bytes);
  ExpectRows(caller, "UTF-8 caller");
  run.Child().CallerSend("\r");
  ASSERT_TRUE(run.WaitUntil([&] { return run.Child().CallerBytes.find("Press a key") != std::string::npos; }))
      << Screens(run);
  run.Child().CallerSend("x");
  EXPECT_EQ(run.Wait(), 0) << Screens(run);
}

}  // namespace
