// A caller with Debian's telnet client: the door served over loopback TCP as
// a stand-alone telnet door is (the accepted connection is its standard input
// and output, no sysop's terminal), the client running in a tmux pane and
// driven there as a person would. What the client's screen shows is read back
// from tmux.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/door_report.h"
#include "support/door_run.h"
#include "support/door_side.h"
#include "support/tcp_line.h"
#include "support/tmux_pane.h"
#include "support/vterm_screen.h"

namespace {
constexpr const char* kTelnet = "/usr/bin/telnet";

// The door on an accepted connection, started as inetd would start it.
class TelnetDoor {
 public:
  TelnetDoor(const Program& program, const std::string& charset) : program_(program), charset_(charset) {
    node_.Config("door.sys");
    node_.DoorSys();
    listener_ = TcpListen(AF_INET, port_);
  }
  ~TelnetDoor() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (listener_ >= 0) close(listener_);
  }
  int Port() const { return port_; }

  // Accepts the client's connection and starts the door on it.
  bool Serve() {
    const int line = TcpAccept(listener_, 10000);
    if (line < 0) return false;
    const std::string errors = node_.Path() + "/stderr.txt";
    pid_ = fork();
    if (pid_ == 0) {
      setsid();  // no controlling terminal: nobody watches at the BBS
      dup2(line, 0);
      dup2(line, 1);
      const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(err, 2);
      for (int fd = 3; fd < 1024; ++fd) close(fd);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      if (chdir(node_.Path().c_str()) != 0) _exit(121);
      std::string env[] = {"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "PORTICO_CHARSET=" + charset_};
      char* envp[] = {env[0].data(), env[1].data(), env[2].data(), nullptr};
      std::string args[] = {program_.Path, "/D" + node_.Path(), "/N2"};
      char* argv[] = {args[0].data(), args[1].data(), args[2].data(), nullptr};
      execve(program_.Path, argv, envp);
      _exit(122);
    }
    close(line);
    return pid_ > 0;
  }

  // The door's exit code, or -1 when it is still running after timeoutMs.
  int Wait(int timeoutMs) {
    const int64_t end = TestNowMs() + timeoutMs;
    for (;;) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (TestNowMs() >= end) return -1;
      usleep(5000);
    }
  }

 private:
  Program program_;
  std::string charset_;
  NodeDirectory node_;
  int listener_ = -1;
  int port_ = 0;
  pid_t pid_ = -1;
  bool ended_ = false;
};

// Polls the pane until its screen text holds what.
bool PaneShows(TmuxPane& pane, const std::string& what, int timeoutMs = 15000) {
  const int64_t end = TestNowMs() + timeoutMs;
  while (TestNowMs() < end) {
    if (pane.Capture().find(what) != std::string::npos) return true;
    usleep(50000);
  }
  return false;
}

// The pane's screen with its colours, through an independent emulator.
void LoadScreen(TmuxPane& pane, VTermScreenReader& screen) {
  std::istringstream lines(pane.Capture(true));
  std::string line, joined;
  for (int y = 0; std::getline(lines, line) && y < 25; ++y) joined += (y ? "\r\n" : "") + line;
  screen.Feed(joined);
}

int RowOf(const VTermScreenReader& screen, const std::string& text) {
  for (int y = 1; y <= 25; ++y)
    if (screen.RowText(y).find(text) != std::string::npos) return y;
  return 0;
}

struct ClientCase {
  Program Prog;
  const char* Charset;
};

void PrintTo(const ClientCase& c, std::ostream* os) { *os << c.Prog.Name << " " << c.Charset; }

std::string CaseName(const ::testing::TestParamInfo<ClientCase>& info) {
  return std::string(info.param.Prog.Name) + (std::string(info.param.Charset) == "utf-8" ? "_Utf8" : "_Cp437");
}

class TelnetClient : public ::testing::TestWithParam<ClientCase> {
 protected:
  void SetUp() override {
    if (!HaveTmuxAnd(kTelnet)) GTEST_SKIP() << "needs " << kTelnet << " and tmux (scripts/deps.sh installs both)";
  }
};

