// The sysop's terminal as BBSes and shells really leave it: TERM naming a type
// this system does not describe (Synchronet's "pc3", a misspelt name), no TERM
// at all, a terminal that cannot place the cursor ("dumb"), and no terminal
// at all; the sysop's special keys as the common terminal types send them.
// Both programs, the sysop's terminal a pty read by libvterm.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "support/door_report.h"
#include "support/door_run.h"
#include "support/terminfo_caps.h"

namespace {

// Lines of standard error that hold text.
int LinesOf(const std::string& text) {
  int lines = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) ++lines;
    start = end + 1;
  }
  return lines;
}

struct TermCase {
  const char* Name;
  std::optional<std::string> Term;  // nothing: TERM not set
  const char* Said;                 // what the one line on standard error says
};

const TermCase kUndescribed[] = {
    {"Synchronet_pc3", "pc3", "\"pc3\" is not known here"},
    {"Misspelt", "xtrem-256colour", "\"xtrem-256colour\" is not known here"},
    {"Empty", "", "TERM is not set"},
    {"Unset", std::nullopt, "TERM is not set"},
};

ChildOptions LocalOptions(const Program& prog, const NodeDirectory& node, const std::optional<std::string>& term) {
  ChildOptions o;
  o.Program = prog.Path;
  o.Cwd = node.Path();
  if (term) o.Env = {{"TERM", *term}};
  else o.UnsetEnv = {"TERM"};
  return o;
}

class UndescribedTerminal : public ::testing::TestWithParam<std::tuple<Program, TermCase>> {};

TEST_P(UndescribedTerminal, LocalSessionWorksOnTheBuiltInDescriptionAndSaysSoOnce) {
  const auto& [prog, c] = GetParam();
  NodeDirectory node;
  node.Config("LOCAL");
  DoorRun run(LocalOptions(prog, node, c.Term));

  // The prompt in its colours, the cursor after "> ": the terminal is drawn on.
  ASSERT_TRUE(run.WaitUntil([&] { return run.Sysop.RowText(4) == ">" && run.Sysop.CursorX() == 3; }))
      << run.Sysop.ScreenText() << "\nstderr:\n" << run.Child().StderrBytes;
  EXPECT_EQ(run.Sysop.RowText(3), "Enter your name [hit enter for Sysop Name]");
  ExpectColours(run.Sysop, {{1, 2, 9, "Running"}, {32, 3, 5, "Sysop Name"}, {1, 4, 15, ">"}});
  // The keyboard is taken: a name and ENTER go through, then ENTER ends it.
  run.Child().SysopType("Ann Lee\r");
  ASSERT_TRUE(run.WaitForSysop("To continue.")) << run.Sysop.ScreenText();
  run.Child().SysopType("\r");
  EXPECT_EQ(run.Wait(), 0);

  const std::string& err = run.Child().StderrBytes;
  EXPECT_EQ(LinesOf(err), 1) << err;
  EXPECT_NE(err.find(c.Said), std::string::npos) << err;
  EXPECT_NE(err.find("\"xterm\""), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, UndescribedTerminal,
                         ::testing::Combine(::testing::Values(kCountdown, kCountdown2),
                                            ::testing::ValuesIn(kUndescribed)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).Name) + "_" + std::get<1>(info.param).Name;
                         });

class TerminalThatCannotPlaceTheCursor : public ::testing::TestWithParam<Program> {};

TEST_P(TerminalThatCannotPlaceTheCursor, EndsALocalSessionWithTheFatalMessage) {
  const Program& prog = GetParam();
  NodeDirectory node;
  node.Config("LOCAL");
  DoorRun run(LocalOptions(prog, node, "dumb"));
  EXPECT_EQ(run.Wait(), prog.FatalCode) << run.Child().SysopBytes;
  // Nothing but plain text reaches a terminal that understands nothing else,
  // and the reason is there to read.
  const std::string& shown = run.Child().SysopBytes;
  EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
  EXPECT_NE(shown.find("Local mode needs the sysop's terminal: TERM=dumb cannot place the cursor"),
            std::string::npos)
      << shown;
}

