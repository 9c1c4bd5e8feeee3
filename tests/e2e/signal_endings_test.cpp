// Endings from outside and from the sysop's keyboard, on the real programs in
// local mode with the sysop's terminal a pty: every signal that would end the
// process ends it through the exit chain with 128 + signal, a crash still
// gives the terminal back, and Ctrl-C is Ctrl-Break in countdown but an
// ordinary key in countdown2. In every case the sysop's terminal is left in
// the modes it had, out of the alternate screen. Job control gives the
// terminal back while the door is stopped; a new size redraws the screen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <sys/ioctl.h>

#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "support/child.h"
#include "support/door_report.h"
#include "support/door_run.h"
#include "support/scratch_dir.h"
#include "support/sysop_pty.h"
#include "support/vterm_screen.h"

namespace {

struct LocalDoor {
  explicit LocalDoor(const char* program) {
    node.Write("quelmark.cfg", JoinLines({"Portico Test BBS", "Sysop Name", "LOCAL", "0"}));
    ChildOptions options;
    options.Program = program;
    options.Cwd = node.Path();
    child = std::make_unique<ChildProcess>(options);
    slave = open(ptsname(child->SysopMaster()), O_RDWR | O_NOCTTY);
  }
  ~LocalDoor() {
    if (slave >= 0) close(slave);
  }
  bool Shows(const std::string& text, int timeoutMs = 10000) {
    return child->PumpUntil(
        [&] {
          VTermScreenReader vt;
          vt.Feed(child->SysopBytes);
          return vt.ScreenText().find(text) != std::string::npos;
        },
        timeoutMs);
  }
  // Whether the last switch to the alternate screen has been undone.
  bool LeftAlternateScreen() const {
    const std::string& bytes = child->SysopBytes;
    const size_t in = bytes.rfind("\x1b[?1049h");
    const size_t out = bytes.rfind("\x1b[?1049l");
    return out != std::string::npos && (in == std::string::npos || out > in);
  }
  bool ModesRestored() {
    termios after{};
    if (tcgetattr(slave, &after) != 0) return false;
    return SameModes(FreshPtyModes(), after);
  }
  ScratchDir node;
  std::unique_ptr<ChildProcess> child;
  int slave = -1;
};

class SignalEndings : public ::testing::TestWithParam<const char*> {};

TEST_P(SignalEndings, SigtermEndsThroughTheChainWith143AndRestoresTheTerminal) {
  LocalDoor door(GetParam());
  ASSERT_TRUE(door.Shows("Enter your name")) << door.child->SysopBytes;
  kill(door.child->Pid(), SIGTERM);
  EXPECT_EQ(door.child->Wait(10000), 143);
  EXPECT_TRUE(door.ModesRestored());
  // The last screen stays readable on the terminal.
  VTermScreenReader vt;
  vt.Feed(door.child->SysopBytes);
  EXPECT_NE(vt.ScreenText().find("Running door locally...."), std::string::npos);
}

TEST_P(SignalEndings, ACrashStillGivesTheTerminalBack) {
  LocalDoor door(GetParam());
  ASSERT_TRUE(door.Shows("Enter your name"));
  kill(door.child->Pid(), SIGSEGV);
  EXPECT_EQ(door.child->Wait(10000), 128 + SIGSEGV);
  EXPECT_TRUE(door.ModesRestored());
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, SignalEndings, ::testing::Values(COUNTDOWN_PATH, COUNTDOWN2_PATH),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param).find("countdown2") != std::string::npos ? "countdown2"
                                                                                                  : "countdown";
                         });

std::string ProgramName(const char* path) {
  return std::string(path).find("countdown2") != std::string::npos ? "countdown2" : "countdown";
}

// Every signal whose default action ends the process, sent from outside while
// the door waits at the name prompt.
std::vector<int> EndingSignals() {
  std::vector<int> sigs = {SIGINT,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
                           SIGXFSZ, SIGPWR,  SIGSYS,  SIGTRAP, SIGSTKFLT, SIGIO,   SIGRTMIN, SIGRTMIN + 1,
                           SIGRTMAX - 1, SIGRTMAX};
  return sigs;
}

class EndingSignal : public ::testing::TestWithParam<std::tuple<const char*, int>> {};

