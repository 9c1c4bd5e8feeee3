// The endings a door meets before its report, run as a BBS starts it: a
// configuration or drop file that is missing or wrong, and a caller without
// time. Each shows its message on the sysop's terminal (or, with no terminal,
// on standard error), ends with its exit code, and leaves the message
// readable on the terminal afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "support/door_report.h"
#include "support/door_run.h"

namespace {

struct EndingCase {
  const char* Name;
  Program Prog;
  std::function<void(NodeDirectory&)> Files;
  std::vector<std::string> Args;       // after /D<node directory>
  std::vector<std::string> Lines;      // the message, line by line, as the sysop sees it
  int Fg;                              // the message's colour; -1: shown only as the plain text left at the end
  int ExitCode;
  std::string CallerSees;              // empty: the caller is not checked
};

void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.Prog.Name << " " << c.Name; }

void NoFiles(NodeDirectory&) {}
std::function<void(NodeDirectory&)> ConfigOnly(const char* kind) {
  return [kind](NodeDirectory& node) { node.Config(kind); };
}

std::vector<EndingCase> Cases() {
  std::vector<EndingCase> cases;
  for (const Program& p : {kCountdown, kCountdown2}) {
    const bool dos = p.FatalCode == 1;
    cases.push_back({"MissingConfiguration", p, NoFiles, {},
                     {"HEY! Can't Load \"quelmark.cfg\", which is the Config File!"}, 12, p.FatalCode, ""});
    // countdown shows the kind upper-cased, countdown2 as the sysop wrote it.
    cases.push_back({"BadDropFileKind", p, ConfigOnly("door.sis"), {},
                     {dos ? "The Drop file type you specified, \"DOOR.SIS\", is not valid!"
                          : "The Drop file type you specified, \"door.sis\", is not valid!",
                      "Valid types are: LOCAL, DOOR.SYS and DORINFO.DEF."},
                     12, p.FatalCode, ""});
    cases.push_back({"MissingDoorSys", p, ConfigOnly("door.sys"), {},
                     {"HEY! DOOR.SYS Can't be opened for input!"}, 12, p.FatalCode, ""});
    cases.push_back({"MissingDorInfo", p, ConfigOnly("dorinfo.def"), {"/N4"},
                     {"HEY! DORINFO4.DEF Can't be opened for input!"}, 12, p.FatalCode, ""});
    cases.push_back({"MissingDoor32Sys", p, ConfigOnly("door32.sys"), {},
                     {"HEY! DOOR32.SYS Can't be opened for input!"}, 12, p.FatalCode, ""});
    // A caller with 0 minutes: countdown's first status pass sends the caller
    // away and ends at once (its words stay as the plain text left on the
    // terminal, without colour); countdown2 says so on both sides.
    const char* noTime = dos ? "You ran out of time!" : "You do not have enough time left to enter this door.";
    cases.push_back({"CallerWithZeroMinutes", p,
                     [](NodeDirectory& node) {
                       node.Config("door.sys");
                       node.DoorSys("John Quincy Public", "0");
                     },
                     {}, {noTime}, dos ? -1 : 7, 0, dos ? "" : noTime});
  }
  return cases;
}

class DoorEnding : public ::testing::TestWithParam<EndingCase> {
 protected:
  ChildOptions Options(const NodeDirectory& node) const {
    const EndingCase& c = GetParam();
    ChildOptions o = CallerOnSocketPair(c.Prog.Path, node, c.Args);
    return o;
  }
};

// The row of the screen where text starts a row, 0 when none does.
int RowStarting(const VTermScreenReader& screen, const std::string& text) {
  for (int y = 1; y <= 25; ++y)
    if (screen.RowText(y) == text) return y;
  return 0;
}

using Clock = std::chrono::steady_clock;
int64_t MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A fatal ending's pause for the sysop to read it: a second in both programs
// (plus the warning tones in countdown, the bell and two seconds for a
// configuration it cannot use).
constexpr int64_t kFatalReadingPauseMs = 1000;

TEST_P(DoorEnding, ShowsItsMessageAndEndsWithItsCode) {
  const EndingCase& c = GetParam();
  NodeDirectory node;
  c.Files(node);
  const Clock::time_point started = Clock::now();
  DoorRun run(Options(node));

  // Read while the program still shows it: the fatal endings wait on purpose.
  ASSERT_TRUE(run.WaitForSysop(c.Lines.back())) << run.Sysop.ScreenText() << "\n" << run.Child().StderrBytes;
  const int first = RowStarting(run.Sysop, c.Lines.front());
  ASSERT_GT(first, 0) << run.Sysop.ScreenText();
  for (size_t i = 0; i < c.Lines.size(); ++i) {
    const int y = first + static_cast<int>(i);
    EXPECT_EQ(run.Sysop.RowText(y), c.Lines[i]);
    if (c.Fg >= 0) {
      EXPECT_EQ(run.Sysop.At(1, y).Fg, c.Fg) << "row " << y;
    }
  }
  EXPECT_EQ(run.Wait(), c.ExitCode) << run.Child().StderrBytes;
  if (c.ExitCode == c.Prog.FatalCode) {
    EXPECT_GE(MsSince(started), kFatalReadingPauseMs) << "the sysop had no time to read the message";
  }
  // Still readable on the terminal once the program has gone.
  for (const auto& line : c.Lines) EXPECT_TRUE(ScreenShows(run.Sysop, line)) << run.Sysop.ScreenText();

  if (!c.CallerSees.empty()) {
    EXPECT_TRUE(ScreenShows(run.Caller, c.CallerSees)) << run.Caller.ScreenText();
  } else if (c.ExitCode != 0) {
    // Set-up failed before the line was opened: the caller got nothing.
    EXPECT_EQ(run.Child().CallerBytes, "");
  }
  if (c.ExitCode == 0) {
    const std::string& bytes = run.Child().CallerBytes;
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes.substr(bytes.size() - 4), "\x1b[0m");
  }
}

// A BBS that starts doors without a terminal: the message goes to standard
// error instead, and the door ends at once; with nobody at a screen the
// reading pause would only keep the BBS from learning why (a start of the
// door takes a few tens of milliseconds, the pause a second or more).
TEST_P(DoorEnding, WithoutATerminalTheMessageReachesStandardErrorAtOnce) {
  const EndingCase& c = GetParam();
  NodeDirectory node;
  c.Files(node);
  ChildOptions o = Options(node);
  o.SysopTerminal = false;
  const Clock::time_point started = Clock::now();
  DoorRun run(o);
  EXPECT_EQ(run.Wait(), c.ExitCode);
  EXPECT_LT(MsSince(started), kFatalReadingPauseMs - 100) << "the ending paused with nobody to read it";
  for (const auto& line : c.Lines)
    EXPECT_NE(run.Child().StderrBytes.find(line + "\n"), std::string::npos) << run.Child().StderrBytes;
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, DoorEnding, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<EndingCase>& info) {
                           return std::string(info.param.Prog.Name) + "_" + info.param.Name;
                         });

}  // namespace