TEST_P(TerminalThatCannotPlaceTheCursor, LetsARemoteSessionGoOnWithoutTheLocalScreen) {
  const Program& prog = GetParam();
  NodeDirectory node;
  node.Config("DOOR.SYS");
  node.DoorSys();
  ChildOptions o = CallerOnSocketPair(prog.Path, node, {"/N2"});
  o.Env = {{"TERM", "dumb"}};
  DoorRun run(o);
  ASSERT_TRUE(run.WaitForCaller("To continue.")) << run.Child().StderrBytes;
  ExpectReport(run.Caller, "caller");
  run.Child().CallerSend("\r");
  EXPECT_EQ(run.Wait(), 0);

  const std::string& err = run.Child().StderrBytes;
  EXPECT_EQ(LinesOf(err), 1) << err;
  EXPECT_NE(err.find("The sysop's terminal: TERM=dumb cannot place the cursor; the door runs without the local screen"), std::string::npos)
      << err;
  EXPECT_EQ(run.Child().SysopBytes.find('\x1b'), std::string::npos) << run.Child().SysopBytes;
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, TerminalThatCannotPlaceTheCursor, ::testing::Values(kCountdown, kCountdown2),
                         [](const auto& info) { return std::string(info.param.Name); });

struct NoTerminalCase {
  const char* Name;
  const char* Kind;  // the configuration's drop-file kind
  std::vector<std::string> Args;
};

class LocalModeWithoutTerminal : public ::testing::TestWithParam<std::tuple<Program, NoTerminalCase>> {};

// No controlling terminal at all (a BBS or a service manager starting the door
// with LOCAL by mistake): nobody could ever answer the name prompt. The door
// says why and ends at once: the tones and the reading pause of a fatal ending
// (a second or more) are for a sysop's screen, which is not there, while a
// start of the door takes a few tens of milliseconds.
TEST_P(LocalModeWithoutTerminal, EndsAtOnceWithTheFatalMessageInsteadOfWaiting) {
  const auto& [prog, c] = GetParam();
  NodeDirectory node;
  node.Config(c.Kind);
  node.DoorSys();
  ChildOptions o;
  o.Program = prog.Path;
  o.Args = c.Args;
  o.Cwd = node.Path();
  o.SysopTerminal = false;
  const auto started = std::chrono::steady_clock::now();
  ChildProcess child(o);
  EXPECT_EQ(child.Wait(10000), prog.FatalCode) << child.StderrBytes;
  const auto tookMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  EXPECT_NE(child.StderrBytes.find("Local mode needs the sysop's terminal: this door has none"), std::string::npos)
      << child.StderrBytes;
  EXPECT_LT(tookMs, 900) << "the fatal ending paused with nobody to read it";
}

INSTANTIATE_TEST_SUITE_P(
    BothPrograms, LocalModeWithoutTerminal,
    ::testing::Combine(::testing::Values(kCountdown, kCountdown2),
                       ::testing::Values(NoTerminalCase{"LocalInConfiguration", "LOCAL", {}},
                                         NoTerminalCase{"SlashL", "DOOR.SYS", {"/L"}})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).Name) + "_" + std::get<1>(info.param).Name;
    });

struct SharedOutputCase {
  const char* Name;
  const char* Kind;         // the configuration's drop-file kind
  bool WithDoorSys;
  const char* Script;       // sh -c, the door's path in $DOOR; leaves "out" and "rc"
  const char* Message;
};