TEST_P(EndingSignal, EndsThroughTheChainWith128PlusSignalAndRestoresTheTerminal) {
  const auto [program, sig] = GetParam();
  LocalDoor door(program);
  ASSERT_TRUE(door.Shows("Enter your name")) << door.child->SysopBytes;
  kill(door.child->Pid(), sig);
  EXPECT_EQ(door.child->Wait(10000), 128 + sig) << door.child->StderrBytes;
  EXPECT_EQ(door.child->KilledBy(), 0) << "the signal killed the program instead of ending it";
  EXPECT_TRUE(door.ModesRestored());
  EXPECT_TRUE(door.LeftAlternateScreen());
  // The chain ran: the console's ending leaves the last screen readable.
  VTermScreenReader vt;
  vt.Feed(door.child->SysopBytes);
  EXPECT_NE(vt.ScreenText().find("Running door locally...."), std::string::npos) << vt.ScreenText();
}

INSTANTIATE_TEST_SUITE_P(
    BothPrograms, EndingSignal,
    ::testing::Combine(::testing::Values(COUNTDOWN_PATH, COUNTDOWN2_PATH), ::testing::ValuesIn(EndingSignals())),
    [](const ::testing::TestParamInfo<std::tuple<const char*, int>>& info) {
      const int sig = std::get<1>(info.param);
      const std::string name = sig >= SIGRTMIN ? "RT" + std::to_string(sig - SIGRTMIN) : sigabbrev_np(sig);
      return ProgramName(std::get<0>(info.param)) + "_SIG" + name;
    });

// With a caller on the line, a signal ending still resets the caller's
// colours on the way out, as every ending through the chain does.
TEST(EndingSignalWithACaller, ResetsTheCallersColours) {
  for (const Program& prog : {kCountdown, kCountdown2}) {
    NodeDirectory node;
    node.Config("DOOR.SYS");
    node.DoorSys();
    ChildOptions o = CallerOnSocketPair(prog.Path, node, {"/N2"});
    DoorRun run(o);
    ASSERT_TRUE(run.WaitForCaller("To continue.")) << prog.Path << run.Child().StderrBytes;
    kill(run.Child().Pid(), SIGUSR1);
    EXPECT_EQ(run.Wait(), 128 + SIGUSR1) << prog.Path;
    EXPECT_EQ(run.Child().KilledBy(), 0) << prog.Path;
    const std::string& bytes = run.Child().CallerBytes;
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes.substr(bytes.size() - 4), "\x1b[0m") << prog.Path;
  }
}

// The state letter of /proc/<pid>/stat: 'T' while stopped.
char ProcessState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t paren = text.rfind(')');
  return paren != std::string::npos && paren + 2 < text.size() ? text[paren + 2] : '?';
}

class StopSignal : public ::testing::TestWithParam<std::tuple<const char*, int>> {};

TEST_P(StopSignal, GivesTheTerminalBackWhileStoppedAndTakesItAgainOnContinue) {
  const auto [program, sig] = GetParam();
  LocalDoor door(program);
  ASSERT_TRUE(door.Shows("Enter your name"));
  kill(door.child->Pid(), sig);
  ASSERT_TRUE(door.child->PumpUntil([&] { return ProcessState(door.child->Pid()) == 'T'; }, 10000));
  door.child->Pump(50);
  // Stopped: the sysop's shell has the terminal in its own modes, on the
  // normal screen.
  EXPECT_TRUE(door.ModesRestored());
  EXPECT_TRUE(door.LeftAlternateScreen());
  VTermScreenReader stopped;
  stopped.Feed(door.child->SysopBytes);
  EXPECT_EQ(stopped.ScreenText().find("Enter your name"), std::string::npos) << stopped.ScreenText();

  const size_t seen = door.child->SysopBytes.size();
  kill(door.child->Pid(), SIGCONT);
  // Continued: raw modes again and the local screen redrawn whole.
  ASSERT_TRUE(door.child->PumpUntil(
      [&] {
        VTermScreenReader vt;
        vt.Feed(door.child->SysopBytes);
        return vt.ScreenText().find("Enter your name [hit enter for Sysop Name]") != std::string::npos;
      },
      10000))
      << door.child->SysopBytes.substr(seen);
  EXPECT_NE(door.child->SysopBytes.find("\x1b[?1049h", seen), std::string::npos);
  termios modes{};
  ASSERT_EQ(tcgetattr(door.slave, &modes), 0);
  EXPECT_EQ(modes.c_lflag & (ICANON | ECHO), 0u);
  // The keyboard is the door's again.
  door.child->SysopType("Ann Lee\r");
  ASSERT_TRUE(door.Shows("To continue."));
  door.child->SysopType("\r");
  EXPECT_EQ(door.child->Wait(10000), 0);
  EXPECT_TRUE(door.ModesRestored());
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, StopSignal,
                         ::testing::Combine(::testing::Values(COUNTDOWN_PATH, COUNTDOWN2_PATH),
                                            ::testing::Values(SIGTSTP, SIGTTIN, SIGTTOU)),
                         [](const ::testing::TestParamInfo<std::tuple<const char*, int>>& info) {
                           return ProgramName(std::get<0>(info.param)) + "_SIG" +
                                  sigabbrev_np(std::get<1>(info.param));
                         });

