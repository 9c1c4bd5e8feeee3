// Key input and supervision, both flavours: which side's key comes first,
// extended keys and hot keys, the inactivity limit on a fake clock, and the
// hang-up ending on a real socket pair.
#include <unistd.h>

#include <portico/platform/clock/clock.h>
#include <portico/platform/serial/serial.h>
#include "support/kit_fixture.h"

using namespace portico;

namespace {

const std::string kAltC("\0\x2e", 2), kAltH("\0\x23", 2), kAltMinus("\0\x82", 2), kAltEquals("\0\x83", 2);
const std::string kCursorRight("\0\x4d", 2);

class KeyInput : public FlavourTest {
 protected:
  void SetUp() override {
    FlavourTest::SetUp();
    KitTest::LocalSession();  // no caller unless one connects
    DoorState.InactivityMinutes = 5;
    DoorState.StatusLineOn = false;
    ConSetEchoToStderr(false);
  }
};

TEST_P(KeyInput, RemoteKeyComesBeforeALocalKeyWhichStaysForTheNextRead) {
  KitTest::ConnectCaller();
  ConInjectKeys("L");
  KitTest::CallerSends("R");
  EXPECT_EQ(DoorReadKey(), 'R');
  EXPECT_TRUE(DoorState.LastKeyRemote);
  EXPECT_EQ(DoorReadKey(), 'L');
  EXPECT_FALSE(DoorState.LastKeyRemote);
}

TEST_P(KeyInput, LocalModeNeverTouchesTheLine) {
  KitTest::ConnectCaller();
  DoorState.LocalMode = true;
  KitTest::CallerSends("R");
  ConInjectKeys("L");
  EXPECT_EQ(DoorReadKey(), 'L');
  EXPECT_EQ(KitTest::CallerReceived(), "");
  // The caller's byte was left alone: it is still there once a caller counts.
  DoorState.LocalMode = false;
  EXPECT_EQ(DoorReadKey(), 'R');
}

TEST_P(KeyInput, ExtendedKeysPerFlavour) {
  ConInjectKeys(kCursorRight + "x");
  EXPECT_EQ(DoorReadKey(), 0);
  if (GetParam() == Flavour::Dos) {
    EXPECT_EQ(DoorReadKey(), 77);  // the held-back code comes next, without waiting
  }
  EXPECT_EQ(DoorReadKey(), 'x');  // countdown2 drops the code unless extended keys are on
}

TEST(KeyInputOs2, ExtendedKeysOnDeliversTheHeldBackCode) {
  KitTest::Fresh(Flavour::Os2);
  KitTest::LocalSession();  // no caller unless one connects
  DoorState.ExtendedKeysOn = true;
  ConInjectKeys(kCursorRight);
  EXPECT_EQ(DoorReadKey(), 0);
  EXPECT_EQ(DoorReadKey(), 77);
}

TEST_P(KeyInput, AZeroTypedAloneIsReturnedAsZero) {
  ConInjectKeys(std::string("\0", 1));
  EXPECT_EQ(DoorReadKey(), 0);
  EXPECT_FALSE(DoorState.PendingKeyValid);
}

TEST_P(KeyInput, AltCInsideAChatAsksToLeaveIt) {
  DoorState.InChat = true;
  ConInjectKeys(kAltC);
  EXPECT_EQ(DoorReadKey(), 0);
  EXPECT_TRUE(DoorState.ChatExitRequested);
}

TEST_P(KeyInput, AltCRunsTheChatAndThenEachFlavourGoesOnItsWay) {
  // ESC ends the chat at once; then countdown goes on waiting (and reads 'k'),
  // countdown2 hands code 0 back to its caller.
  ConInjectKeys(kAltC + "\x1b" + "k");
  const uint8_t key = DoorReadKey();
  EXPECT_EQ(key, GetParam() == Flavour::Dos ? 'k' : 0);
  EXPECT_FALSE(DoorState.InChat);
  EXPECT_FALSE(DoorState.ChatExitRequested);
}

TEST(KeyInputDos, ChatHookRunsInsteadOfTheBuiltInChat) {
  KitTest::Fresh(Flavour::Dos);
  KitTest::LocalSession();  // no caller unless one connects
  DoorState.StatusLineOn = false;
  DoorState.InactivityMinutes = 5;
  static int hookRuns;
  hookRuns = 0;
  DoorState.ChatHook = [] { ++hookRuns; };
  ConInjectKeys(kAltC + "z");
  EXPECT_EQ(DoorReadKey(), 'z');
  EXPECT_EQ(hookRuns, 1);
}

TEST(KeyInputOs2, AltMinusAndAltEqualsChangeTheMinutesWithinBounds) {
  KitTest::Fresh(Flavour::Os2);
  KitTest::LocalSession();  // no caller unless one connects
  struct Case {
    int16_t before;
    std::string key;
    int16_t after;
  } cases[] = {{10, kAltMinus, 9}, {0, kAltMinus, 0}, {10, kAltEquals, 11}, {9999, kAltEquals, 9999}};
  for (const auto& c : cases) {
    DoorState.MinutesLeft = c.before;
    ConInjectKeys(c.key);
    EXPECT_EQ(DoorReadKey(), 0);
    EXPECT_EQ(DoorState.MinutesLeft, c.after) << c.before;
  }
}

TEST(KeyInputDos, AltMinusIsAnOrdinaryExtendedKeyInCountdown) {
  KitTest::Fresh(Flavour::Dos);
  KitTest::LocalSession();  // no caller unless one connects
  DoorState.StatusLineOn = false;
  DoorState.InactivityMinutes = 5;
  DoorState.MinutesLeft = 10;
  ConInjectKeys(kAltMinus);
  EXPECT_EQ(DoorReadKey(), 0);
  EXPECT_EQ(DoorReadKey(), 130);
  EXPECT_EQ(DoorState.MinutesLeft, 10);
}

TEST_P(KeyInput, AltHOnASocketLineDropsTheCallAndTheWaitEndsWithTheHangUp) {
  KitTest::ConnectCaller();
  ConInjectKeys(kAltH);
  if (GetParam() == Flavour::Dos) {
    EXPECT_EXIT(DoorReadKey(), ::testing::ExitedWithCode(0), "");
  } else {
    // countdown2's read loop leaves the carrier to the status thread; the
    // ALT-H itself has dropped the call.
    EXPECT_EXIT(
        {
          StartStatusThread();
          DoorReadKey();
        },
        ::testing::ExitedWithCode(0), "");
  }
}

TEST_P(KeyInput, InactivityEndsTheDoorAtTheLimitAndNotBefore) {
  ClockUseFake(true);
  ClockSetFake({1997, 12, 23}, {23, 58, 0, 0});  // the wait spans midnight
  KitTest::ConnectCaller();
  static int64_t started;
  started = ClockMonotonicMs();
  EXPECT_EXIT(
      {
        KitTest::EchoToStderr();
        SetExitHandler(
            [] { fprintf(stderr, "[after %lld s]", static_cast<long long>((ClockMonotonicMs() - started) / 1000)); });
        DoorReadKey();
      },
      ::testing::ExitedWithCode(0), "No activity in 5 minutes - quitting!\n*\\[after 300 s\\]");
}

TEST_P(KeyInput, InactivityMessageReachesTheCallerInColour) {
  KitTest::ConnectCaller();
  DoorState.AnsiOn = true;
  DoorState.CurrentBackground = 0;
  ClockUseFake(true);
  MarkActivity();
  DoorState.LocalScreenOn = true;
  ClockAdvanceFakeMs(299'000);
  DoorCheckInactivity();  // a second short of the limit: nothing happens
  EXPECT_EQ(KitTest::CallerReceived(), "");
  ClockAdvanceFakeMs(1'000);
  EXPECT_EXIT(
      {
        SetExitHandler(DoorExitHandler);
        DoorCheckInactivity();
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(KitTest::CallerReceived(),
            "\r\n\x1b[40m\x1b[1;31mNo activity in \x1b[1;36m5\x1b[1;31m minutes - quitting!\r\n\x1b[0m");
}

TEST(KeyInputOs2, InactivityLimitOfZeroIsOff) {
  KitTest::Fresh(Flavour::Os2);
  KitTest::LocalSession();  // no caller unless one connects
  DoorState.InactivityMinutes = 0;
  ClockUseFake(true);
  MarkActivity();
  ClockAdvanceFakeMs(10LL * 3600 * 1000);
  DoorCheckInactivity();  // returns: no ending
  EXPECT_GE(SecondsSinceActivity(), 36000);
}

// countdown with a caller on a socket pair, no status line.
void DosSessionWithACaller() {
  KitTest::Fresh(Flavour::Dos);
  MarkActivity();
  DoorState.StatusLineOn = false;
  DoorState.InactivityMinutes = 5;
  KitTest::ConnectCaller();
}

TEST(KeyInputDos, HangUpEndsTheDoorWithALocalOnlyMessage) {
  DosSessionWithACaller();
  KitTest::CallerHangsUp();
  EXPECT_EXIT((KitTest::EchoToStderr(), DoorReadKey()), ::testing::ExitedWithCode(0), "\nUser Hung up!  Returning to BBS!\n");
}

TEST(KeyInputDos, HangUpIsNoticedWhileTheApplicationPolls) {
  DosSessionWithACaller();
  EXPECT_FALSE(DoorKeyPressed());
  KitTest::CallerHangsUp();
  EXPECT_EXIT((KitTest::EchoToStderr(), DoorKeyPressed()), ::testing::ExitedWithCode(0), "User Hung up!  Returning to BBS!");
}

TEST_P(KeyInput, KeyPressedSeesBothSidesWithoutReading) {
  KitTest::ConnectCaller();
  EXPECT_FALSE(DoorKeyPressed());
  ConInjectKeys("a");
  EXPECT_TRUE(DoorKeyPressed());
  EXPECT_TRUE(DoorKeyPressed());  // nothing was consumed
  EXPECT_EQ(DoorReadKey(), 'a');
  KitTest::CallerSends("b");
  EXPECT_TRUE(DoorKeyPressed());
  EXPECT_EQ(DoorReadKey(), 'b');
}

TEST_P(KeyInput, HeldBackKeyIsReturnedEvenAfterTheCallerHungUp) {
  if (GetParam() == Flavour::Os2) DoorState.ExtendedKeysOn = true;
  KitTest::ConnectCaller();
  ConInjectKeys(kCursorRight);
  EXPECT_EQ(DoorReadKey(), 0);
  KitTest::CallerHangsUp();
  EXPECT_EQ(DoorReadKey(), 77);
}

TEST_P(KeyInput, WaitForKeyEndsAtOnceOnAKeyFromEitherSideAndReadsNothing) {
  KitTest::ConnectCaller();
  struct Case {
    const char* Name;
    const char* Local;
    const char* Remote;
    uint8_t Key;
  } cases[] = {{"sysop's key", "L", "", 'L'}, {"caller's key", "", "R", 'R'}};
  for (const auto& c : cases) {
    ConInjectKeys(c.Local);
    KitTest::CallerSends(c.Remote);
    const int64_t before = ClockMonotonicMs();
    EXPECT_TRUE(DoorWaitForKey(60'000)) << c.Name;
    // A wait that missed the key would have taken the whole minute.
    EXPECT_LT(ClockMonotonicMs() - before, 30'000) << c.Name;
    EXPECT_TRUE(DoorKeyPressed()) << c.Name;
    EXPECT_EQ(DoorReadKey(), c.Key) << c.Name;
  }
}

TEST_P(KeyInput, WaitForKeyWithNoKeyLastsItsTimeAndKeyPressedAgrees) {
  KitTest::ConnectCaller();
  ClockUseFake(true);
  MarkActivity();  // the inactivity limit counts on the fake clock from here
  const int64_t before = ClockMonotonicMs();
  EXPECT_FALSE(DoorWaitForKey(40));
  EXPECT_EQ(ClockMonotonicMs() - before, 40);
  EXPECT_FALSE(DoorKeyPressed());
  // The answer from the wait stands for one look only: a byte that came
  // after it is seen by the next.
  KitTest::CallerSends("z");
  EXPECT_TRUE(DoorKeyPressed());
  EXPECT_EQ(DoorReadKey(), 'z');
}

TEST_P(KeyInput, WaitForKeyTakesTheHangUpEndingAtOnce) {
  struct Case {
    const char* Name;
    bool StatusThread;
  } cases[] = {{"status thread running", true}, {"no status thread", false}};
  for (const auto& c : cases) {
    if (GetParam() == Flavour::Dos && c.StatusThread) continue;  // countdown has none
    KitTest::ConnectCaller();
    KitTest::CallerHangsUp();
    static bool withThread;
    withThread = c.StatusThread;
    EXPECT_EXIT(
        {
          KitTest::EchoToStderr();
          DoorState.MinutesLeft = 60;  // time left: only the hang-up can end it
          DoorState.StartMonotonicMs = ClockMonotonicMs();
          if (withThread) StartStatusThread();
          DoorWaitForKey(60'000);
          fprintf(stderr, "the wait returned");
        },
        ::testing::ExitedWithCode(0), "User Hung up!  Returning to BBS!")
        << c.Name;
  }
}

TEST_P(KeyInput, SysopsKeyGetsItsTurnWhileTheCallersKeysKeepComing) {
  KitTest::ConnectCaller();
  ClockUseFake(true);
  MarkActivity();  // the inactivity limit counts on the fake clock from here
  ConInjectKeys("a");
  EXPECT_EQ(DoorReadKey(), 'a');  // the keyboard has just been looked at
  KitTest::CallerSends(std::string(50, 'x'));
  ConInjectKeys("L");
  EXPECT_EQ(DoorReadKey(), 'x');  // the caller's key comes first
  ClockAdvanceFakeMs(99);
  EXPECT_EQ(DoorReadKey(), 'x');  // and still does within a tenth of a second
  ClockAdvanceFakeMs(1);
  EXPECT_EQ(DoorReadKey(), 'L');  // then the sysop's turn
  EXPECT_FALSE(DoorState.LastKeyRemote);
  EXPECT_EQ(DoorReadKey(), 'x');  // and the line again
}

INSTANTIATE_TEST_SUITE_P(Flavours, KeyInput, ::testing::Values(Flavour::Dos, Flavour::Os2), FlavourName);

}  // namespace