class FatalWithOutputsShared : public ::testing::TestWithParam<std::tuple<Program, SharedOutputCase>> {};

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A sysop or a BBS that keeps one log for both of the door's outputs
// (`> door.log 2>&1`, `2>&1 | logger`) and no terminal: the reason for a
// fatal ending still reaches it. A regular file is never a caller's line, and
// a local session has no caller's line at all.
TEST_P(FatalWithOutputsShared, TheReasonReachesTheLog) {
  const auto& [prog, c] = GetParam();
  NodeDirectory node;
  node.Config(c.Kind);
  if (c.WithDoorSys) node.DoorSys();
  ChildOptions o;
  o.Program = "/bin/sh";
  o.Args = {"-c", c.Script};
  o.Cwd = node.Path();
  o.Env = {{"DOOR", prog.Path}};
  o.SysopTerminal = false;
  ChildProcess child(o);
  ASSERT_EQ(child.Wait(10000), 0) << child.StderrBytes;
  EXPECT_EQ(FileText(node.Path() + "/rc"), std::to_string(prog.FatalCode) + "\n");
  EXPECT_NE(FileText(node.Path() + "/out").find(c.Message), std::string::npos) << FileText(node.Path() + "/out");
}

INSTANTIATE_TEST_SUITE_P(
    BothPrograms, FatalWithOutputsShared,
    ::testing::Combine(
        ::testing::Values(kCountdown, kCountdown2),
        ::testing::Values(
            SharedOutputCase{"LocalOneFile", "LOCAL", true, "\"$DOOR\" > out 2>&1; echo $? > rc",
                             "Local mode needs the sysop's terminal: this door has none"},
            SharedOutputCase{"LocalOnePipe", "LOCAL", true, "{ \"$DOOR\" 2>&1; echo $? > rc; } | cat > out",
                             "Local mode needs the sysop's terminal: this door has none"},
            SharedOutputCase{"MissingDropFileOneFile", "DOOR.SYS", false, "\"$DOOR\" > out 2>&1; echo $? > rc",
                             "HEY! DOOR.SYS Can't be opened for input!"})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).Name) + "_" + std::get<1>(info.param).Name;
    });

// What a terminal type's own description says its special keys send.
std::string SpecialKeysOf(const char* term) {
  std::string keys;
  for (const char* cap : {"kcuu1", "kcud1", "kcub1", "kcuf1", "khome", "kend", "kich1", "kdch1", "kpp", "knp", "kf1",
                          "kf2", "kf5", "kf10", "kf11", "kf12"})
    keys += TerminfoString(term, cap);
  return keys;
}

class SysopKeys : public ::testing::TestWithParam<std::tuple<Program, const char*>> {};

// At the name prompt every special key is an extended key, which the line
// input passes over; one that came apart into ESC and characters would wipe
// the line or leave its characters in the name.
TEST_P(SysopKeys, SpecialKeysAtTheNamePromptLeaveNothingInTheName) {
  const auto& [prog, term] = GetParam();
  const std::string keys = SpecialKeysOf(term);
  ASSERT_FALSE(keys.empty()) << term;
  NodeDirectory node;
  node.Config("LOCAL");
  DoorRun run(LocalOptions(prog, node, std::string(term)));
  ASSERT_TRUE(run.WaitForSysop("Enter your name")) << run.Child().StderrBytes;
  // Both cursor-key forms, whatever the description says, around the typing.
  run.Child().SysopType("Ann" + keys + "\x1b[C\x1bOD\x1b[H\x1b[F");
  run.Child().SysopType(" Lee" + keys + "\r");
  ASSERT_TRUE(run.WaitForSysop("To continue.")) << run.Sysop.ScreenText();
  ASSERT_TRUE(run.WaitUntil([&] { return ColumnOf(run.Sysop, 25, "Ann Lee ") == 12; })) << run.Sysop.RowText(25);
  run.Child().SysopType("\r");
  EXPECT_EQ(run.Wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, SysopKeys,
                         ::testing::Combine(::testing::Values(kCountdown, kCountdown2),
                                            ::testing::Values("xterm", "screen", "tmux-256color", "linux", "rxvt")),
                         [](const auto& info) {
                           std::string name = std::string(std::get<0>(info.param).Name) + "_" + std::get<1>(info.param);
                           for (char& ch : name)
                             if (ch == '-') ch = '_';
                           return name;
                         });

}  // namespace
