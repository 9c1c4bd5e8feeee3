// The door log as a sysop reads it after real sessions of both programs: a
// start line and exactly one end line naming why the session ended, for
// every kind of ending; a log that cannot be opened costs one line on
// standard error and nothing else; and many real door processes sharing one
// log file without a line torn or lost.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/door_log_line.h"
#include "support/door_report.h"
#include "support/door_run.h"

void PrintTo(const Program& p, std::ostream* os) { *os << p.Name; }

namespace {

// A file line of this program's process on this node, taken apart; nothing
// when the line is not one.
std::optional<DoorLogLine> LineOf(const std::string& text, const Program& p, pid_t pid, int node) {
  auto line = ParseDoorLogLine(text);
  if (!line || line->Program != p.Name || line->Pid != pid || line->Node != node) return std::nullopt;
  return line;
}

struct LogCase {
  const char* Name;
  Program Prog;
  std::function<void(NodeDirectory&)> Files;
  int Node;                                      // the node the lines name
  std::vector<std::string> Args;                 // after /D<node directory> /N2
  std::function<void(DoorRun&)> Act;             // what ends the session; nothing: it ends by itself
  const char* StartLine;                         // the start line after "node N: "; nullptr: none expected
  std::string Cause;                             // as the log writes it
  int ExitCode;
};

void PrintTo(const LogCase& c, std::ostream* os) { *os << c.Prog.Name << " " << c.Name; }

void CallerOnDoorSys(NodeDirectory& node) {
  node.Config("door.sys");
  node.DoorSys("John \x1b[31mPublic", "60");
}

void AtThePrompt(DoorRun& run) {
  ASSERT_TRUE(run.WaitForCaller("To continue.")) << run.Caller.ScreenText() << run.Child().StderrBytes;
}

constexpr const char* kSocketStart =
    R"(start caller="John \x1b[31mPublic" drop=DOOR.SYS line=socket telnet=no charset=cp437)";

std::vector<LogCase> Cases() {
  std::vector<LogCase> cases;
  for (const Program& p : {kCountdown, kCountdown2}) {
    cases.push_back({"Normal", p, CallerOnDoorSys, 2, {},
                     [](DoorRun& run) {
                       AtThePrompt(run);
                       run.Child().CallerSend("\r");
                     },
                     kSocketStart, "normal", 0});
    cases.push_back({"CallerHungUp", p, CallerOnDoorSys, 2, {},
                     [](DoorRun& run) {
                       AtThePrompt(run);
                       run.Child().CallerClose();
                     },
                     kSocketStart, "caller hung up", 0});
    // ALT-H as a terminal sends it: ESC then "h".
    cases.push_back({"SysopHungUp", p, CallerOnDoorSys, 2, {},
                     [](DoorRun& run) {
                       AtThePrompt(run);
                       run.Child().SysopType("\x1b" "h");
                     },
                     kSocketStart, "sysop hung up", 0});
    cases.push_back({"TimeLimitAtStart", p,
                     [](NodeDirectory& node) {
                       node.Config("door.sys");
                       node.DoorSys("John \x1b[31mPublic", "0");
                     },
                     2, {}, nullptr, kSocketStart, "time limit", 0});
    cases.push_back({"MissingDropFile", p, [](NodeDirectory& node) { node.Config("door.sys"); }, 2, {}, nullptr,
                     nullptr, "fatal: HEY! DOOR.SYS Can't be opened for input!", p.FatalCode});
    // Rejected while reading the configuration, before the switches: node 1.
    cases.push_back({"BadDropFileKind", p, [](NodeDirectory& node) { node.Config("door.sis"); }, 1, {}, nullptr,
                     nullptr,
                     p.FatalCode == 1 ? R"(fatal: The Drop file type you specified, \"DOOR.SIS\", is not valid!)"
                                      : R"(fatal: The Drop file type you specified, \"door.sis\", is not valid!)",
                     p.FatalCode});
    cases.push_back({"Sigterm", p, CallerOnDoorSys, 2, {},
                     [](DoorRun& run) {
                       AtThePrompt(run);
                       kill(run.Child().Pid(), SIGTERM);
                     },
                     kSocketStart, "signal SIGTERM", 143});
  }
  // countdown2's sysop takes the caller's last minute (ALT-minus): the status
  // thread ends the session, a path countdown does not have.
  cases.push_back({"TimeLimitWhileWaiting", kCountdown2,
                   [](NodeDirectory& node) {
                     node.Config("door.sys");
                     node.DoorSys("John \x1b[31mPublic", "1");
                   },
                   2, {},
                   [](DoorRun& run) {
                     AtThePrompt(run);
                     run.Child().SysopType("\x1b" "-");
                   },
                   kSocketStart, "time limit", 0});
  // countdown2's inactivity limit is a switch (/I, minutes): one minute.
  cases.push_back({"Inactivity", kCountdown2, CallerOnDoorSys, 2, {"/I1"}, AtThePrompt, kSocketStart, "inactivity", 0});
  return cases;
}

class DoorLogEnding : public ::testing::TestWithParam<LogCase> {};

TEST_P(DoorLogEnding, WritesTheStartAndOneEndLineWithTheCause) {
  const LogCase& c = GetParam();
  NodeDirectory node;
  c.Files(node);
  const std::string log = node.Path() + "/door.log";
  std::vector<std::string> switches = {"/N2"};
  switches.insert(switches.end(), c.Args.begin(), c.Args.end());
  ChildOptions o = CallerOnSocketPair(c.Prog.Path, node, switches);
  o.Env = {{"PORTICO_LOG", log}};
  DoorRun run(o);
  if (c.Act) c.Act(run);
  EXPECT_EQ(run.Wait(100'000), c.ExitCode) << run.Sysop.ScreenText() << run.Child().StderrBytes;

  const auto lines = LogLines(log);
  const size_t lineCount = c.StartLine ? 2 : 1;
  ASSERT_EQ(lines.size(), lineCount) << Joined(lines);
  const pid_t pid = run.Child().Pid();
  if (c.StartLine) {
    const auto start = LineOf(lines[0], c.Prog, pid, c.Node);
    ASSERT_TRUE(start) << lines[0];
    EXPECT_EQ(start->Body, c.StartLine);
  }
  const auto end = LineOf(lines.back(), c.Prog, pid, c.Node);
  ASSERT_TRUE(end) << lines.back();
  const std::string want = "end cause=\"" + c.Cause + "\" exit=" + std::to_string(c.ExitCode);
  EXPECT_TRUE(EndBodyIs(end->Body, want)) << end->Body << "\nwanted " << want << " used=...";
  EXPECT_EQ(run.Child().StderrBytes.find("door log"), std::string::npos) << run.Child().StderrBytes;
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, DoorLogEnding, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<LogCase>& info) {
                           return std::string(info.param.Prog.Name) + "_" + info.param.Name;
                         });

class DoorLogBothPrograms : public ::testing::TestWithParam<Program> {};

// A log path the door cannot write (here a directory): one line on standard
// error says so, and the session runs and ends as it would without a log.
TEST_P(DoorLogBothPrograms, ALogThatCannotOpenCostsOneStderrLineAndNothingElse) {
  NodeDirectory node;
  CallerOnDoorSys(node);
  ChildOptions o = CallerOnSocketPair(GetParam().Path, node);
  o.Env = {{"PORTICO_LOG", node.Path()}};
  DoorRun run(o);
  AtThePrompt(run);
  run.Child().CallerSend("\r");
  EXPECT_EQ(run.Wait(), 0);
  const std::string& err = run.Child().StderrBytes;
  const std::string want = std::string(GetParam().Name) + ": no door log: " + node.Path() +
                           ": Is a directory (PORTICO_LOG); the session goes on without it\n";
  EXPECT_EQ(err, want);
}

// Many nodes at once, each a real door process on its own caller, all
// appending to one log: every session's start and end line arrive whole.
TEST_P(DoorLogBothPrograms, ManyNodesShareOneLogWithoutATornOrLostLine) {
  constexpr int kNodes = 24;
  NodeDirectory shared;
  const std::string log = shared.Path() + "/door.log";
  std::vector<std::unique_ptr<NodeDirectory>> nodes;
  std::vector<std::unique_ptr<DoorRun>> runs;
  for (int n = 0; n < kNodes; ++n) {
    nodes.push_back(std::make_unique<NodeDirectory>());
    nodes.back()->Config("door.sys");
    nodes.back()->DoorSys("Caller " + std::to_string(n + 1), "60", "GR", std::to_string(n + 1));
    ChildOptions o = CallerOnSocketPair(GetParam().Path, *nodes.back(), {"/N" + std::to_string(n + 1)});
    o.SysopTerminal = false;
    o.Env = {{"PORTICO_LOG", log}};
    runs.push_back(std::make_unique<DoorRun>(o));
  }
  for (auto& run : runs) AtThePrompt(*run);
  for (auto& run : runs) run->Child().CallerSend("\r");
  std::vector<pid_t> pids;
  for (auto& run : runs) {
    EXPECT_EQ(run->Wait(), 0);
    pids.push_back(run->Child().Pid());
  }

  const auto lines = LogLines(log);
  EXPECT_EQ(lines.size(), static_cast<size_t>(2 * kNodes)) << Joined(lines);
  for (int n = 0; n < kNodes; ++n) {
    const std::string start = "start caller=\"Caller " + std::to_string(n + 1) +
                              "\" drop=DOOR.SYS line=socket telnet=no charset=cp437";
    int starts = 0, ends = 0;
    for (const auto& text : lines) {
      const auto line = LineOf(text, GetParam(), pids[static_cast<size_t>(n)], n + 1);
      if (!line) continue;
      starts += line->Body == start;
      ends += EndBodyIs(line->Body, R"(end cause="normal" exit=0)");
    }
    EXPECT_EQ(starts, 1) << "node " << n + 1 << "\n" << Joined(lines);
    EXPECT_EQ(ends, 1) << "node " << n + 1 << "\n" << Joined(lines);
  }
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, DoorLogBothPrograms, ::testing::Values(kCountdown, kCountdown2),
                         [](const ::testing::TestParamInfo<Program>& info) { return std::string(info.param.Name); });

}  // namespace
