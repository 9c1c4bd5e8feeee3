// The help screen, end to end: each program run with the help switch on a
// pseudo-terminal as the sysop's terminal, its output read back through an
// independent terminal emulator; and run without any terminal, where the help
// text has to reach standard error.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/child.h"
#include "support/scratch_dir.h"
#include "support/sysop_pty.h"
#include "support/vterm_screen.h"

namespace {

const std::vector<std::string> kHelpLines = {
    "         Quellmark 1.0",
    "         ---------------------------",
    "",
    "/?   - This screen ",
    "/B#  - Sets the locked baud rate to #, ex. gadfly.exe /B57600 ",
    "/D?  - Path to where the Drop file is found, ex. gadfly.exe /Dc:\\bbs ",
    "/L   - Local Mode ",
    "/Nx  - x is the node number, ex. gadfly.exe /N1 ",
    "/Hx  - Used for passing a hot OS/2 com handle to door",
};

std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

struct HelpRun {
  const char* Program;
  const char* Argument;
};

std::string RunName(const ::testing::TestParamInfo<HelpRun>& info) {
  std::string name = std::string(info.param.Program).find("countdown2") != std::string::npos ? "countdown2"
                                                                                             : "countdown";
  return name + (std::string(info.param.Argument) == "/?" ? "_SlashQuestion" : "_Question");
}

void PrintTo(const HelpRun& run, std::ostream* os) { *os << run.Program << " " << run.Argument; }

class HelpScreen : public ::testing::TestWithParam<HelpRun> {};

TEST_P(HelpScreen, ShowsTheNineLinesOnTheSysopsTerminalAndExits1) {
  const termios before = FreshPtyModes();
  ChildOptions options;
  options.Program = GetParam().Program;
  options.Args = {GetParam().Argument};
  ChildProcess child(options);
  // Our own hold on the terminal keeps it readable after the program is gone.
  const int slave = open(ptsname(child.SysopMaster()), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  EXPECT_EQ(child.Wait(10000), 1);

  VTermScreenReader vt;
  vt.Feed(child.SysopBytes);
  for (size_t i = 0; i < kHelpLines.size(); ++i)
    EXPECT_EQ(vt.RowText(static_cast<int>(i) + 1), TrimRight(kHelpLines[i])) << "row " << i + 1;
  for (int y = 10; y <= 25; ++y) EXPECT_EQ(vt.RowText(y), "") << "row " << y;
  EXPECT_EQ(vt.CursorY(), 10);  // the shell prompt comes back below the text
  EXPECT_EQ(vt.CursorX(), 1);
  EXPECT_EQ(child.StderrBytes, "");  // a terminal is there: no echo
  // Nothing waited, so nothing was drawn: only the plain text at the end.
  EXPECT_EQ(child.SysopBytes.find('\x1b'), std::string::npos);

  termios after{};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_TRUE(SameModes(before, after));
  close(slave);
}

TEST_P(HelpScreen, WithoutATerminalTheHelpReachesStandardError) {
  ChildOptions options;
  options.Program = GetParam().Program;
  options.Args = {GetParam().Argument};
  options.SysopTerminal = false;
  ChildProcess child(options);
  EXPECT_EQ(child.Wait(10000), 1);
  std::string expected;
  for (const auto& line : kHelpLines) expected += line + "\n";
  EXPECT_EQ(child.StderrBytes, expected);
  EXPECT_EQ(child.CallerBytes, "");
}

// Only "/?" and "?" (after cutting to ten characters and upper-casing) are the
// help switch: anything else goes on to the door, which here finds no
// configuration file and says so instead.
TEST(HelpScreenSwitch, OtherFirstParametersRunTheDoor) {
  const HelpRun runs[] = {
      {COUNTDOWN_PATH, "/?X"},
      {COUNTDOWN2_PATH, "??"},
      {COUNTDOWN_PATH, "-?"},
      {COUNTDOWN2_PATH, "?         x"},  // cut to "?" and nine blanks
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.Argument);
    ScratchDir dir;
    ChildOptions options;
    options.Program = run.Program;
    options.Args = {run.Argument};
    options.SysopTerminal = false;
    options.Cwd = dir.Path();
    ChildProcess child(options);
    EXPECT_NE(child.Wait(10000), -1);
    EXPECT_NE(child.StderrBytes, "");
    EXPECT_EQ(child.StderrBytes.find("This screen"), std::string::npos) << child.StderrBytes;
  }
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, HelpScreen,
                         ::testing::Values(HelpRun{COUNTDOWN_PATH, "/?"}, HelpRun{COUNTDOWN_PATH, "?"},
                                           HelpRun{COUNTDOWN2_PATH, "/?"}, HelpRun{COUNTDOWN2_PATH, "?"}),
                         RunName);

}  // namespace
