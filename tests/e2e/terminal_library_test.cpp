// The terminal library (ncurses) is the sysop's screen's alone: a door started
// with no terminal of the sysop's never maps it, a door with one maps it when
// it draws, and a system without it still serves the caller (saying why there
// is no local screen) while local mode, which has nothing else, ends saying
// so. What is mapped is read from the running door's /proc/<pid>/maps.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/door_report.h"
#include "support/door_run.h"

namespace {

std::string Maps(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool MapsTerminalLibrary(pid_t pid) {
  const std::string maps = Maps(pid);
  return maps.find("libncursesw.so") != std::string::npos || maps.find("libtinfo.so") != std::string::npos;
}

class TerminalLibrary : public ::testing::TestWithParam<Program> {};

// Headless and mirrored, each at the ENTER prompt: the library is mapped only
// where a sysop's screen is drawn, and both sessions end as usual.
TEST_P(TerminalLibrary, LoadedOnlyWhereTheSysopsScreenIsDrawn) {
  for (const bool sysopTerminal : {false, true}) {
    SCOPED_TRACE(sysopTerminal ? "with the sysop's terminal" : "headless");
    NodeDirectory node;
    node.Config("DOOR.SYS");
    node.DoorSys();
    ChildOptions o = CallerOnSocketPair(GetParam().Path, node);
    o.SysopTerminal = sysopTerminal;
    DoorRun run(o);
    ASSERT_TRUE(run.WaitForCaller("To continue.")) << run.Caller.ScreenText() << run.Child().StderrBytes;
    if (sysopTerminal) {
      ASSERT_TRUE(run.WaitForSysop("To continue.")) << run.Sysop.ScreenText();
    }
    EXPECT_EQ(MapsTerminalLibrary(run.Child().Pid()), sysopTerminal) << Maps(run.Child().Pid());
    run.Child().CallerSend("\r");
    EXPECT_EQ(run.Wait(), 0) << run.Child().StderrBytes;
  }
}

// The library missing: a caller's session goes on without the local screen
// and standard error tells the sysop why; local mode ends with the reason.
TEST_P(TerminalLibrary, MissingLibraryIsSaidAndOnlyLocalModeEnds) {
  if (std::string(NO_CURSES_PATH).empty()) GTEST_SKIP() << "not in a sanitizer's build: its run time loads first";
  const std::string why = "the terminal library cannot be loaded";
  {
    NodeDirectory node;
    node.Config("DOOR.SYS");
    node.DoorSys();
    ChildOptions o = CallerOnSocketPair(GetParam().Path, node);
    o.Env.push_back({"LD_PRELOAD", NO_CURSES_PATH});
    DoorRun run(o);
    ASSERT_TRUE(run.WaitForCaller("To continue.")) << run.Caller.ScreenText() << run.Child().StderrBytes;
    run.Child().CallerSend("\r");
    EXPECT_EQ(run.Wait(), 0) << run.Child().StderrBytes;
    EXPECT_NE(run.Child().StderrBytes.find(why), std::string::npos) << run.Child().StderrBytes;
    EXPECT_NE(run.Child().StderrBytes.find("runs without the local screen"), std::string::npos)
        << run.Child().StderrBytes;
  }
  {
    NodeDirectory node;
    node.Config("LOCAL", "0");
    ChildOptions o;
    o.Program = GetParam().Path;
    o.Cwd = node.Path();
    o.Env.push_back({"LD_PRELOAD", NO_CURSES_PATH});
    DoorRun run(o);
    const int code = run.Wait();
    EXPECT_EQ(code, GetParam().FatalCode) << run.Child().StderrBytes << run.Sysop.ScreenText();
    const std::string said = run.Child().StderrBytes + run.Sysop.ScreenText();
    EXPECT_NE(said.find("Local mode needs the sysop's terminal: " + why), std::string::npos) << said;
  }
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, TerminalLibrary, ::testing::Values(kCountdown, kCountdown2),
                         [](const ::testing::TestParamInfo<Program>& info) { return std::string(info.param.Name); });

}  // namespace
