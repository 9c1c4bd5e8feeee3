// The one wait: it blocks in the kernel until the line, the keyboard, another
// thread or the deadline has something, keeps output moving while it waits,
// and never returns before its deadline for nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include <portico/door/setup/state.h>
#include <portico/door/setup/state_internal.h>
#include <portico/platform/clock/clock.h>
#include <portico/platform/console/console.h>
#include <portico/platform/console/console_internal.h>
#include <portico/platform/serial/serial.h>
#include <portico/platform/wait/wait.h>

using namespace portico;

namespace {
int64_t ThreadCpuMs() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

class Wait : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetDoorState();
    ConResetForTest();
    ComResetForTest();
    ClockUseFake(false);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv_), 0);
    DoorState.ComHandle = sv_[1];
    DoorState.LocalMode = false;
    // A wake-up left over from an earlier test would end the first wait.
    PlatformWake();
    PlatformWait(ClockMonotonicMs());
  }
  void TearDown() override {
    if (helper_.joinable()) helper_.join();
    ComResetForTest();
    ClockUseFake(false);
    if (sv_[0] >= 0) close(sv_[0]);
  }
  void Later(int ms, std::function<void()> action) {
    helper_ = std::thread([ms, action] {
      poll(nullptr, 0, ms);
      action();
    });
  }
  int sv_[2] = {-1, -1};
  std::thread helper_;
};

TEST_F(Wait, ReturnsWhenTheCallerTypes) {
  Later(50, [this] { ASSERT_EQ(write(sv_[0], "k", 1), 1); });
  const int64_t start = ClockMonotonicMs();
  EXPECT_EQ(PlatformWait(start + 10000), WaitLineInput);
  EXPECT_LT(ClockMonotonicMs() - start, 5000);
  EXPECT_EQ(ComReadChar(), 'k');
}

TEST_F(Wait, ReturnsAtOnceWhileInputIsWaiting) {
  ASSERT_EQ(write(sv_[0], "ab", 2), 2);
  ASSERT_TRUE(ComCharReady());  // now in the line's buffer
  ComReadChar();
  const int64_t start = ClockMonotonicMs();
  EXPECT_EQ(PlatformWait(start + 10000), WaitLineInput);  // 'b' is still there
  EXPECT_EQ(ComReadChar(), 'b');
  EXPECT_LT(ClockMonotonicMs() - start, 5000);
}

TEST_F(Wait, ReturnsAtOnceForAQueuedLocalKey) {
  ConInjectKeys("q");
  EXPECT_EQ(PlatformWait(ClockMonotonicMs() + 10000), WaitLocalKey);
  EXPECT_EQ(ConReadKey(), 'q');
}

TEST_F(Wait, AnotherThreadCanWakeIt) {
  Later(50, [] { PlatformWake(); });
  const int64_t start = ClockMonotonicMs();
  EXPECT_EQ(PlatformWait(start + 10000), WaitWakeup);
  EXPECT_LT(ClockMonotonicMs() - start, 5000);
}

TEST_F(Wait, ReturnsWhenTheCallerHangsUpAndKeepsSayingSo) {
  Later(50, [this] {
    close(sv_[0]);
    sv_[0] = -1;
  });
  const int64_t start = ClockMonotonicMs();
  EXPECT_EQ(PlatformWait(start + 10000), WaitHangup);
  EXPECT_LT(ClockMonotonicMs() - start, 5000);
  EXPECT_FALSE(ComCarrier());
  EXPECT_EQ(PlatformWait(ClockMonotonicMs() + 10000), WaitHangup);
}

TEST_F(Wait, ANoteOfHangUpEndsAWaitThatWasWoken) {
  // The signal thread notes a SIGHUP and wakes the wait.
  Later(50, [] {
    ComNoteHangupSignal();
    PlatformWake();
  });
  EXPECT_EQ(PlatformWait(ClockMonotonicMs() + 10000), WaitWakeup | WaitHangup);
}