TEST_P(TelnetClient, TheCallerSeesTheReportAndEnterEndsTheCall) {
  const ClientCase& c = GetParam();
  TelnetDoor door(c.Prog, c.Charset);
  ASSERT_GT(door.Port(), 0);
  TmuxPane pane("exec " + std::string(kTelnet) + " 127.0.0.1 " + std::to_string(door.Port()));
  ASSERT_TRUE(door.Serve()) << pane.Capture();
  ASSERT_TRUE(PaneShows(pane, "To continue.")) << pane.Capture();

  // The report, row under row, with its colours. The client's own greeting
  // came first; a clear screen leaves the cursor where it was, so the report
  // starts lower down than on a PC.
  VTermScreenReader screen(25, 80);
  LoadScreen(pane, screen);
  const int top = RowOf(screen, "Days until Janurary First 2000.");
  ASSERT_GT(top, 0) << screen.ScreenText();
  EXPECT_EQ(screen.RowText(top + 1), "           Written by: Orvandel  on: 12/23/1997");
  EXPECT_EQ(screen.RowText(top + 5), "    Janurary 1 2000 is day number: 730120");
  EXPECT_EQ(screen.RowText(top + 4).find("    Today is day number: "), 0u) << screen.RowText(top + 4);
  EXPECT_EQ(screen.RowText(top + 9).substr(0, std::string(kPrompt).size()), kPrompt);
  const struct {
    int X, Dy, Fg;
    const char* What;
  } colours[] = {
      {23, 0, 12, "D of Days"}, {24, 0, 4, "ays"},   {49, 0, 10, "2000"},  {24, 1, 15, "Orvandel"},
      {38, 1, 8, "12/23/1997"}, {6, 2, 9, "-=-="},   {28, 9, 15, "Press"}, {35, 9, 12, "ENTER"},
  };
  for (const auto& k : colours) {
    EXPECT_EQ(screen.At(k.X, top + k.Dy).Fg, k.Fg) << k.What;
    EXPECT_EQ(screen.At(k.X, top + k.Dy).Bg, 0) << k.What;
  }

  // The indicator turns while the door waits. On a UTF-8 line its upright
  // and level strokes are box lines on the client's screen.
  const bool utf8 = std::string(c.Charset) == "utf-8";
  std::set<std::string> strokes;
  const int64_t end = TestNowMs() + 5000;
  while (TestNowMs() < end && strokes.size() < (utf8 ? 4u : 2u)) {
    const std::string text = pane.Capture();
    for (const char* s : {"\u2502", "\u2500", "/", "\\"})
      if (text.find(s) != std::string::npos) strokes.insert(s);
    usleep(30000);
  }
  EXPECT_TRUE(strokes.count("/") && strokes.count("\\")) << "the indicator did not turn";
  if (utf8) {
    EXPECT_TRUE(strokes.count("\u2502")) << "no \u2502 seen";
    EXPECT_TRUE(strokes.count("\u2500")) << "no \u2500 seen";
  }

  // The client took the door's offers: it sends each key as it is typed and
  // leaves the echo to the door. Its own status command says so.
  pane.SendKeys({"C-]"});
  ASSERT_TRUE(PaneShows(pane, "telnet>", 5000)) << pane.Capture();
  pane.SendKeys({"status", "Enter"});
  ASSERT_TRUE(PaneShows(pane, "Operating in", 5000)) << pane.Capture();
  const std::string status = pane.Capture();
  EXPECT_NE(status.find("Operating in single character mode"), std::string::npos) << status;
  EXPECT_NE(status.find("Remote character echo"), std::string::npos) << status;

  pane.SendKeys({"Enter"});
  EXPECT_EQ(door.Wait(5000), 0);
  EXPECT_TRUE(PaneShows(pane, "Connection closed by foreign host.", 5000)) << pane.Capture();
}

INSTANTIATE_TEST_SUITE_P(BothProgramsAndCharsets, TelnetClient,
                         ::testing::Values(ClientCase{kCountdown, "cp437"}, ClientCase{kCountdown2, "cp437"},
                                           ClientCase{kCountdown, "utf-8"}, ClientCase{kCountdown2, "utf-8"}),
                         CaseName);

// The caller's client dies while the report is up. countdown ends within a
// second. countdown2's status thread looks at the carrier once a second and
// its hang-up ending pauses 500 ms before the exit chain runs: it is given
// two seconds.
struct DropCase {
  Program Prog;
  int WithinMs;
};

class TelnetClientDrops : public ::testing::TestWithParam<DropCase> {
 protected:
  void SetUp() override {
    if (!HaveTmuxAnd(kTelnet)) GTEST_SKIP() << "needs " << kTelnet << " and tmux (scripts/deps.sh installs both)";
  }
};

TEST_P(TelnetClientDrops, TheDoorEndsAsALostCarrier) {
  TelnetDoor door(GetParam().Prog, "cp437");
  ASSERT_GT(door.Port(), 0);
  TmuxPane pane("exec " + std::string(kTelnet) + " 127.0.0.1 " + std::to_string(door.Port()));
  ASSERT_TRUE(door.Serve()) << pane.Capture();
  ASSERT_TRUE(PaneShows(pane, "To continue.")) << pane.Capture();
  const pid_t client = pane.PanePid();
  ASSERT_GT(client, 1);
  const int64_t killed = TestNowMs();
  ASSERT_EQ(kill(client, SIGKILL), 0);
  EXPECT_EQ(door.Wait(5000), 0);
  EXPECT_LT(TestNowMs() - killed, GetParam().WithinMs);
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, TelnetClientDrops,
                         ::testing::Values(DropCase{kCountdown, 1000}, DropCase{kCountdown2, 1000}),
                         [](const ::testing::TestParamInfo<DropCase>& info) {
                           return std::string(info.param.Prog.Name);
                         });
}  // namespace