class NewTerminalSize : public ::testing::TestWithParam<const char*> {};

// The terminal itself is not cleared by a resize; an emulator that sees only
// what the door sent after it shows whole, right rows only if the door
// redrew everything, clipped to the new size.
TEST_P(NewTerminalSize, RedrawsTheLocalScreenWhole) {
  LocalDoor door(GetParam());
  ASSERT_TRUE(door.Shows("Enter your name"));
  const std::string prompt = "Enter your name [hit enter for Sysop Name]";
  const struct {
    unsigned short Rows, Cols;
  } sizes[] = {{30, 100}, {20, 30}, {25, 80}, {60, 200}};
  for (const auto& size : sizes) {
    door.child->Pump(50);
    const size_t seen = door.child->SysopBytes.size();
    winsize ws{};
    ws.ws_row = size.Rows;
    ws.ws_col = size.Cols;
    ASSERT_EQ(ioctl(door.child->SysopMaster(), TIOCSWINSZ, &ws), 0);  // the kernel sends SIGWINCH
    const std::string row2 = std::string("Running door locally....").substr(0, size.Cols);
    const std::string row3 = prompt.substr(0, size.Cols);
    const bool shown = door.child->PumpUntil(
        [&] {
          VTermScreenReader vt(size.Rows, size.Cols);
          vt.Feed(door.child->SysopBytes.substr(seen));
          return vt.RowText(2) == row2 && vt.RowText(3) == row3 && vt.RowText(4) == ">" && vt.CursorX() == 3 &&
                 vt.CursorY() == 4;
        },
        10000);
    VTermScreenReader vt(size.Rows, size.Cols);
    vt.Feed(door.child->SysopBytes.substr(seen));
    EXPECT_TRUE(shown) << size.Rows << "x" << size.Cols << ":\n" << vt.ScreenText();
    EXPECT_EQ(vt.RowText(1), "");
    for (int y = 5; y <= size.Rows && y <= 24; ++y) EXPECT_EQ(vt.RowText(y), "") << "row " << y;
  }
  door.child->SysopType("\r");
  ASSERT_TRUE(door.Shows("To continue."));
  door.child->SysopType("\r");
  EXPECT_EQ(door.child->Wait(10000), 0);
  EXPECT_TRUE(door.ModesRestored());
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, NewTerminalSize, ::testing::Values(COUNTDOWN_PATH, COUNTDOWN2_PATH),
                         [](const ::testing::TestParamInfo<const char*>& info) { return ProgramName(info.param); });

TEST(CtrlC, IsCtrlBreakInCountdown) {
  LocalDoor door(COUNTDOWN_PATH);
  ASSERT_TRUE(door.Shows("Enter your name"));
  door.child->SysopType("\x03");
  EXPECT_EQ(door.child->Wait(10000), 255);
  EXPECT_TRUE(door.ModesRestored());
  VTermScreenReader vt;
  vt.Feed(door.child->SysopBytes);
  EXPECT_NE(vt.ScreenText().find("^C"), std::string::npos);
}

TEST(CtrlC, IsAnOrdinaryKeyInCountdown2) {
  LocalDoor door(COUNTDOWN2_PATH);
  ASSERT_TRUE(door.Shows("Enter your name"));
  door.child->SysopType("\x03");
  door.child->SysopType("Jane Doe\r");
  ASSERT_TRUE(door.Shows("To continue.")) << "the door went on after Ctrl-C";
  door.child->SysopType("\r");
  EXPECT_EQ(door.child->Wait(10000), 0);
  EXPECT_TRUE(door.ModesRestored());
}

}  // namespace