TEST_F(Wait, WaitsForTheWholeDeadlineWithoutSpinning) {
  ComCarrier();  // the line is taken up
  const int64_t cpu = ThreadCpuMs();
  const int64_t deadline = ClockMonotonicMs() + 300;
  EXPECT_EQ(PlatformWait(deadline), WaitTimeout);
  EXPECT_GE(ClockMonotonicMs(), deadline);
  EXPECT_LT(ThreadCpuMs() - cpu, 100);  // blocked in the kernel, not looping
}

TEST_F(Wait, OutputKeepsMovingAndDoesNotEndTheWait) {
  // Far more than the line takes at once; the caller reads slowly meanwhile.
  const int small = 4096;
  setsockopt(sv_[1], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  fcntl(sv_[0], F_SETFL, fcntl(sv_[0], F_GETFL) | O_NONBLOCK);
  std::atomic<bool> done{false};
  std::atomic<size_t> received{0};
  std::thread caller([&] {
    char buffer[8192];
    while (!done) {
      poll(nullptr, 0, 2);
      const ssize_t n = read(sv_[0], buffer, sizeof buffer);
      if (n > 0) received += static_cast<size_t>(n);
    }
  });
  ComWrite(std::string(200 * 1024, 's'));
  const int64_t deadline = ClockMonotonicMs() + 400;
  const unsigned events = PlatformWait(deadline);
  const int64_t returned = ClockMonotonicMs();
  EXPECT_EQ(events, WaitTimeout);
  EXPECT_GE(returned, deadline);
  EXPECT_EQ(ComPollState().OutFd, -1);  // all of it went during the wait
  done = true;
  caller.join();
  ComPush();
  char buffer[65536];
  ssize_t n;
  size_t rest = 0;
  while ((n = read(sv_[0], buffer, sizeof buffer)) > 0) rest += static_cast<size_t>(n);
  EXPECT_EQ(received + rest, 200u * 1024);
}

TEST_F(Wait, FakeClockJumpsToTheDeadline) {
  ClockUseFake(true);
  ComCarrier();
  const int64_t start = ClockMonotonicMs();
  const int64_t deadline = start + 5 * 60 * 1000;
  EXPECT_EQ(PlatformWait(deadline), WaitTimeout);
  EXPECT_EQ(ClockMonotonicMs(), deadline);
  // Something ready is still reported, and the clock stays.
  ASSERT_EQ(write(sv_[0], "x", 1), 1);
  EXPECT_EQ(PlatformWait(deadline + 60000), WaitLineInput);
  EXPECT_EQ(ClockMonotonicMs(), deadline);
  PlatformSleepUntil(deadline + 1000);
  EXPECT_EQ(ClockMonotonicMs(), deadline + 1000);
}

TEST_F(Wait, ADelayDeliversOutputAndIgnoresInput) {
  ComWrite("during the delay");
  Later(50, [this] { ASSERT_EQ(write(sv_[0], "k", 1), 1); });
  const int64_t deadline = ClockMonotonicMs() + 250;
  PlatformSleepUntil(deadline);
  EXPECT_GE(ClockMonotonicMs(), deadline);
  char buffer[64];
  const ssize_t n = read(sv_[0], buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0), "during the delay");
  // The key typed during the delay is there afterwards.
  ASSERT_TRUE(ComCharReady());
  EXPECT_EQ(ComReadChar(), 'k');
}

TEST_F(Wait, ADelayOnAHungUpLineStillSleeps) {
  ASSERT_TRUE(ComCarrier());
  close(sv_[0]);
  sv_[0] = -1;
  const int64_t cpu = ThreadCpuMs();
  const int64_t deadline = ClockMonotonicMs() + 300;
  PlatformSleepUntil(deadline);
  EXPECT_GE(ClockMonotonicMs(), deadline);
  EXPECT_LT(ThreadCpuMs() - cpu, 100);
  EXPECT_FALSE(ComCarrier());
}

TEST_F(Wait, WithoutALineOnlyTheDeadlineEndsIt) {
  ComResetForTest();
  DoorState.ComHandle = 0;
  DoorState.LocalMode = true;
  ComNoteHangupSignal();  // the sysop's terminal, not a caller: no line to hang up
  const int64_t deadline = ClockMonotonicMs() + 150;
  EXPECT_EQ(PlatformWait(deadline), WaitTimeout);
  EXPECT_GE(ClockMonotonicMs(), deadline);
}
}  // namespace
