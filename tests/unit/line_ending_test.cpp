// An ending that starts while the line's mutex is held: a thread that fails
// inside the line (a failed allocation while it queues a telnet answer) runs
// the exit chain itself, and the chain's own use of the line must neither
// wait for that mutex for ever nor leave the sysop's terminal in raw mode.
// Each case runs the kit in a child process with a pseudo-terminal as the
// sysop's terminal and a caller on a socket pair speaking telnet.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <thread>

#include <portico/door/setup/setup.h>
#include <portico/door/setup/state.h>
#include <portico/door/setup/state_internal.h>
#include <portico/platform/console/console.h>
#include <portico/platform/console/console_internal.h>
#include <portico/platform/exit/exit.h>
#include <portico/platform/exit/exit_internal.h>
#include <portico/platform/serial/serial.h>
#include <portico/platform/serial/serial_internal.h>
#include <portico/platform/wait/wait.h>
#include "support/door_side.h"
#include "support/sysop_pty.h"

using namespace portico;

namespace {

constexpr char kDoTerminalType[] = "\xff\xfd\x18";  // IAC DO TERMINAL-TYPE: the door refuses it

// The door's side: a program's start, the line open on standard input and
// output, the kit's exit handler in the chain; then a thread waits on the
// line, and its answer to the caller's request fails under the line's mutex.
int DoorThatFailsUnderTheLock(Flavour flavour, int sysopTty) {
  static char name[] = "countdown";
  static char* argv[] = {name, nullptr};
  KitFlavour = flavour;
  ProcessStart(1, argv);
  setenv("PORTICO_TELNET", "1", 1);
  ConInitForTest(sysopTty);
  DoorState.LocalMode = false;
  DoorState.AnsiOn = true;
  DOOR_CHECK(ComInit());
  DoorState.PreviousExitHandler = CurrentExitHandler();
  SetExitHandler(DoorExitHandler);
  ComWrite("ready");
  ComSendAll();
  ComThrowUnderLockForTest();
  // Nothing catches what the wait throws here: the run time's terminate
  // handler takes over with the mutex still held.
  std::thread([] {
    for (;;) PlatformWait(-1);
  }).join();
  return 99;
}

class ThrowUnderTheLinesLock : public ::testing::TestWithParam<Flavour> {};

TEST_P(ThrowUnderTheLinesLock, EndsAtOnceAndGivesTheSysopsTerminalBack) {
  SysopPty sysop;
  const termios before = sysop.SlaveModes();
  DoorSideOptions options;
  options.ExtraFd = sysop.Slave();
  const int tty = sysop.Slave();
  const Flavour flavour = GetParam();
  DoorSide side = StartDoorSide(options, [=] { return DoorThatFailsUnderTheLock(flavour, tty); });
  // The door's offers, then what it wrote: the line is up.
  ASSERT_NE(CallerReads(side, 12 + 5).find("ready"), std::string::npos);
  CallerWrites(side, kDoTerminalType);
  const int64_t start = TestNowMs();
  // The run time reports the failure and aborts, after the exit chain ran.
  EXPECT_EQ(FinishDoorSide(side, 15000), 128 + SIGABRT);
  // Bounded by the chain's wait for a mutex it can never have (none here:
  // the failing thread is the one running the chain) and the line's flush.
  EXPECT_LT(TestNowMs() - start, 5000);
  EXPECT_TRUE(SameModes(before, sysop.SlaveModes()));
}

INSTANTIATE_TEST_SUITE_P(Flavours, ThrowUnderTheLinesLock, ::testing::Values(Flavour::Dos, Flavour::Os2),
                         [](const ::testing::TestParamInfo<Flavour>& info) {
                           return std::string(info.param == Flavour::Dos ? "countdown" : "countdown2");
                         });

}  // namespace
