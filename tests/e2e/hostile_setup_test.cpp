// Start-up against a BBS that gets things wrong and a folder others can write
// to: a descriptor number the BBS never handed over, a door log that is a
// FIFO or a program name with a line end in it, a drop file that says "no
// caller" (or says nothing) where no sysop sits at the terminal, and numbers
// and paths beyond the usual sizes. Each row runs the real program and looks
// at the exit code, the message, what the caller received and the door log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/door_log_line.h"
#include "support/door_report.h"
#include "support/door_run.h"

void PrintTo(const Program& p, std::ostream* os) { *os << p.Name; }

namespace {

const Program kOneliners{ONELINERS_PATH, "oneliners", 255};

std::string Seen(DoorRun& run) {
  return "caller:\n" + run.Caller.ScreenText() + "\nsysop:\n" + run.Sysop.ScreenText() + "\nstderr:\n" +
         run.Child().StderrBytes;
}

const std::vector<std::string> kDoorSysLocal = {"COM0:", "0", "8", "2", "0", "Y", "Y", "Y", "Y", "Ann Local",
                                                "Here", "555", "555", "X", "100", "12", "12/23/97", "3600",
                                                "60", "GR"};
const std::vector<std::string> kDoor32Local = {"0", "0", "0", "Test BBS", "1", "Ann Local", "ann", "100",
                                               "60", "1", "2"};
const std::vector<std::string> kDorInfoLocal = {"Test BBS", "Sysop", "", "COM0", "0 BAUD,N,8,1", "0", "ANN",
                                                "LOCAL", "Here", "1", "100", "60"};

// ---------------------------------------------------------------------------
// A descriptor number that was not open when the door started is never the
// caller's line, even where the door has since opened one of its own there:
// the wake-up eventfd (3) or the door log (4).

struct HandleCase {
  const char* Name;
  Program Prog;
  const char* DropKind;                // line 3 of quelmark.cfg
  std::vector<std::string> Args;       // after /D<node> /N2
  std::string Com1;                    // PORTICO_COM1, empty: unset
  std::string Door32Handle;            // DOOR32.SYS line 2, with DropKind DOOR32.SYS
  std::vector<std::string> Messages;   // on standard error
};

void PrintTo(const HandleCase& c, std::ostream* os) { *os << c.Prog.Name << " " << c.Name; }

const char* const kHandleMessage = "HEY! The line handle from the BBS can't be used!";
const char* const kNotHandedOver = ": not handed over by the BBS (it was not open when the door started)";

std::vector<HandleCase> HandleCases() {
  std::vector<HandleCase> cases;
  for (const Program& p : {kCountdown, kCountdown2}) {
    cases.push_back({"Door32Handle4IsTheLog", p, "DOOR32.SYS", {}, "", "4", {kHandleMessage, std::string("handle 4") + kNotHandedOver}});
    cases.push_back({"Door32Handle3", p, "DOOR32.SYS", {}, "", "3", {kHandleMessage, std::string("handle 3") + kNotHandedOver}});
    cases.push_back({"Com1Fd4IsTheLog", p, "DOOR.SYS", {}, "fd:4", "",
                     {p.FatalCode == 1 ? "You need a FOSSIL DRIVER to run this DOOR!"
                                       : "Unable to initialise COM1 - It is either being used by another",
                      std::string("PORTICO_COM1=fd:4") + kNotHandedOver}});
  }
  cases.push_back({"SwitchH4IsTheLog", kCountdown2, "DOOR.SYS", {"/H4"}, "", "", {kHandleMessage, std::string("handle 4") + kNotHandedOver}});
  cases.push_back({"SwitchH3", kCountdown2, "DOOR.SYS", {"/H3"}, "", "", {kHandleMessage, std::string("handle 3") + kNotHandedOver}});
  return cases;
}

class HandleNotHandedOver : public ::testing::TestWithParam<HandleCase> {};

TEST_P(HandleNotHandedOver, EndsWithTheFatalMessageAndNothingInTheLogButTheEnd) {
  const HandleCase& c = GetParam();
  NodeDirectory node;
  node.Config(c.DropKind);
  if (std::string(c.DropKind) == "DOOR32.SYS")
    node.File("door32.sys", {"2", c.Door32Handle, "38400", "Test BBS", "1", "Jane Caller", "jane", "100", "60", "1", "2"});
  else
    node.DoorSys("Jane Caller");
  const std::string log = node.Path() + "/door.log";
  std::vector<std::string> switches = {"/N2"};
  switches.insert(switches.end(), c.Args.begin(), c.Args.end());
  ChildOptions o = CallerOnSocketPair(c.Prog.Path, node, switches);
  o.SysopTerminal = false;
  o.Env = {{"PORTICO_LOG", log}};
  if (!c.Com1.empty()) o.Env.push_back({"PORTICO_COM1", c.Com1});
  DoorRun run(o);
  EXPECT_EQ(run.Wait(10000), c.Prog.FatalCode) << Seen(run);
  const std::string& err = run.Child().StderrBytes;
  for (const auto& m : c.Messages) EXPECT_NE(err.find(m), std::string::npos) << err;
  // The caller (on standard input and output here) was never written to.
  EXPECT_EQ(run.Child().CallerBytes, "");
  // The log holds the end line and nothing the door meant for a caller.
  const auto lines = LogLines(log);
  ASSERT_EQ(lines.size(), 1u) << Joined(lines);
  const auto end = ParseDoorLogLine(lines[0]);
  ASSERT_TRUE(end) << lines[0];
  EXPECT_NE(end->Body.find("end cause=\"fatal: "), std::string::npos) << end->Body;
  EXPECT_NE(end->Body.find(kNotHandedOver), std::string::npos) << end->Body;
  EXPECT_NE(end->Body.find(" exit=" + std::to_string(c.Prog.FatalCode) + " "), std::string::npos) << end->Body;
}

INSTANTIATE_TEST_SUITE_P(Programs, HandleNotHandedOver, ::testing::ValuesIn(HandleCases()),
                         [](const ::testing::TestParamInfo<HandleCase>& info) {
                           return std::string(info.param.Prog.Name) + "_" + info.param.Name;
                         });

class BothPrograms : public ::testing::TestWithParam<Program> {};

// A handle the BBS did hand over is still the line when it has the number the
// log would otherwise take: the log goes elsewhere and says so.
TEST_P(BothPrograms, AnInheritedHandle4IsTheLineWithTheLogOpen) {
  NodeDirectory node;
  node.Config("DOOR32.SYS");
  node.File("door32.sys", {"1", "4", "38400", "Test BBS", "1", "Jane Caller", "jane", "100", "60", "1", "2"});
  const std::string log = node.Path() + "/door.log";
  ChildOptions o;
  o.Program = GetParam().Path;
  o.Args = {"/D" + node.Path()};
  o.Cwd = node.Path();
  o.Caller = CallerLine::InheritedSocket;
  o.InheritedFd = 4;
  o.Env = {{"PORTICO_LOG", log}};
  DoorRun run(o);
  ASSERT_TRUE(run.WaitForCaller("To continue.")) << Seen(run);
  run.Child().CallerSend("\r");
  EXPECT_EQ(run.Wait(), 0) << Seen(run);
  const auto lines = LogLines(log);
  ASSERT_EQ(lines.size(), 2u) << Joined(lines);
  const auto start = ParseDoorLogLine(lines[0]);
  ASSERT_TRUE(start) << lines[0];
  EXPECT_EQ(start->Body, R"(start caller="Jane Caller" drop=DOOR32.SYS line=socket telnet=no charset=cp437)");
}

// ---------------------------------------------------------------------------
// The door log: a FIFO never holds the door, and the program's name cannot
// start a line of its own.

TEST_P(BothPrograms, AFifoAsTheLogIsRefusedInOneLineAndTheSessionGoesOn) {
  for (const bool reader : {false, true}) {
    NodeDirectory node;
    node.Config("DOOR.SYS");
    node.DoorSys("Jane Caller");
    const std::string fifo = node.Path() + "/door.log";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // With a reader the open itself succeeds; it is still no file.
    const int readEnd = reader ? open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    ChildOptions o = CallerOnSocketPair(GetParam().Path, node);
    o.Env = {{"PORTICO_LOG", fifo}};
    DoorRun run(o);
    ASSERT_TRUE(run.WaitForCaller("To continue.", 10000)) << "reader " << reader << "\n" << Seen(run);
    run.Child().CallerSend("\r");
    EXPECT_EQ(run.Wait(), 0) << Seen(run);
    EXPECT_EQ(run.Child().StderrBytes, std::string(GetParam().Name) + ": no door log: " + fifo +
                                           ": not a regular file (PORTICO_LOG); the session goes on without it\n");
    if (readEnd >= 0) {
      char buf[256];
      EXPECT_LE(read(readEnd, buf, sizeof buf), 0) << "a line went into the FIFO";
      close(readEnd);
    }
  }
}

TEST_P(BothPrograms, AProgramNameWithALineEndIsEscapedInTheLog) {
  NodeDirectory node;
  node.Config("DOOR.SYS");
  node.DoorSys("Jane Caller");
  const std::string log = node.Path() + "/door.log";
  const std::string link = node.Path() + "/x\n2026-01-01 00:00:00 +0000 forged node 9: end";
  std::filesystem::create_symlink(GetParam().Path, link);
  ChildOptions o = CallerOnSocketPair(link, node);
  o.Env = {{"PORTICO_LOG", log}};
  DoorRun run(o);
  ASSERT_TRUE(run.WaitForCaller("To continue.")) << Seen(run);
  run.Child().CallerSend("\r");
  EXPECT_EQ(run.Wait(), 0) << Seen(run);
  const auto lines = LogLines(log);
  ASSERT_EQ(lines.size(), 2u) << Joined(lines);
  for (const auto& line : lines) {
    const auto parsed = ParseDoorLogLine(line);
    ASSERT_TRUE(parsed) << line;
    EXPECT_EQ(parsed->Program, "x\\x0a2026-01-01 00:00:00 +0000 forged node 9: end");
    EXPECT_EQ(parsed->Pid, run.Child().Pid());
  }
}

// ---------------------------------------------------------------------------
// A drop file that says "no caller" makes a local session only where a sysop
// sits at the terminal; one that says nothing is the drop-file error.

enum class Terminal {
  None,       // no terminal at all, standard input and output /dev/null
  CallersPty, // the BBS's pseudo-terminal for the caller: controlling terminal and stdio
};

struct LocalCase {
  const char* Name;
  Program Prog;
  const char* DropKind;  // line 3 of the configuration
  std::vector<std::string> DropFile;  // its name, then its lines
  Terminal Where;
  std::vector<std::string> Messages;
};

void PrintTo(const LocalCase& c, std::ostream* os) { *os << c.Prog.Name << " " << c.Name; }

std::vector<std::string> Named(const char* name, const std::vector<std::string>& lines) {
  std::vector<std::string> file = {name};
  file.insert(file.end(), lines.begin(), lines.end());
  return file;
}

const char* const kNoTerminal = "Local mode needs the sysop's terminal: this door has none";
const char* const kCallersTerminal = "but the terminal is the line the door was started on for a caller";

std::vector<LocalCase> LocalCases() {
  std::vector<LocalCase> cases;
  for (const Program& p : {kCountdown, kCountdown2, kOneliners}) {
    const auto doorSys = Named("door.sys", kDoorSysLocal);
    const auto door32 = Named("door32.sys", kDoor32Local);
    cases.push_back({"DoorSysCom0NoTerminal", p, "DOOR.SYS", doorSys, Terminal::None,
                     {"HEY! DOOR.SYS says there is no caller (a local session)", kNoTerminal}});
    cases.push_back({"DoorSysCom0CallersPty", p, "DOOR.SYS", doorSys, Terminal::CallersPty,
                     {"HEY! DOOR.SYS says there is no caller (a local session)", kCallersTerminal}});
    cases.push_back({"Door32Type0NoTerminal", p, "DOOR32.SYS", door32, Terminal::None,
                     {"HEY! DOOR32.SYS says there is no caller (a local session)", kNoTerminal}});
    cases.push_back({"Door32Type0CallersPty", p, "DOOR32.SYS", door32, Terminal::CallersPty,
                     {"HEY! DOOR32.SYS says there is no caller (a local session)", kCallersTerminal}});
    cases.push_back({"EmptyDoorSysCallersPty", p, "DOOR.SYS", {"door.sys"}, Terminal::CallersPty,
                     {"HEY! DOOR.SYS Can't be opened for input!", "DOOR.SYS is empty"}});
    cases.push_back({"GarbageDoorSysNoTerminal", p, "DOOR.SYS", {"door.sys", "\x01\x02garbage", "x"}, Terminal::None,
                     {"HEY! DOOR.SYS Can't be opened for input!", "DOOR.SYS: line 1 names no COM port"}});
    cases.push_back({"GarbageDoor32CallersPty", p, "DOOR32.SYS", {"door32.sys", "telnet", "5"}, Terminal::CallersPty,
                     {"HEY! DOOR32.SYS Can't be opened for input!", "DOOR32.SYS: line 1 is not a comm type"}});
  }
  for (const Program& p : {kCountdown, kCountdown2}) {
    cases.push_back({"DorInfoCom0CallersPty", p, "DORINFO.DEF", Named("dorinfo1.def", kDorInfoLocal),
                     Terminal::CallersPty,
                     {"HEY! DORINFO1.DEF says there is no caller (a local session)", kCallersTerminal}});
    cases.push_back({"EmptyDorInfoNoTerminal", p, "DORINFO.DEF", {"dorinfo1.def", "", "", ""}, Terminal::None,
                     {"HEY! DORINFO1.DEF Can't be opened for input!", "DORINFO1.DEF is empty"}});
  }
  return cases;
}

ChildOptions StartedOn(const Program& p, const NodeDirectory& node, Terminal where) {
  ChildOptions o;
  o.Program = p.Path;
  o.Args = {"/D" + node.Path()};
  o.Cwd = node.Path();
  o.SysopTerminal = false;
  o.Caller = where == Terminal::CallersPty ? CallerLine::Pty : CallerLine::None;
  // A BBS on a pseudo-terminal gives the door that terminal for everything.
  o.StderrToCaller = false;
  return o;
}

class LocalDropFileWithoutSysop : public ::testing::TestWithParam<LocalCase> {};

TEST_P(LocalDropFileWithoutSysop, IsTheFatalSetUpEndingNamingTheDropFile) {
  const LocalCase& c = GetParam();
  NodeDirectory node;
  const std::string log = node.Path() + "/door.log";
  // oneliners reads its own configuration, with the kind on line 3 likewise.
  node.File(c.Prog.Name == std::string("oneliners") ? "oneliners.cfg" : "quelmark.cfg",
            {"Test BBS", "Sysop Name", c.DropKind, "0"});
  node.File(c.DropFile[0], std::vector<std::string>(c.DropFile.begin() + 1, c.DropFile.end()));
  ChildOptions o = StartedOn(c.Prog, node, c.Where);
  o.Env = {{"PORTICO_LOG", log}};
  DoorRun run(o);
  EXPECT_EQ(run.Wait(10000), c.Prog.FatalCode) << Seen(run);
  // The drop-file error shows where it always has: on the terminal the door
  // was started on (as for a missing drop file), or on standard error without
  // one. The refused local session never draws on a caller's terminal.
  const bool dropFileError = c.Messages[0].find("Can't be opened") != std::string::npos;
  const bool onTerminal = dropFileError && c.Where == Terminal::CallersPty;
  const std::string& said = onTerminal ? run.Child().CallerBytes : run.Child().StderrBytes;
  for (const auto& m : c.Messages) EXPECT_NE(said.find(m), std::string::npos) << Seen(run);
  // Nothing meant for a sysop, and no session, reached a caller's terminal.
  for (const char* local : {"ALT-C", "Time Left", "local mode", "To continue", "HEY!"}) {
    if (onTerminal && std::string(local) == "HEY!") continue;
    EXPECT_EQ(run.Child().CallerBytes.find(local), std::string::npos) << local << "\n" << run.Child().CallerBytes;
  }
  if (!onTerminal) {
    EXPECT_EQ(run.Child().CallerBytes.find("\x1b[?1049h"), std::string::npos);
  }
  const auto lines = LogLines(log);
  ASSERT_EQ(lines.size(), 1u) << Joined(lines);
  const auto end = ParseDoorLogLine(lines[0]);
  ASSERT_TRUE(end) << lines[0];
  EXPECT_NE(end->Body.find("end cause=\"fatal: HEY! "), std::string::npos) << end->Body;
  // No entry on the wall for a nameless local caller.
  EXPECT_FALSE(std::filesystem::exists(node.Path() + "/oneliners.dat"));
}

INSTANTIATE_TEST_SUITE_P(Programs, LocalDropFileWithoutSysop, ::testing::ValuesIn(LocalCases()),
                         [](const ::testing::TestParamInfo<LocalCase>& info) {
                           return std::string(info.param.Prog.Name) + "_" + info.param.Name;
                         });

// Where a sysop sits at the terminal the same drop files still make a local
// session: the sysop's pseudo-terminal as the door's controlling terminal
// (standard input and output elsewhere), or the door run as a job of a shell
// with job control on the terminal that is also its standard input and output.
struct SysopCase {
  const char* Name;
  Program Prog;
  const char* DropKind;
  std::vector<std::string> DropFile;
  bool FromAShell;
};

void PrintTo(const SysopCase& c, std::ostream* os) { *os << c.Prog.Name << " " << c.Name; }

std::vector<SysopCase> SysopCases() {
  std::vector<SysopCase> cases;
  for (const Program& p : {kCountdown, kCountdown2}) {
    cases.push_back({"DoorSysCom0", p, "DOOR.SYS", Named("door.sys", kDoorSysLocal), false});
    cases.push_back({"Door32Type0", p, "DOOR32.SYS", Named("door32.sys", kDoor32Local), false});
    cases.push_back({"DoorSysCom0FromAShell", p, "DOOR.SYS", Named("door.sys", kDoorSysLocal), true});
    cases.push_back({"Door32Type0FromAShell", p, "DOOR32.SYS", Named("door32.sys", kDoor32Local), true});
  }
  return cases;
}

class LocalDropFileWithSysop : public ::testing::TestWithParam<SysopCase> {};

TEST_P(LocalDropFileWithSysop, RunsTheLocalSession) {
  const SysopCase& c = GetParam();
  NodeDirectory node;
  node.Config(c.DropKind);
  node.File(c.DropFile[0], std::vector<std::string>(c.DropFile.begin() + 1, c.DropFile.end()));
  ChildOptions o;
  o.Cwd = node.Path();
  if (c.FromAShell) {
    // "set -m": the shell runs the door in a process group of its own and
    // hands it the terminal, as a sysop's interactive shell does.
    o.Program = "/bin/sh";
    o.Args = {"-c", "set -m; '" + std::string(c.Prog.Path) + "' '/D" + node.Path() + "'"};
    o.Caller = CallerLine::Pty;
  } else {
    o.Program = c.Prog.Path;
    o.Args = {"/D" + node.Path()};
  }
  DoorRun run(o);
  VTermScreenReader& screen = c.FromAShell ? run.Caller : run.Sysop;
  ASSERT_TRUE(run.WaitUntil([&] { return ScreenShows(screen, "To continue."); })) << Seen(run);
  // (countdown2's status thread draws the bar in its own time.)
  EXPECT_TRUE(run.WaitUntil([&] { return ScreenShows(screen, "ALT-C to Chat"); }, 5000)) << screen.ScreenText();
  if (c.FromAShell) run.Child().CallerSend("\r");
  else run.Child().SysopType("\r");
  EXPECT_EQ(run.Wait(), 0) << Seen(run);
}

INSTANTIATE_TEST_SUITE_P(Programs, LocalDropFileWithSysop, ::testing::ValuesIn(SysopCases()),
                         [](const ::testing::TestParamInfo<SysopCase>& info) {
                           return std::string(info.param.Prog.Name) + "_" + info.param.Name;
                         });

// ---------------------------------------------------------------------------
// Sizes: a /D path longer than 255 characters, minutes beyond 16 bits, an
// inactivity limit out of range.

TEST_P(BothPrograms, ADropFilePathLongerThan255CharactersIsKeptWhole) {
  NodeDirectory node;
  node.Config("DOOR.SYS");
  std::string deep = node.Path();
  while (deep.size() < 320) deep += "/node-directory-of-some-length";
  std::filesystem::create_directories(deep);
  NodeDirectory scratch;
  scratch.DoorSys("Jane Deep");
  std::filesystem::copy_file(scratch.Path() + "/door.sys", deep + "/door.sys");
  ChildOptions o = CallerOnSocketPair(GetParam().Path, node);
  o.Args = {"/D" + deep + "/"};
  DoorRun run(o);
  ASSERT_TRUE(run.WaitForCaller("To continue.")) << Seen(run);
  // (countdown2's status thread draws the name in its own time.)
  EXPECT_TRUE(run.WaitUntil([&] { return ScreenShows(run.Sysop, "Jane Deep") || ScreenShows(run.Sysop, "JANE DEEP"); },
                            5000))
      << run.Sysop.ScreenText();
  run.Child().CallerSend("\r");
  EXPECT_EQ(run.Wait(), 0) << Seen(run);
}

// 40000 and 70000 minutes are more than either program gives: its most, not a
// number wrapped round (40000 once read as -25536, which refused entry).
TEST_P(BothPrograms, MinutesBeyond16BitsAreTheMostTheDoorGives) {
  const bool dos = GetParam().FatalCode == 1;
  for (const char* minutes : {"40000", "70000"}) {
    NodeDirectory node;
    node.Config("DOOR.SYS");
    node.DoorSys("Jane Caller", minutes);
    DoorRun run(CallerOnSocketPair(GetParam().Path, node));
    ASSERT_TRUE(run.WaitForCaller("To continue.")) << minutes << "\n" << Seen(run);
    const std::string most = dos ? "Time Left: 999mins" : "Time Left: 9999mins";
    EXPECT_TRUE(run.WaitUntil([&] { return run.Sysop.RowText(25).find(most) != std::string::npos; }, 5000))
        << minutes << ": " << run.Sysop.RowText(25);
    run.Child().CallerSend("\r");
    EXPECT_EQ(run.Wait(), 0) << Seen(run);
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, BothPrograms, ::testing::Values(kCountdown, kCountdown2),
                         [](const ::testing::TestParamInfo<Program>& info) { return std::string(info.param.Name); });

// countdown2's /I out of range is the default five minutes, as line 4 of the
// configuration file reads it, never an ending at once.
TEST(InactivitySwitch, OutOfRangeIsTheDefaultNotAnEndingAtOnce) {
  for (const char* value : {"/I-1", "/I40000", "/I70000"}) {
    NodeDirectory node;
    node.Config("DOOR.SYS");
    node.DoorSys("Jane Caller");
    const std::string log = node.Path() + "/door.log";
    ChildOptions o = CallerOnSocketPair(kCountdown2.Path, node, {value});
    o.Env = {{"PORTICO_LOG", log}};
    DoorRun run(o);
    ASSERT_TRUE(run.WaitForCaller("To continue.")) << value << "\n" << Seen(run);
    // The old fault ended the session within the status thread's first rounds.
    run.Update(2500);
    EXPECT_TRUE(run.Child().Running()) << value << "\n" << Seen(run);
    EXPECT_FALSE(ScreenShows(run.Caller, "No activity")) << value << "\n" << run.Caller.ScreenText();
    run.Child().CallerSend("\r");
    EXPECT_EQ(run.Wait(), 0) << value << "\n" << Seen(run);
    const auto lines = LogLines(log);
    ASSERT_EQ(lines.size(), 2u) << Joined(lines);
    EXPECT_NE(lines[1].find("end cause=\"normal\" exit=0"), std::string::npos) << lines[1];
  }
}

}  // namespace
