// DoorReadInput in both flavours, on a caller's socket pair and the headless
// console's keyboard: the caller's keys sent in pieces a little apart, a lone
// ESC against a sequence, the sysop's extended keys (countdown2's flavour
// included, which keeps them from DoorReadKey), and a sysop's key that comes
// while the caller's sequence is under way; DoorPollInput's deadline.
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include <portico/door/input/events_internal.h>
#include <portico/platform/clock/clock.h>
#include "support/kit_fixture.h"

using namespace portico;

namespace {

class ReadInput : public CallerSessionTest {};

struct Expected {
  Key K;
  uint8_t Ch;
  KeySide From;
};

void ExpectEvents(const std::vector<Expected>& expected, const char* name) {
  for (size_t i = 0; i < expected.size(); ++i) {
    const InputEvent e = DoorReadInput();
    EXPECT_EQ(static_cast<int>(e.key), static_cast<int>(expected[i].K)) << name << ", event " << i;
    EXPECT_EQ(e.ch, expected[i].Ch) << name << ", event " << i;
    EXPECT_EQ(e.from, expected[i].From) << name << ", event " << i;
  }
}

// Sends each piece 20 ms after the one before (well within the pause).
std::thread SendInPieces(std::vector<std::string> pieces) {
  const int fd = KitTest::CallerFd();
  return std::thread([pieces = std::move(pieces), fd] {
    for (const std::string& p : pieces) {
      if (write(fd, p.data(), p.size()) < 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
}

constexpr KeySide kCaller = KeySide::Caller;
constexpr KeySide kSysop = KeySide::Sysop;

TEST_P(ReadInput, CallersKeysInPieces) {
  // xterm's Up cut after ESC, an rxvt F1 cut inside its number, SyncTERM's
  // PageDown cut after its [, a telnet CR LF cut in two.
  std::thread caller = SendInPieces({"a\x1b", "[A\x1b[1", "1~\x1b[", "U\r", "\nz"});
  ExpectEvents({{Key::Char, 'a', kCaller},
                {Key::Up, 0, kCaller},
                {Key::F1, 0, kCaller},
                {Key::PageDown, 0, kCaller},
                {Key::Enter, 13, kCaller},
                {Key::Char, 'z', kCaller}},
               "pieces");
  caller.join();
}

TEST_P(ReadInput, LoneEscapeAfterThePause) {
  KitTest::CallerSends("\x1b");
  const int64_t start = ClockMonotonicMs();
  ExpectEvents({{Key::Escape, 27, kCaller}}, "lone ESC");
  EXPECT_GE(ClockMonotonicMs() - start, 200) << "ESC answered before the pause";
  // A key long after: itself, not the end of a sequence.
  KitTest::CallerSends("[A");
  ExpectEvents({{Key::Char, '[', kCaller}, {Key::Char, 'A', kCaller}}, "after the pause");
}

TEST_P(ReadInput, SysopsExtendedKeysByName) {
  // countdown2's flavour holds them back from DoorReadKey; events get them.
  ConInjectKeys(std::string("\0\x48" "\0\x53" "\0\x3b" "\0\x86" "\0\x0f" "x\b\x1b\r", 15));
  ExpectEvents({{Key::Up, 0, kSysop},
                {Key::Delete, 0, kSysop},
                {Key::F1, 0, kSysop},
                {Key::F12, 0, kSysop},
                {Key::BackTab, 0, kSysop},
                {Key::Char, 'x', kSysop},
                {Key::Backspace, 8, kSysop},
                {Key::Escape, 27, kSysop},
                {Key::Enter, 13, kSysop}},
               "sysop");
  EXPECT_FALSE(DoorState.PendingKeyValid) << "no scan code is left for a later read";
}

TEST_P(ReadInput, SysopsAltKeysHaveNoEvent) {
  ConInjectKeys(std::string("\0\x15" "\0\x4c" "q", 5));  // ALT-Y, the keypad's middle
  ExpectEvents({{Key::Char, 'q', kSysop}}, "ALT keys dropped");
}

TEST_P(ReadInput, SysopsKeyEndsTheCallersSequence) {
  KitTest::CallerSends("\x1b[");
  std::thread sysop([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ConInjectKeys("s");
  });
  ExpectEvents({{Key::Char, 's', kSysop}}, "the sysop's key is read, the cut sequence dropped");
  sysop.join();
  KitTest::CallerSends("\x1b[B");
  ExpectEvents({{Key::Down, 0, kCaller}}, "the next sequence is whole");
}

TEST_P(ReadInput, PollGivesUpWhenNothingComes) {
  InputEvent e{Key::F9, 0, kSysop};
  const int64_t start = ClockMonotonicMs();
  EXPECT_FALSE(DoorPollInput(e, 300));
  EXPECT_GE(ClockMonotonicMs() - start, 300) << "gave up early";
  EXPECT_EQ(e.key, Key::F9) << "the event is left as it was";
  EXPECT_FALSE(DoorPollInput(e, 0));
}

TEST_P(ReadInput, PollTakesAKeyThatIsWaitingOrComes) {
  KitTest::CallerSends("\x1b[B");
  InputEvent e;
  ASSERT_TRUE(DoorPollInput(e, 0)) << "a key already waiting, looked at only";
  EXPECT_EQ(e.key, Key::Down);
  // A report (no key) first, then a key: the report does not end the wait.
  std::thread caller = SendInPieces({"\x1b[12;40R", "y"});
  ASSERT_TRUE(DoorPollInput(e, 10000));
  EXPECT_EQ(e.key, Key::Char);
  EXPECT_EQ(e.ch, 'y');
  caller.join();
  // (The headless keyboard's injected keys wake no wait: this one is there
  // before the call. The end-to-end test has a sysop typing on a terminal.)
  ConInjectKeys(std::string("\0\x47", 2));
  ASSERT_TRUE(DoorPollInput(e, 10000));
  EXPECT_EQ(e.key, Key::Home);
  EXPECT_EQ(e.from, kSysop);
}

TEST_P(ReadInput, CursorPositionReportOnlyWhenTheKitAskedForOne) {
  // xterm's answer to ESC [ 6 n with the cursor on row 1, column 40: the
  // same bytes as its Ctrl-Shift-F3 (CSI 1 ; 40 R is F3 with a modifier).
  KitTest::CallerSends("\x1b[1;40R");
  ExpectEvents({{Key::F3, 0, kCaller}}, "not asked: F3");
  EXPECT_FALSE(TakeCursorReport().has_value());
  // Asked: the report is kept for the kit and the door reads the key after it.
  AwaitCursorReport(true);
  KitTest::CallerSends("\x1b[1;40Rx");
  ExpectEvents({{Key::Char, 'x', kCaller}}, "asked: the report is no key");
  std::optional<CursorReport> report = TakeCursorReport();
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->Row, 1);
  EXPECT_EQ(report->Column, 40);
  EXPECT_FALSE(TakeCursorReport().has_value()) << "a report is taken once";
  // Whichever routine reads the caller then: the hot key too.
  AwaitCursorReport(true);
  KitTest::CallerSends("\x1b[24;80Ry");
  EXPECT_EQ(DoorHotKey("Y"), 'Y');
  report = TakeCursorReport();
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->Row, 24);
  EXPECT_EQ(report->Column, 80);
  // Withdrawn when none came: F3 is F3 again.
  AwaitCursorReport(true);
  AwaitCursorReport(false);
  KitTest::CallerSends("\x1b[1;2R");
  ExpectEvents({{Key::F3, 0, kCaller}}, "withdrawn: F3");
}

TEST(ReadInputOs2, DoorReadKeyStillHoldsExtendedKeysBack) {
  // What countdown2 relies on: without ExtendedKeysOn an extended key reads
  // as 0 alone, its scan code never.
  KitTest::Fresh(Flavour::Os2);
  KitTest::LocalSession();
  ConInjectKeys(std::string("\0\x48" "k", 3));
  EXPECT_EQ(DoorReadKey(), 0);
  EXPECT_EQ(DoorReadKey(), 'k');
  KitTest::TearDown();
}

INSTANTIATE_TEST_SUITE_P(Flavours, ReadInput, ::testing::Values(Flavour::Dos, Flavour::Os2), FlavourName);

}  // namespace
