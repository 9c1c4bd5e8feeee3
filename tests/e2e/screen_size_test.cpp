// The caller's screen size end to end: a tiny door (started as a BBS starts
// it, on a node directory) shows DoorScreenSize() on its second row and each
// Key::Resize on its third. Each source is put in place before the door asks
// (the door waits for a key first), alone and under the ones above it, and
// the door log names the source. A caller on a pseudo-terminal is resized in
// the middle; Debian's telnet client, on a pseudo-terminal of our own, gives
// its window size when asked and again when its window changes; an emulator
// answers the cursor report; a terminal that never answers, or answers what
// cannot be a screen, leaves the size to DOOR.SYS after about a second at
// most.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/door_run.h"
#include "support/door_side.h"
#include "support/tcp_line.h"
#include "support/vterm_screen.h"

namespace {

// A DOOR.SYS for a caller on COM1 with ANSI, saying rows on line 21.
void DoorSysWithRows(NodeDirectory& node, const std::string& rows) {
  node.File("door.sys", {"COM1:", "38400", "8", "2", "38400", "Y", "Y", "Y", "Y", "John Quincy Public",
                         "Springfield, IL", "217-555-0100", "217-555-0199", "SECRET", "100", "12", "12/23/97",
                         "3600", "60", "GR", rows});
}

// BBSDEV.DRP as ENiGMA½ writes it for a stdio door (core/dropfile.js,
// getBbsDevBuffer), for a caller at 132x37.
void BbsDev(NodeDirectory& node) {
  node.File("BBSDEV.DRP", {"1.0", "stdio", "", "John Quincy Public", "1", "132", "37", "Y", "N", "", "", "IBM437",
                           "en-US", "ENiGMA½ BBS 0.5.0", "Xibalba", "nuskooler", "10", "2", "N"});
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A telnet client's window size, as a client sends it: WILL NAWS (the answer
// to the door's DO NAWS) and the subnegotiation (RFC 1073).
std::string Naws(int columns, int rows, bool will = true) {
  std::string bytes = will ? "\xff\xfb\x1f" : "";
  const int values[] = {columns >> 8, columns & 255, rows >> 8, rows & 255};
  bytes += "\xff\xfa\x1f";
  for (const int v : values) {
    bytes.push_back(static_cast<char>(v));
    if (v == 255) bytes.push_back(static_cast<char>(v));  // IAC doubled
  }
  return bytes + "\xff\xf0";
}

struct SourceCase {
  const char* Name;
  const char* Setting;     // PORTICO_SCREEN, or none
  bool BbsDev;             // BBSDEV.DRP says 132x37
  int PtyColumns, PtyRows; // the caller's line a pseudo-terminal of this size (0: a socket pair)
  const char* Naws;        // telnet on the line, the client's window sent before the door asks (or none)
  int EmuColumns, EmuRows; // the caller's emulator (it answers cursor reports)
  const char* Expected;    // the door's second row
  const char* LogLine;     // what the door log says of it
  bool Asked;              // the door asked the terminal
};

void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.Name; }

// Every case has a DOOR.SYS saying 30 rows, the lowest source but the default.
const SourceCase kSources[] = {
    {"SettingBeatsAll", "100x40", true, 120, 50, nullptr, 120, 50, "Size 100x40", "screen 100x40 from PORTICO_SCREEN",
     false},
    {"SettingHeldToRange", "20x300", false, 0, 0, nullptr, 80, 25, "Size 40x255",
     "screen 40x255 from PORTICO_SCREEN (held to the kit's range from 20x300)", false},
    {"BadSettingLeftAside", "wide", true, 0, 0, nullptr, 80, 25, "Size 132x37",
     "screen 132x37 from BBSDEV.DRP (PORTICO_SCREEN=wide is not COLUMNSxROWS, left aside)", false},
    {"BbsDevBeatsThePty", nullptr, true, 120, 50, nullptr, 120, 50, "Size 132x37", "screen 132x37 from BBSDEV.DRP",
     false},
    {"PtyBeatsNaws", nullptr, false, 120, 50, "110x45", 120, 50, "Size 120x50",
     "screen 120x50 from the caller's terminal line", false},
    {"NawsBeatsTheCursorReport", nullptr, false, 0, 0, "110x45", 90, 33, "Size 110x45",
     "screen 110x45 from the telnet client (NAWS)", false},
    {"CursorReportBeatsDoorSys", nullptr, false, 0, 0, nullptr, 90, 33, "Size 90x33",
     "screen 90x33 from the terminal's cursor report", true},
    {"CursorReportOfAWideScreen", nullptr, false, 0, 0, nullptr, 300, 60, "Size 255x60",
     "screen 255x60 from the terminal's cursor report (held to the kit's range from 300x60)", true},
};

class ScreenSizeSources : public ::testing::TestWithParam<SourceCase> {};

TEST_P(ScreenSizeSources, TheBestSourceGivesTheSize) {
  const SourceCase& c = GetParam();
  NodeDirectory node;
  DoorSysWithRows(node, "30");
  if (c.BbsDev) BbsDev(node);
  ChildOptions o = CallerOnSocketPair(SCREEN_SIZE_DOOR_PATH, node);
  o.Env = {{"TERM", "xterm"}, {"PORTICO_LOG", node.Path() + "/door.log"}};
  if (c.Setting) o.Env.emplace_back("PORTICO_SCREEN", c.Setting);
  if (c.PtyColumns > 0) {
    o.Caller = CallerLine::Pty;
    o.TermCols = c.PtyColumns;
    o.TermRows = c.PtyRows;
  }
  o.CallerCols = c.EmuColumns;
  o.CallerRows = c.EmuRows;
  if (c.Naws) o.Env.emplace_back("PORTICO_TELNET", "1");
  DoorRun run(o);
  ASSERT_TRUE(run.WaitForCaller("Ready")) << run.Caller.ScreenText() << run.Child().StderrBytes;
  std::string before;
  if (c.Naws) {
    int columns = 0, rows = 0;
    ASSERT_EQ(std::sscanf(c.Naws, "%dx%d", &columns, &rows), 2);
    before = Naws(columns, rows);
  }
  run.Child().CallerSend(before + "s");
  ASSERT_TRUE(run.WaitUntil([&] { return run.Caller.RowText(2).rfind("Size", 0) == 0; }, 5000))
      << run.Caller.ScreenText() << run.Child().StderrBytes;
  EXPECT_EQ(run.Caller.RowText(2), c.Expected);
  EXPECT_EQ(run.Child().CallerBytes.find("\x1b[6n") != std::string::npos, c.Asked);
  // The question leaves the cursor where it was: right after the size.
  EXPECT_EQ(run.Caller.CursorY(), 2);
  EXPECT_EQ(run.Caller.CursorX(), static_cast<int>(std::string(c.Expected).size()) + 1);
  run.Child().CallerSend("q");
  EXPECT_EQ(run.Wait(), 0) << run.Child().StderrBytes;
  const std::string log = ReadFile(node.Path() + "/door.log");
  EXPECT_NE(log.find(std::string(c.LogLine) + "\n"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(EachSourceUnderTheOnesAbove, ScreenSizeSources, ::testing::ValuesIn(kSources),
                         [](const auto& info) { return std::string(info.param.Name); });

// A terminal that never answers the cursor report, and terminals whose answer
// cannot be a screen: the door goes on with DOOR.SYS's rows, after the
// second's wait at most, and a key typed while it waited still reaches it.
TEST(ScreenSizeAnswers, NoAnswerOrNoScreenLeavesItToDoorSys) {
  const struct {
    const char* Answer;  // what the terminal sends back to ESC [ 6 n (none: nothing)
    const char* LogNote;
  } answers[] = {
      {nullptr, "no answer to the cursor report within a second"},
      {"\x1b[1;1R", "the cursor report 1;1 is no screen's corner"},
      {"\x1b[999;999R", "the cursor report 999;999 is no screen's corner"},
  };
  for (const auto& a : answers) {
    SCOPED_TRACE(a.Answer ? a.Answer : "no answer");
    NodeDirectory node;
    DoorSysWithRows(node, "30");
    ChildOptions o = CallerOnSocketPair(SCREEN_SIZE_DOOR_PATH, node);
    o.Env = {{"TERM", "xterm"}, {"PORTICO_LOG", node.Path() + "/door.log"}};
    ChildProcess door(o);
    auto shows = [&](const char* text) { return door.CallerBytes.find(text) != std::string::npos; };
    ASSERT_TRUE(door.PumpUntil([&] { return shows("Ready"); }, 15000)) << door.StderrBytes;
    door.CallerSend("s");
    ASSERT_TRUE(door.PumpUntil([&] { return shows("\x1b[6n"); }, 5000)) << door.StderrBytes;
    const int64_t asked = TestNowMs();
    door.CallerSend("k");  // typed while the door waits for the answer
    if (a.Answer) door.CallerSend(a.Answer);
    ASSERT_TRUE(door.PumpUntil([&] { return shows("Size 80x30"); }, 5000)) << door.CallerBytes;
    const int64_t waited = TestNowMs() - asked;
    if (a.Answer) {
      EXPECT_LT(waited, 700) << "an answer ends the wait";
    } else {
      EXPECT_GE(waited, 800) << "the answer is waited for about a second";
      EXPECT_LT(waited, 3000) << "and no longer";
    }
    ASSERT_TRUE(door.PumpUntil([&] { return shows("Key Char 6B"); }, 5000)) << door.CallerBytes;
    door.CallerSend("q");
    EXPECT_EQ(door.Wait(15000), 0) << door.StderrBytes;
    const std::string log = ReadFile(node.Path() + "/door.log");
    EXPECT_NE(log.find(std::string("screen 80x30 from DOOR.SYS (") + a.LogNote + ")\n"), std::string::npos) << log;
  }
}

// A caller on a pseudo-terminal (a stdio door under Synchronet or ENiGMA½)
// resizes the window twice: each is one Key::Resize with the new size; a
// size that does not change is none.
TEST(ScreenSizeChanges, APseudoTerminalResizedInTheMiddle) {
  NodeDirectory node;
  DoorSysWithRows(node, "30");
  ChildOptions o = CallerOnSocketPair(SCREEN_SIZE_DOOR_PATH, node);
  o.Env = {{"TERM", "xterm"}};
  o.Caller = CallerLine::Pty;
  o.TermCols = o.CallerCols = 100;
  o.TermRows = o.CallerRows = 30;
  DoorRun run(o);
  ASSERT_TRUE(run.WaitForCaller("Ready")) << run.Caller.ScreenText() << run.Child().StderrBytes;
  run.Child().CallerSend("s");
  ASSERT_TRUE(run.WaitUntil([&] { return run.Caller.RowText(2) == "Size 100x30"; }, 5000)) << run.Caller.ScreenText();
  auto resize = [&](int columns, int rows) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(columns);
    ws.ws_row = static_cast<unsigned short>(rows);
    ASSERT_EQ(ioctl(run.Child().CallerFd(), TIOCSWINSZ, &ws), 0);
  };
  resize(132, 37);
  EXPECT_TRUE(run.WaitUntil([&] { return run.Caller.RowText(3) == "1: Resize 132x37"; }, 5000))
      << run.Caller.ScreenText();
  resize(132, 37);  // the same size again
  resize(45, 12);
  EXPECT_TRUE(run.WaitUntil([&] { return run.Caller.RowText(3) == "2: Resize 45x12"; }, 5000))
      << run.Caller.ScreenText();
  run.Update(200);
  EXPECT_EQ(run.Caller.RowText(3), "2: Resize 45x12");
  run.Child().CallerSend("q");
  EXPECT_EQ(run.Wait(), 0) << run.Child().StderrBytes;
}

// A telnet client's later window sizes: each change is one Key::Resize; the
// same size again is none, and so is a subnegotiation that is not a window
// size. A 255 among the size's bytes comes doubled, as RFC 855 has it.
TEST(ScreenSizeChanges, TelnetWindowSizesLater) {
  NodeDirectory node;
  DoorSysWithRows(node, "30");
  ChildOptions o = CallerOnSocketPair(SCREEN_SIZE_DOOR_PATH, node);
  o.Env = {{"TERM", "xterm"}, {"PORTICO_TELNET", "1"}};
  DoorRun run(o);
  ASSERT_TRUE(run.WaitForCaller("Ready")) << run.Caller.ScreenText() << run.Child().StderrBytes;
  EXPECT_NE(run.Child().CallerBytes.find("\xff\xfd\x1f"), std::string::npos) << "the door asks: DO NAWS";
  run.Child().CallerSend(Naws(100, 30) + "s");
  ASSERT_TRUE(run.WaitUntil([&] { return run.Caller.RowText(2) == "Size 100x30"; }, 5000)) << run.Caller.ScreenText();
  run.Child().CallerSend(Naws(100, 30, false));
  run.Child().CallerSend(std::string("\xff\xfa\x18\x00XTERM\xff\xf0", 11));  // a terminal type, not asked for
  run.Child().CallerSend(Naws(255, 40, false));
  EXPECT_TRUE(run.WaitUntil([&] { return run.Caller.RowText(3) == "1: Resize 255x40"; }, 5000))
      << run.Caller.ScreenText();
  run.Child().CallerSend(Naws(80, 24, false));
  EXPECT_TRUE(run.WaitUntil([&] { return run.Caller.RowText(3) == "2: Resize 80x24"; }, 5000))
      << run.Caller.ScreenText();
  run.Child().CallerSend("x");
  EXPECT_TRUE(run.WaitUntil([&] { return run.Caller.RowText(4) == "Key Char 78"; }, 5000)) << run.Caller.ScreenText();
  EXPECT_EQ(run.Caller.RowText(3), "2: Resize 80x24");
  run.Child().CallerSend("q");
  EXPECT_EQ(run.Wait(), 0) << run.Child().StderrBytes;
}

}  // namespace

namespace {

constexpr const char* kTelnet = "/usr/bin/telnet";

// Debian's telnet client on a pseudo-terminal of our own, 100x30, against the
// door on a TCP connection started as inetd starts a door (the connection its
// standard input and output, no terminal of its own). The client answers the
// door's DO NAWS with its terminal's size, and sends the new size when its
// terminal is resized: the door shows the first and reads the second as
// Key::Resize.
class DebianTelnet : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kTelnet, X_OK) != 0) GTEST_SKIP() << "needs " << kTelnet << " (scripts/deps.sh installs it)";
  }
  void TearDown() override {
    for (const pid_t pid : {client_, door_})
      if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    if (master_ >= 0) close(master_);
  }

  // What the client's terminal shows, read until pred() holds or ms pass.
  bool ClientShows(const std::function<bool()>& pred, int ms = 10000) {
    const int64_t end = TestNowMs() + ms;
    for (;;) {
      if (pred()) return true;
      if (TestNowMs() >= end) return false;
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 50) > 0) {
        char buffer[4096];
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n > 0) screen_.Feed(std::string_view(buffer, static_cast<size_t>(n)));
      }
    }
  }

  void Resize(int columns, int rows) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(columns);
    ws.ws_row = static_cast<unsigned short>(rows);
    ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &ws), 0);
  }

  void Type(const std::string& keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // The door's exit code, or -1 when it is still running after ms.
  int DoorExit(int ms) {
    const int64_t end = TestNowMs() + ms;
    for (;;) {
      int status = 0;
      if (waitpid(door_, &status, WNOHANG) == door_) {
        door_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (TestNowMs() >= end) return -1;
      usleep(5000);
    }
  }

  void Start(NodeDirectory& node) {
    int port = 0;
    const int listener = TcpListen(AF_INET, port);
    ASSERT_GE(listener, 0);
    winsize ws{};
    ws.ws_col = 100;
    ws.ws_row = 30;
    int slave = -1;
    ASSERT_EQ(openpty(&master_, &slave, nullptr, nullptr, &ws), 0);
    client_ = fork();
    if (client_ == 0) {
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, 0);
      dup2(slave, 1);
      dup2(slave, 2);
      for (int fd = 3; fd < 1024; ++fd) close(fd);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      std::string portText = std::to_string(port);
      char* envp[] = {const_cast<char*>("PATH=/usr/bin:/bin"), const_cast<char*>("TERM=xterm"),
                      const_cast<char*>("LANG=C.UTF-8"), nullptr};
      char* argv[] = {const_cast<char*>(kTelnet), const_cast<char*>("127.0.0.1"), portText.data(), nullptr};
      execve(kTelnet, argv, envp);
      _exit(122);
    }
    close(slave);
    const int line = TcpAccept(listener, 10000);
    close(listener);
    ASSERT_GE(line, 0);
    const std::string errors = node.Path() + "/stderr.txt";
    const std::string log = "PORTICO_LOG=" + node.Path() + "/door.log";
    door_ = fork();
    if (door_ == 0) {
      setsid();  // no controlling terminal: nobody watches at the BBS
      dup2(line, 0);
      dup2(line, 1);
      const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(err, 2);
      for (int fd = 3; fd < 1024; ++fd) close(fd);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      if (chdir(node.Path().c_str()) != 0) _exit(121);
      std::string env[] = {"PATH=/usr/bin:/bin", "LANG=C.UTF-8", log};
      char* envp[] = {env[0].data(), env[1].data(), env[2].data(), nullptr};
      std::string args[] = {SCREEN_SIZE_DOOR_PATH, "/D" + node.Path(), "/N2"};
      char* argv[] = {args[0].data(), args[1].data(), args[2].data(), nullptr};
      execve(SCREEN_SIZE_DOOR_PATH, argv, envp);
      _exit(122);
    }
    close(line);
  }

  VTermScreenReader screen_{30, 100};
  int master_ = -1;
  pid_t client_ = -1, door_ = -1;
};

TEST_F(DebianTelnet, TheClientsWindowAndItsChange) {
  NodeDirectory node;
  DoorSysWithRows(node, "30");
  Start(node);
  ASSERT_TRUE(ClientShows([&] { return ScreenShows(screen_, "Ready"); })) << screen_.ScreenText();
  Type("s");
  ASSERT_TRUE(ClientShows([&] { return screen_.RowText(2) == "Size 100x30"; })) << screen_.ScreenText();
  Resize(132, 37);
  EXPECT_TRUE(ClientShows([&] { return screen_.RowText(3) == "1: Resize 132x37"; })) << screen_.ScreenText();
  Resize(90, 28);
  EXPECT_TRUE(ClientShows([&] { return screen_.RowText(3) == "2: Resize 90x28"; })) << screen_.ScreenText();
  Type("q");
  EXPECT_EQ(DoorExit(10000), 0) << ReadFile(node.Path() + "/stderr.txt");
  const std::string log = ReadFile(node.Path() + "/door.log");
  EXPECT_NE(log.find("screen 100x30 from the telnet client (NAWS)\n"), std::string::npos) << log;
  EXPECT_NE(log.find("screen 90x28 from the telnet client (NAWS)\n"), std::string::npos) << log;
}

}  // namespace
