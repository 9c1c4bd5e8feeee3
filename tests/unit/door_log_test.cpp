// The door log's lines: how each is worded, how a caller's or a drop file's
// bytes are escaped, which ending a line reports when a thread notes one, the
// line kinds the serial layer reports, and many processes appending to one
// file at once without a line torn, mixed or lost.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <portico/door/setup/log_internal.h>
#include <portico/platform/clock/clock.h>
#include <portico/platform/files/log_sink.h>
#include <portico/platform/serial/serial.h>
#include "support/door_log_line.h"
#include "support/kit_fixture.h"
#include "support/scratch_dir.h"
#include "support/tcp_line.h"

using namespace portico;

namespace {

std::vector<std::string> FileLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

struct EscapeCase {
  const char* Name;
  std::string Raw;
  std::string Logged;
};

TEST(DoorLogEscape, KeepsPrintableAsciiAndWritesEverythingElseAsHex) {
  const EscapeCase cases[] = {
      {"plain name", "John Quincy Public", "John Quincy Public"},
      {"empty", "", ""},
      {"quote and backslash", "say \"hi\" C:\\BBS", "say \\\"hi\\\" C:\\\\BBS"},
      {"line ends", "one\r\ntwo\n", "one\\x0d\\x0atwo\\x0a"},
      {"a caller's colour sequence", "\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
      {"NUL, BEL, TAB and DEL", std::string("a\0b\a\t\x7f", 6), "a\\x00b\\x07\\x09\\x7f"},
      {"code page 437 letters", "J\x94rg M\x81ller", "J\\x94rg M\\x81ller"},
      {"UTF-8 from a modern BBS", "J\xc3\xb6rg", "J\\xc3\\xb6rg"},
      {"8-bit CSI a terminal would act on", "\x9b" "2J", "\\x9b2J"},
      {"top byte", "\xff", "\\xff"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DoorLogEscape(c.Raw), c.Logged) << c.Name;
    EXPECT_EQ(DoorLogQuote(c.Raw), "\"" + c.Logged + "\"") << c.Name;
  }
}

struct StartCase {
  const char* Name;
  DoorLogSessionFacts Facts;
  std::string Text;
};

TEST(DoorLogStartText, NamesCallerDropFileAndLine) {
  const StartCase cases[] = {
      {"door.sys caller on a socket",
       {2, "John Quincy Public", 2, false, "socket", false, false},
       "node 2: start caller=\"John Quincy Public\" drop=DOOR.SYS line=socket telnet=no charset=cp437"},
      {"door32.sys telnet caller with UTF-8",
       {7, "Ann", 4, false, "TCP", true, true},
       "node 7: start caller=\"Ann\" drop=DOOR32.SYS line=TCP telnet=yes charset=utf-8"},
      {"dorinfo caller on a pseudo-terminal",
       {12, "Bob", 3, false, "pseudo-terminal", false, false},
       "node 12: start caller=\"Bob\" drop=DORINFO.DEF line=pseudo-terminal telnet=no charset=cp437"},
      {"local session: no line to describe",
       {1, "Sysop", 2, true, "", false, false},
       "node 1: start caller=\"Sysop\" drop=LOCAL line=local"},
      {"a name with a colour sequence and a line end",
       {3, "Eve\x1b[2J\r\nnode 9: end", 2, false, "stdio", false, false},
       "node 3: start caller=\"Eve\\x1b[2J\\x0d\\x0anode 9: end\" drop=DOOR.SYS line=stdio telnet=no charset=cp437"},
      {"a drop-file kind the kit does not know",
       {1, "X", 9, false, "serial", false, false},
       "node 1: start caller=\"X\" drop=unknown line=serial telnet=no charset=cp437"},
  };
  for (const auto& c : cases) EXPECT_EQ(DoorLogStartText(c.Facts), c.Text) << c.Name;
}

struct EndCase {
  const char* Name;
  std::string Cause;
  int ExitCode;
  int64_t MsUsed;
  std::string Text;
};

TEST(DoorLogEndText, GivesCauseExitCodeAndTimeUsed) {
  const EndCase cases[] = {
      {"normal at once", DoorLogCauseText(DoorEnding::Normal, {}), 0, 0,
       "node 2: end cause=\"normal\" exit=0 used=0m00s"},
      {"just under a minute", DoorLogCauseText(DoorEnding::CallerHungUp, {}), 0, 59'999,
       "node 2: end cause=\"caller hung up\" exit=0 used=0m59s"},
      {"over an hour", DoorLogCauseText(DoorEnding::TimeLimit, {}), 0, 3'725'000,
       "node 2: end cause=\"time limit\" exit=0 used=62m05s"},
      {"countdown2's fatal -1 as the BBS sees it",
       DoorLogCauseText(DoorEnding::Fatal, "HEY! DOOR.SYS Can't be opened for input!"), -1, 1500,
       "node 2: end cause=\"fatal: HEY! DOOR.SYS Can't be opened for input!\" exit=255 used=0m01s"},
      {"a fatal message with CR LF inside", DoorLogCauseText(DoorEnding::Fatal, "Unable\r\nNo such file"), 1, 0,
       "node 2: end cause=\"fatal: Unable\\x0d\\x0aNo such file\" exit=1 used=0m00s"},
      {"a signal", "signal SIGTERM", 143, 61'000, "node 2: end cause=\"signal SIGTERM\" exit=143 used=1m01s"},
      {"a clock that went backwards", DoorLogCauseText(DoorEnding::Inactivity, {}), 0, -5,
       "node 2: end cause=\"inactivity\" exit=0 used=0m00s"},
      {"the sysop's hang-up", DoorLogCauseText(DoorEnding::SysopHungUp, {}), 0, 0,
       "node 2: end cause=\"sysop hung up\" exit=0 used=0m00s"},
  };
  for (const auto& c : cases) EXPECT_EQ(DoorLogEndText(2, c.Cause, c.ExitCode, c.MsUsed), c.Text) << c.Name;
}

TEST(DoorLogDoorText, QuotesTheDoorsTextAndCutsItAt1000Characters) {
  EXPECT_EQ(DoorLogDoorText(4, "bought 3 turns"), "node 4: door \"bought 3 turns\"");
  EXPECT_EQ(DoorLogDoorText(4, "a\nb"), "node 4: door \"a\\x0ab\"");
  const std::string longText(1500, 'x');
  EXPECT_EQ(DoorLogDoorText(1, longText), "node 1: door \"" + std::string(1000, 'x') + "\"");
}

// A session against a real log file in a scratch directory.
class DoorLogFile : public ::testing::Test {
 protected:
  void SetUp() override {
    KitTest::Fresh(Flavour::Dos);
    DoorLogResetForTest();
    path_ = dir_ / "door.log";
    setenv("PORTICO_LOG", path_.c_str(), 1);
  }
  void TearDown() override {
    DoorLogResetForTest();
    unsetenv("PORTICO_LOG");
    KitTest::TearDown();
  }
  ScratchDir dir_;
  std::string path_;
};

TEST_F(DoorLogFile, EachLineCarriesTimeZoneProgramAndProcessId) {
  DoorLogOpen();
  DoorState.NodeNumber = 5;
  DoorState.UserFullName = "Jane \x1b[5mDoe";
  DoorState.LocalMode = true;
  DoorLogSessionStart();
  DoorLog("found the \"key\"");
  DoorLogSessionEnd();
  const auto lines = FileLines(path_);
  ASSERT_EQ(lines.size(), 3u) << FileBytes(path_);
  const std::string want[] = {
      R"(start caller="Jane \x1b[5mDoe" drop=LOCAL line=local)",
      R"(door "found the \"key\"")",
      R"(end cause="normal" exit=0 used=0m00s)",
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    const auto line = ParseDoorLogLine(lines[i]);
    ASSERT_TRUE(line) << lines[i];
    EXPECT_EQ(line->Program, LogSinkProgramName());
    EXPECT_EQ(line->Pid, getpid());
    EXPECT_EQ(line->Node, 5);
    EXPECT_EQ(line->Body, want[i]);
  }
}

TEST_F(DoorLogFile, AppendsToWhatIsThereAndWritesOneEndLinePerSession) {
  const std::string before = "an earlier line\n";
  dir_.Write("door.log", before);
  DoorLogOpen();
  DoorLogSessionEnd();
  DoorLogSessionEnd();  // a second call (a halt inside the chain) adds nothing
  const std::string bytes = FileBytes(path_);
  ASSERT_EQ(bytes.compare(0, before.size(), before), 0) << bytes;
  EXPECT_EQ(FileLines(path_).size(), 2u) << bytes;
}

TEST_F(DoorLogFile, AnEndingNotedOnAnotherThreadIsNotThisEnding) {
  DoorLogOpen();
  std::thread([] { DoorLogEnding(DoorEnding::TimeLimit); }).join();
  DoorLogSessionEnd();
  const auto lines = FileLines(path_);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("end cause=\"normal\""), std::string::npos) << lines[0];
}

struct HangUpCase {
  const char* Name;
  bool SysopPressedAltH;
  int64_t MsBetween;  // from ALT-H to the hang-up ending
  const char* Cause;
};

TEST_F(DoorLogFile, AHangUpSoonAfterAltHIsTheSysops) {
  const HangUpCase cases[] = {
      {"no ALT-H", false, 0, "caller hung up"},
      {"at once", true, 0, "sysop hung up"},
      {"the line took 9 s to drop", true, 9'000, "sysop hung up"},
      {"long after: the caller left on his own", true, 60'000, "caller hung up"},
  };
  for (const auto& c : cases) {
    DoorLogResetForTest();
    std::remove(path_.c_str());
    ClockUseFake(true);
    DoorLogOpen();
    if (c.SysopPressedAltH) DoorLogSysopHangUp();
    ClockAdvanceFakeMs(c.MsBetween);
    DoorLogEnding(DoorEnding::CallerHungUp);
    DoorLogSessionEnd();
    const auto lines = FileLines(path_);
    ASSERT_EQ(lines.size(), 1u) << c.Name;
    EXPECT_NE(lines[0].find(std::string("end cause=\"") + c.Cause + "\""), std::string::npos)
        << c.Name << ": " << lines[0];
  }
}

TEST_F(DoorLogFile, LogOffWritesNothingAndALogThatCannotOpenTurnsItOff) {
  unsetenv("PORTICO_LOG");
  DoorLogOpen();
  DoorLog("nobody reads this");
  EXPECT_EQ(LogSinkKindNow(), LogSinkKind::Off);
  EXPECT_FALSE(std::ifstream(path_).good());

  for (const std::string& bad : {dir_.Path(), dir_ / "no/such/dir/door.log", std::string("/dev/null")}) {
    EXPECT_FALSE(LogSinkOpen(bad).empty()) << bad;
    EXPECT_EQ(LogSinkKindNow(), LogSinkKind::Off) << bad;
  }
  EXPECT_NE(LogSinkOpen(dir_.Path()).find("Is a directory"), std::string::npos);
}

// An error inside the door (here an exception nobody catches, as the text-file
// reader throws on a read error) ends through the chain, and the end line
// carries the error's own words.
void ReadFails() { throw std::runtime_error("drop file read failed: Input/output error"); }
void DoorWorkThatCannotFail() noexcept { ReadFails(); }

// A door session with the log open, as a program runs it, that meets the error.
void SessionMeetsAnUncaughtError() {
  char program[] = "door";
  char* argv[] = {program, nullptr};
  ProcessStart(1, argv);
  DoorLogOpen();
  SetExitHandler(DoorExitHandler);
  DoorWorkThatCannotFail();
}

TEST_F(DoorLogFile, AnExceptionNobodyCaughtIsLoggedInItsOwnWords) {
  EXPECT_DEATH(SessionMeetsAnUncaughtError(), "drop file read failed");
  const auto lines = FileLines(path_);
  ASSERT_EQ(lines.size(), 1u) << FileBytes(path_);
  EXPECT_NE(lines[0].find("end cause=\"unexpected error: drop file read failed: Input/output error\" exit=134"),
            std::string::npos)
      << lines[0];
}

// The inactivity ending of both flavours on a fake clock (countdown's limit is
// five minutes and cannot be changed, too long for a test of the program).
class DoorLogInactivity : public FlavourTest {};

TEST_P(DoorLogInactivity, TheEndLineSaysInactivity) {
  ScratchDir dir;
  const std::string path = dir / "door.log";
  setenv("PORTICO_LOG", path.c_str(), 1);
  KitTest::LocalSession();
  DoorState.LocalMode = false;
  DoorState.InactivityMinutes = 5;
  ClockUseFake(true);
  MarkActivity();
  EXPECT_EXIT(
      {
        DoorLogResetForTest();
        DoorLogOpen();
        SetExitHandler(DoorExitHandler);
        ClockAdvanceFakeMs(5 * 60'000);
        DoorCheckInactivity();
      },
      ::testing::ExitedWithCode(0), "");
  unsetenv("PORTICO_LOG");
  const auto lines = FileLines(path);
  ASSERT_EQ(lines.size(), 1u) << FileBytes(path);
  EXPECT_NE(lines[0].find("end cause=\"inactivity\" exit=0 used=5m00s"), std::string::npos) << lines[0];
}

INSTANTIATE_TEST_SUITE_P(BothFlavours, DoorLogInactivity, ::testing::Values(Flavour::Dos, Flavour::Os2), FlavourName);

// Many nodes share one log. Each process writes a thousand lines through
// the door's own routine, long enough that two writes of one line would show
// as torn or mixed lines; every line must come back whole, exactly once.
TEST_F(DoorLogFile, ManyProcessesAppendingAtOnceLoseAndMixNothing) {
  constexpr int kProcesses = 50;
  constexpr int kLines = 1000;
  const std::string filler(400, '=');
  std::vector<pid_t> children;
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(go[1]);
      char start;
      if (read(go[0], &start, 1) != 0) _exit(3);  // all start together when the pipe closes
      DoorState.NodeNumber = static_cast<uint8_t>(p + 1);
      DoorLogOpen();
      for (int i = 0; i < kLines; ++i) DoorLog("writer " + std::to_string(p) + " line " + std::to_string(i) + " " + filler);
      _exit(0);
    }
    children.push_back(pid);
  }
  close(go[0]);
  close(go[1]);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  std::vector<std::vector<int>> seen(kProcesses, std::vector<int>(kLines, 0));
  size_t malformed = 0;
  const auto lines = FileLines(path_);
  for (const auto& text : lines) {
    const auto line = ParseDoorLogLine(text);
    int writer = -1, i = -1, end = 0;
    const bool whole = line && std::sscanf(line->Body.c_str(), "door \"writer %d line %d %n", &writer, &i, &end) == 2 &&
                       line->Body.substr(static_cast<size_t>(end)) == filler + "\"" && line->Node == writer + 1 &&
                       writer >= 0 && writer < kProcesses && i >= 0 && i < kLines;
    if (!whole) {
      if (++malformed <= 3) ADD_FAILURE() << "torn or mixed line: " << text.substr(0, 120);
      continue;
    }
    ++seen[static_cast<size_t>(writer)][static_cast<size_t>(i)];
  }
  EXPECT_EQ(malformed, 0u);
  EXPECT_EQ(lines.size(), static_cast<size_t>(kProcesses * kLines));
  for (int p = 0; p < kProcesses; ++p)
    for (int i = 0; i < kLines; ++i)
      if (seen[static_cast<size_t>(p)][static_cast<size_t>(i)] != 1) {
        ADD_FAILURE() << "writer " << p << " line " << i << " appears " << seen[static_cast<size_t>(p)][static_cast<size_t>(i)] << " times";
        return;
      }
}

// The line kinds the start line reports, on real kernel objects handed over
// as countdown2's /H handle.
struct LineKindCase {
  const char* Name;
  int (*MakeDoorEnd)(int& callerEnd);
  const char* Kind;
  bool Telnet;
};

int SocketPairEnd(int& callerEnd) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return -1;
  callerEnd = sv[0];
  return sv[1];
}
int TcpEnd(int& callerEnd) {
  int door = -1;
  if (!TcpPair(AF_INET, callerEnd, door)) return -1;
  return door;
}
int PtyEnd(int& callerEnd) {
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return -1;
  callerEnd = master;
  return slave;
}
int PipeEnd(int& callerEnd) {
  int p[2];
  if (pipe(p) != 0) return -1;
  callerEnd = p[1];
  return p[0];
}

TEST(ComLineKind, NamesTheLineTheDoorWasHanded) {
  const LineKindCase cases[] = {
      {"socket pair", SocketPairEnd, "socket", false},
      {"TCP connection", TcpEnd, "TCP", true},
      {"pseudo-terminal", PtyEnd, "pseudo-terminal", false},
      {"a pipe that is not standard input", PipeEnd, "descriptor", false},
  };
  for (const auto& c : cases) {
    KitTest::Fresh(Flavour::Os2);
    EXPECT_STREQ(ComLineTypeName(ComLineKind().Type), "none") << c.Name;
    int callerEnd = -1;
    const int doorEnd = c.MakeDoorEnd(callerEnd);
    ASSERT_GT(doorEnd, STDERR_FILENO) << c.Name;
    DoorState.ComHandle = doorEnd;  // the layer owns it from here and closes it
    const ComLineInfo info = ComLineKind();
    EXPECT_STREQ(ComLineTypeName(info.Type), c.Kind) << c.Name;
    EXPECT_EQ(info.Telnet, c.Telnet) << c.Name;
    EXPECT_FALSE(info.Utf8) << c.Name;
    KitTest::TearDown();
    close(callerEnd);
  }
}

TEST(ComLineKind, ReportsTheCharacterSetTheSysopChose) {
  KitTest::Fresh(Flavour::Os2);
  setenv("PORTICO_CHARSET", "utf-8", 1);
  int callerEnd = -1;
  DoorState.ComHandle = SocketPairEnd(callerEnd);
  EXPECT_TRUE(ComLineKind().Utf8);
  unsetenv("PORTICO_CHARSET");
  KitTest::TearDown();
  close(callerEnd);
}

}  // namespace
