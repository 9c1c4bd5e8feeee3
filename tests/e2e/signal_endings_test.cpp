// Endings from outside and from the sysop's keyboard, on the real programs in
// local mode with the sysop's terminal a pty: SIGTERM ends through the exit
// chain with 143, a crash still gives the terminal back, and Ctrl-C is
// Ctrl-Break in countdown but an ordinary key in countdown2. In every case the
// sysop's terminal is left in the modes it had.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "support/child.h"
#include "support/scratch_dir.h"
#include "support/sysop_pty.h"
#include "support/vterm_screen.h"

namespace {

termios FreshPtyModes() {
  int master = -1, slave = -1;
  openpty(&master, &slave, nullptr, nullptr, nullptr);
  termios t{};
  tcgetattr(slave, &t);
  close(master);
  close(slave);
  return t;
}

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
