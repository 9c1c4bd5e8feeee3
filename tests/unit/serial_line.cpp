// The caller's line against real kernel objects. Each behaviour runs on every
// kind of line a BBS hands a door (a socket pair, a pipe pair, a pseudo-
// terminal as standard input and output), with the door's side in a child
// process as the BBS would run it; the test is the caller.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include <portico/door/setup/state.h>
#include <portico/door/setup/state_internal.h>
#include <portico/platform/clock/clock.h>
#include <portico/platform/serial/serial.h>
#include <portico/platform/wait/wait.h>
#include "support/door_side.h"

using namespace portico;

namespace {
// Every byte value, in an order that shows a lost or repeated block.
std::string Pattern(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + i / 251) % 256);
  return s;
}

// Byte strings too long to print: say where they part.
::testing::AssertionResult SameBytes(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  return ::testing::AssertionFailure() << "got " << got.size() << " bytes, want " << want.size()
                                       << "; first difference at byte " << at;
}

// Blocks until the line has something to say: a byte, or the caller leaving.
bool AwaitLine(int timeoutMs) {
  pollfd p{ComPollState().InFd, POLLIN | POLLRDHUP, 0};
  return p.fd >= 0 && poll(&p, 1, timeoutMs) > 0;
}

// Makes the kernel's buffer on the door's output small, so that a caller who
// does not read leaves bytes in the door's own queue quickly.
void ShrinkKernelBuffer() {
  const int size = 4096;
  setsockopt(STDOUT_FILENO, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  fcntl(STDOUT_FILENO, F_SETPIPE_SZ, size);
}

class EachLine : public ::testing::TestWithParam<CallerLine> {
 protected:
  void TearDown() override {
    if (side_.Pid > 0) FinishDoorSide(side_, 1000);
    CallerHangsUp(side_);
  }
  DoorSide& Start(const std::function<int()>& body) {
    side_ = StartDoorSide({GetParam()}, body);
    return side_;
  }
  DoorSide side_;
};

std::string LineName(const ::testing::TestParamInfo<CallerLine>& info) {
  switch (info.param) {
    case CallerLine::SocketPair:
      return "SocketPair";
    case CallerLine::PipePair:
      return "PipePair";
    case CallerLine::Pty:
      return "Pty";
    default:
      return "Other";
  }
}

TEST_P(EachLine, BytesArriveWholeAndInOrderInFewWrites) {
  const std::string screen = Pattern(20000);
  DoorSide& side = Start([&] {
    KitFlavour = Flavour::Dos;
    DOOR_CHECK(ComInit());
    ComWrite("");
    DOOR_CHECK(ComWriteCalls() == 0);
    for (char c : screen) ComWrite(std::string_view(&c, 1));
    ComFlushOutput();
    // A screen written a character at a time leaves in a few large writes.
    DOOR_CHECK(ComWriteCalls() <= 10);
    ComClose();
    return 0;
  });
  EXPECT_TRUE(SameBytes(CallerReads(side, screen.size()), screen));
  EXPECT_EQ(FinishDoorSide(side), 0);
}

TEST_P(EachLine, ReceivedBytesComeBackOneByOneAsSent) {
  // Control characters a terminal would act on in its normal mode arrive as
  // they are: CR, LF, ^C, ^D, XON, XOFF, ^Z, ^\, DEL, NUL, 255. Only the LF
  // of the CR LF does not: the door hears that ENTER as its CR.
  const std::string sent("a\r\n\n\x03\x04\x11\x13\x1a\x1c\x7f\x00\xff", 13);
  const std::string keys("a\r\n\x03\x04\x11\x13\x1a\x1c\x7f\x00\xff", 12);
  DoorSide& side = Start([&] {
    KitFlavour = Flavour::Os2;
    DoorState.ComPort = 1;
    DOOR_CHECK(ComInit());
    DOOR_CHECK(!ComCharReady());  // an idle line
    DOOR_CHECK(ComReadChar() == 0);
    ComWrite("?");
    ComFlushOutput();
    std::string got;
    while (got.size() < keys.size()) {
      if (!ComCharReady()) {
        DOOR_CHECK(AwaitLine(10000));
        continue;
      }
      got += static_cast<char>(ComReadChar());
    }
    DOOR_CHECK(got == keys);
    DOOR_CHECK(!ComCharReady());
    ComWrite("!");
    ComClose();
    return 0;
  });
  ASSERT_EQ(CallerReads(side, 1), "?");
  CallerWrites(side, sent);
  // Nothing echoed: the only byte back is the door's own answer.
  EXPECT_EQ(CallerReads(side, 2, 2000), "!");
  EXPECT_EQ(FinishDoorSide(side), 0);
}

TEST_P(EachLine, CarrierIsGoneAsSoonAsTheCallerHangsUp) {
  DoorSide& side = Start([&] {
    KitFlavour = Flavour::Dos;
    DOOR_CHECK(ComInit());
    DOOR_CHECK(ComCarrier());
    DOOR_CHECK(ComCarrier());  // looking does not change it
    ComWrite("?");
    ComFlushOutput();
    // Block until the line moves; the hang-up is that movement, and the very
    // next check must see it.
    DOOR_CHECK(AwaitLine(10000));
    DOOR_CHECK(!ComCarrier());
    DOOR_CHECK(ComPollState().Hangup);
    return 0;
  });
  ASSERT_EQ(CallerReads(side, 1), "?");
  const int64_t hungUp = TestNowMs();
  CallerHangsUp(side);
  EXPECT_EQ(FinishDoorSide(side), 0);
  // The door sees it through the kernel, not on a timer of its own.
  EXPECT_LT(TestNowMs() - hungUp, 2000);
}

TEST_P(EachLine, WritingAfterTheCallerLeftIsHarmless) {
  DoorSide& side = Start([&] {
    KitFlavour = Flavour::Dos;
    ComSetFlushLimitMsForTest(3000);
    DOOR_CHECK(ComInit());
    ComWrite("?");
    ComFlushOutput();
    DOOR_CHECK(AwaitLine(10000));  // the caller is gone; the layer has not looked yet
    const int64_t start = TestNowMs();
    ComWrite(std::string(100000, 'x'));  // past the high-water mark: written at once
    ComWrite("more");
    ComPush();
    ComFlushOutput();
    DOOR_CHECK(!ComCarrier());
    ComClose();
    // A failed write is a lost carrier, found at once, not a wait for room.
    DOOR_CHECK(TestNowMs() - start < 2000);
    return 0;
  });
  ASSERT_EQ(CallerReads(side, 1), "?");
  CallerHangsUp(side);
  EXPECT_EQ(FinishDoorSide(side), 0);  // not 128 + SIGPIPE
}

TEST_P(EachLine, EverythingQueuedIsDeliveredBeforeTheLineIsReleased) {
  // countdown flushes and then closes; countdown2 closes without a flush.
  const std::string data = Pattern(1 << 20);
  for (Flavour flavour : {Flavour::Dos, Flavour::Os2}) {
    SCOPED_TRACE(flavour == Flavour::Dos ? "flush, close" : "close only");
    DoorSide& side = Start([&] {
      KitFlavour = flavour;
      DoorState.ComPort = flavour == Flavour::Dos ? 0 : 1;
      DOOR_CHECK(ComInit());
      for (size_t at = 0; at < data.size(); at += 1000) ComWrite(std::string_view(data).substr(at, 1000));
      if (flavour == Flavour::Dos) ComFlushOutput();
      ComClose();
      return 0;  // the process ends here: what the layer still held would be lost
    });
    EXPECT_TRUE(SameBytes(CallerReads(side, data.size()), data));
    EXPECT_EQ(FinishDoorSide(side), 0);
    CallerHangsUp(side);
  }
}

TEST_P(EachLine, ACallerWhoStopsReadingCannotHoldTheDoor) {
  const std::string data = Pattern(256 * 1024);
  DoorSide& side = Start([&] {
    KitFlavour = Flavour::Dos;
    ShrinkKernelBuffer();
    ComSetFlushLimitMsForTest(300);
    DOOR_CHECK(ComInit());
    ComWrite(data);

    // The flush gives up after its bound and purges what is left.
    int64_t start = TestNowMs();
    ComFlushOutput();
    const int64_t flushMs = TestNowMs() - start;
    DOOR_CHECK(flushMs >= 290);
    DOOR_CHECK(flushMs < 3000);
    DOOR_CHECK(ComPollState().OutFd == -1);
    DOOR_CHECK(ComCarrier());  // a slow caller is still there

    // A full queue waits for room, but a caller who takes nothing for the
    // whole bound has gone.
    start = TestNowMs();
    ComWrite(std::string(1 << 20, 'y'));
    DOOR_CHECK(TestNowMs() - start < 3000);
    DOOR_CHECK(!ComCarrier());
    start = TestNowMs();
    ComClose();
    DOOR_CHECK(TestNowMs() - start < 1000);
    return 0;
  });
  EXPECT_EQ(FinishDoorSide(side), 0);
  // Only what the kernel had taken before the purge arrives (a pty's purge
  // empties the kernel's queue too), then whatever of the later write went
  // before the line stalled.
  const std::string received = CallerReads(side, 2 * data.size(), 500);
  size_t prefix = 0;
  while (prefix < received.size() && prefix < data.size() && received[prefix] == data[prefix]) ++prefix;
  EXPECT_LT(prefix, data.size());
  EXPECT_EQ(received.find_first_not_of('y', prefix), std::string::npos) << "at byte " << prefix;
}

TEST_P(EachLine, PurgeDiscardsWhatIsQueued) {
  DoorSide& side = Start([&] {
    KitFlavour = Flavour::Dos;
    DOOR_CHECK(ComInit());
    ComWrite("discarded ");
    ComPurgeOutput();
    ComWrite("kept");
    ComFlushOutput();
    ComClose();
    return 0;
  });
  EXPECT_EQ(CallerReads(side, 100, 2000), "kept");
  EXPECT_EQ(FinishDoorSide(side), 0);
}

INSTANTIATE_TEST_SUITE_P(Lines, EachLine,
                         ::testing::Values(CallerLine::SocketPair, CallerLine::PipePair, CallerLine::Pty), LineName);

// The line the BBS hands over as a socket, in this process.
class SocketLine : public ::testing::TestWithParam<Flavour> {
 protected:
  void SetUp() override {
    ResetDoorState();
    ComResetForTest();
    KitFlavour = GetParam();
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv_), 0);
    fcntl(sv_[0], F_SETFL, fcntl(sv_[0], F_GETFL) | O_NONBLOCK);
    DoorState.ComHandle = sv_[1];
    DoorState.LocalMode = false;
  }
  void TearDown() override {
    ComResetForTest();
    close(sv_[0]);
  }
  // What the caller has received, waiting up to ms for the first byte.
  std::string CallerGets(int ms) {
    std::string out;
    pollfd p{sv_[0], POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return out;
    char buffer[4096];
    ssize_t n;
    while ((n = read(sv_[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
    return out;
  }
  int sv_[2] = {-1, -1};
};

std::string FlavourParamName(const ::testing::TestParamInfo<Flavour>& info) {
  return info.param == Flavour::Dos ? "countdown" : "countdown2";
}

TEST_P(SocketLine, LoweringDtrEndsTheCall) {
  ComWrite("hello");
  ComPush();
  ASSERT_TRUE(ComCarrier());
  EXPECT_EQ(CallerGets(1000), "hello");
  switch (GetParam()) {
    case Flavour::Dos:
      ComLowerDtr();
      break;
    case Flavour::Os2:
      ComSetDtr(false);
      break;
  }
  EXPECT_FALSE(ComCarrier());
  // The caller's end sees the connection close.
  pollfd p{sv_[0], POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 1000), 1);
  char c;
  EXPECT_EQ(read(sv_[0], &c, 1), 0);
  // Raising DTR again does not bring the call back; writing is harmless.
  ComSetDtr(true);
  EXPECT_FALSE(ComCarrier());
  ComWrite("after");
  ComFlushOutput();
  EXPECT_TRUE(ComPollState().Hangup);
}

TEST_P(SocketLine, AHangUpSignalMeansTheCarrierIsGone) {
  ASSERT_TRUE(ComCarrier());
  EXPECT_FALSE(ComPollState().Hangup);
  ComNoteHangupSignal();
  EXPECT_FALSE(ComCarrier());
  EXPECT_TRUE(ComPollState().Hangup);
}

TEST_P(SocketLine, CarrierCheckLeavesInputWhereItIs) {
  ASSERT_EQ(write(sv_[0], "xy", 2), 2);
  ASSERT_TRUE(ComCarrier());
  // The caller then hangs up: input sent before the hang-up is still there,
  // and the carrier lasts until the door has read it.
  close(sv_[0]);
  sv_[0] = socket(AF_UNIX, SOCK_STREAM, 0);  // something for TearDown to close
  EXPECT_TRUE(ComCarrier());
  ASSERT_TRUE(ComCharReady());
  EXPECT_EQ(ComReadChar(), 'x');
  EXPECT_TRUE(ComCarrier());
  EXPECT_EQ(ComReadChar(), 'y');
  EXPECT_FALSE(ComCharReady());
  EXPECT_EQ(ComReadChar(), 0);
  EXPECT_FALSE(ComCarrier());
  EXPECT_TRUE(ComPollState().Hangup);
}

// A caller who half-closes (shutdown of their sending side) after their last
// keys: the wait delivers the keys, then reports the hang-up; output still
// reaches them meanwhile.
TEST_P(SocketLine, HalfClosedCallerKeepsWhatTheySent) {
  ASSERT_EQ(write(sv_[0], "Y\r", 2), 2);
  ASSERT_EQ(shutdown(sv_[0], SHUT_WR), 0);
  std::string got;
  for (int round = 0; round < 10; ++round) {
    const unsigned events = PlatformWait(ClockMonotonicMs() + 2000);
    if (events & WaitLineInput)
      while (ComCharReady()) {
        got.push_back(static_cast<char>(ComReadChar()));
        ComWrite(got.substr(got.size() - 1));  // the door's echo
        ComSendAll();
      }
    if (events & WaitHangup) break;
  }
  EXPECT_EQ(got, "Y\r");
  EXPECT_EQ(CallerGets(1000), "Y\r");
  EXPECT_TRUE(ComPollState().Hangup);
  EXPECT_FALSE(ComCarrier());
}

TEST_P(SocketLine, AClosedLineIsNotTakenUpAgain) {
  ComWrite("bye");
  ComClose();
  EXPECT_EQ(CallerGets(1000), "bye");
  EXPECT_EQ(fcntl(sv_[1], F_GETFD), -1);  // the handed-over descriptor was released
  // The handle still names the old number; nothing may use it again.
  EXPECT_FALSE(ComIsOpen());
  EXPECT_FALSE(ComCarrier());
  ComWrite("x");
  EXPECT_FALSE(ComCharReady());
  ComClose();
}

TEST_P(SocketLine, StatusThreadAndMainThreadShareTheLine) {
  // countdown2's status thread checks the carrier and writes beside the main
  // thread; every text must arrive whole, each thread's in its order.
  constexpr int kTexts = 300;
  std::string received;
  std::thread caller([&] {
    const size_t want = kTexts * (sizeof "<main:000>" - 1) + kTexts * (sizeof "[stat:000]" - 1);
    while (received.size() < want) {
      pollfd p{sv_[0], POLLIN, 0};
      if (poll(&p, 1, 5000) <= 0) break;
      char buffer[4096];
      const ssize_t n = read(sv_[0], buffer, sizeof buffer);
      if (n > 0) received.append(buffer, static_cast<size_t>(n));
    }
  });
  auto text = [](const char* tag, int i) {
    char s[16];
    std::snprintf(s, sizeof s, "%s:%03d%c", tag, i, tag[0] == '<' ? '>' : ']');
    return std::string(s);
  };
  std::thread status([&] {
    for (int i = 0; i < kTexts; ++i) {
      EXPECT_TRUE(ComCarrier());
      ComWrite(text("[stat", i));
    }
  });
  for (int i = 0; i < kTexts; ++i) {
    ComWrite(text("<main", i));
    ComCharReady();
    if (i % 50 == 0) ComPush();
  }
  status.join();
  ComFlushOutput();
  caller.join();

  int nextMain = 0, nextStat = 0;
  for (size_t at = 0; at + 10 <= received.size(); at += 10) {
    const std::string piece = received.substr(at, 10);
    if (piece == text("<main", nextMain)) ++nextMain;
    else if (piece == text("[stat", nextStat)) ++nextStat;
    else ADD_FAILURE() << "torn or out of order at " << at << ": " << piece;
  }
  EXPECT_EQ(nextMain, kTexts);
  EXPECT_EQ(nextStat, kTexts);
}

INSTANTIATE_TEST_SUITE_P(Flavours, SocketLine, ::testing::Values(Flavour::Dos, Flavour::Os2), FlavourParamName);

TEST(NoLine, EveryOperationIsHarmlessWithoutALine) {
  // Local mode, or the exit handler after a ComInit that failed.
  ResetDoorState();
  ComResetForTest();
  EXPECT_FALSE(ComIsOpen());
  EXPECT_FALSE(ComCarrier());
  EXPECT_FALSE(ComCharReady());
  EXPECT_EQ(ComReadChar(), 0);
  ComWrite("nowhere");
  ComLowerDtr();
  ComSetDtr(true);
  ComPush();
  ComFlushOutput();
  ComPurgeOutput();
  ComClose();
  const ComPollInfo info = ComPollState();
  EXPECT_EQ(info.InFd, -1);
  EXPECT_EQ(info.OutFd, -1);
  EXPECT_FALSE(info.InputReady);
  EXPECT_FALSE(info.Hangup);
  EXPECT_EQ(ComWriteCalls(), 0u);
}
}  // namespace
