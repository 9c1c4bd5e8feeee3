// Time accounting and the status line on row 25, both flavours, on a fake
// clock; countdown2's status thread beside the main thread.
#include <portico/platform/clock/clock.h>
#include "support/kit_fixture.h"

using namespace portico;

namespace {

// n cells of row 25 from column x, trailing blanks kept.
std::string StatusCells(int x, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += static_cast<char>(ConCellAt(x + i, 25).Ch);
  return out;
}

// A refresh expected to end the door: the kit's exit handler delivers what the
// caller should still get, and the console echoes to standard error.
void RefreshAsTheDoorWould() {
  KitTest::EchoToStderr();
  SetExitHandler(DoorExitHandler);
  DoorStatusLine();
}

class StatusLine : public FlavourTest {
 protected:
  void SetUp() override {
    FlavourTest::SetUp();
    ConSetEchoToStderr(false);
    ClockUseFake(true);
    ClockSetFake({1997, 12, 23}, {23, 50, 0, 0});
    DoorState.StatusLineOn = true;
    DoorState.StatusRedraw = true;
    DoorState.StatusForeground = 14;
    DoorState.StatusBackground = 5;
    DoorState.NodeNumber = 3;
    DoorState.UserFullName = "John Smith";
    DoorState.MinutesLeft = 30;
    DoorState.TimeCheckOn = true;
    DoorState.MinimumMinutes = 1;
    KitTest::ConnectCaller();  // countdown2's thread watches the carrier
    DoorState.StartMonotonicMs = ClockMonotonicMs();
    DoorState.LocalScreenOn = true;
    ConSetWindow(1, 1, 80, 24);
  }
  void TearDown() override {
    StopStatusThreadForTest();
    FlavourTest::TearDown();
  }
};

TEST_P(StatusLine, MinutesLeftRunOnAMonotonicClockAcrossMidnight) {
  ClockAdvanceFakeMs(15 * 60 * 1000);  // 23:50 + 15 minutes = 00:05
  EXPECT_EQ(DoorMinutesLeft(), 15);
  ClockAdvanceFakeMs(59 * 1000);
  EXPECT_EQ(DoorMinutesLeft(), 15);  // whole minutes only
  ClockAdvanceFakeMs(1000);
  EXPECT_EQ(DoorMinutesLeft(), 14);
}

TEST(StatusLineOs2, LocalModeAlwaysHas500Minutes) {
  KitTest::Fresh(Flavour::Os2);
  DoorState.LocalMode = true;
  DoorState.MinutesLeft = 3;
  EXPECT_EQ(DoorMinutesLeft(), 500);
}

TEST(StatusLineDos, TheWholeBarItemByItem) {
  KitTest::Fresh(Flavour::Dos);
  ConSetEchoToStderr(false);
  DoorState.StatusLineOn = true;
  DoorState.StatusRedraw = true;
  DoorState.StatusForeground = 14;
  DoorState.StatusBackground = 5;
  DoorState.NodeNumber = 123;
  DoorState.UserFullName = "John Smith";
  DoorState.MinutesLeft = 9;
  DoorState.StartMonotonicMs = ClockMonotonicMs();
  DoorStatusLine();
  std::string expected = " Node #123";
  expected[9] = static_cast<char>(250);  // the last digit lies under the dot at column 10
  expected += " John Smith";
  expected.resize(42, ' ');
  expected += std::string(" ") + static_cast<char>(250) + " ALT-C to Chat " + static_cast<char>(250) + " Time Left: 9  mins";
  EXPECT_EQ(KitTest::ScreenRow(25), expected);
  EXPECT_FALSE(DoorState.StatusRedraw);
  const uint8_t text = 5 * 16 + 14, dots = 5 * 16 + 3;
  struct {
    int column;
    uint8_t attr;
  } cells[] = {{1, text}, {10, dots}, {12, text}, {44, dots}, {46, text}, {60, dots}, {62, text}, {73, text}, {80, text}};
  for (auto c : cells) EXPECT_EQ(ConCellAt(c.column, 25).Attr, c.attr) << c.column;
}

TEST_P(StatusLine, MinutesFieldPerFlavour) {
  struct Case {
    int16_t minutes;
    const char* dos;  // nullptr: not drawn, the old text stays
    const char* os2;
  } cases[] = {
      {9, "9  mins", "9  mins "},       {10, "10 mins", "10 mins "},   {120, "120mins", "120mins "},
      {999, "999mins", "999mins "},     {1234, nullptr, "1234mins"},   {-1, nullptr, nullptr},
      {10000, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    // countdown2's thread ends the door at 0 minutes or fewer (tested below).
    if (GetParam() == Flavour::Os2 && c.minutes <= 0) continue;
    WriteAt(73, 25, "OLDTEXT!", 14, 5);
    DoorState.MinutesLeft = c.minutes;
    DoorState.TimeCheckOn = false;  // negative minutes would end the door otherwise
    if (GetParam() == Flavour::Dos) {
      DoorStatusLine();
    } else {
      // The thread draws the field; one pass is enough to see it.
      StartStatusThread();
      const std::string want = c.os2 ? c.os2 : "OLDTEXT!";
      for (int i = 0; i < 200 && StatusCells(73, 8) != want; ++i) usleep(5000);
      StopStatusThreadForTest();
      DoorState.ExitInProgress = false;
    }
    const char* want = GetParam() == Flavour::Dos ? c.dos : c.os2;
    const std::string field = StatusCells(73, 8);
    if (want) EXPECT_EQ(field.substr(0, std::string(want).size()), want) << c.minutes;
    else EXPECT_EQ(field, "OLDTEXT!") << c.minutes;
  }
}

TEST(StatusLineOs2, LocalModeShowsItInsteadOfTheTime) {
  KitTest::Fresh(Flavour::Os2);
  DoorState.StatusLineOn = true;
  DoorState.StatusRedraw = true;
  DoorState.StatusForeground = 14;
  DoorState.StatusBackground = 5;
  DoorState.NodeNumber = 1;
  DoorState.UserFullName = "Sysop";
  DoorState.LocalMode = true;
  StartStatusThread();
  for (int i = 0; i < 400 && KitTest::ScreenRow(25).find("[ local mode ]") == std::string::npos; ++i) usleep(5000);
  StopStatusThreadForTest();
  const std::string row = KitTest::ScreenRow(25);
  EXPECT_EQ(row.substr(63, 14), "[ local mode ]");
  EXPECT_EQ(row.find("Time Left:"), std::string::npos);
  EXPECT_EQ(ConCellAt(64, 25).Attr, 5 * 16 + 7);
}

TEST_P(StatusLine, ANameTooLongForTheRowStaysWithinIt) {
  DoorState.UserFullName = std::string(200, 'N');
  ConGotoXY(1, 24);
  ConWrite("row 24 stays");
  if (GetParam() == Flavour::Dos) {
    DoorStatusLine();
  } else {
    StartStatusThread();
    for (int i = 0; i < 400 && KitTest::ScreenRow(25).find("ALT-C") == std::string::npos; ++i) usleep(5000);
    StopStatusThreadForTest();
  }
  EXPECT_EQ(KitTest::ScreenRow(24), "row 24 stays");
  EXPECT_EQ(KitTest::ScreenRow(25).substr(11, 31), std::string(31, 'N'));
  EXPECT_EQ(KitTest::ScreenRow(25).substr(45, 13), "ALT-C to Chat");
}

TEST(StatusLineDos, TimeLimitEndsWithTheBuiltInMessageLocallyOnly) {
  KitTest::Fresh(Flavour::Dos);
  KitTest::ConnectCaller();
  ClockUseFake(true);
  DoorState.StartMonotonicMs = ClockMonotonicMs();
  DoorState.MinutesLeft = 1;
  DoorState.MinimumMinutes = 1;
  DoorState.TimeCheckOn = true;
  DoorStatusLine();  // one minute left: nothing happens
  ClockAdvanceFakeMs(60'000);
  EXPECT_EXIT(RefreshAsTheDoorWould(), ::testing::ExitedWithCode(0), "You ran out of time!");
  // Only the line end reaches the caller, then the exit handler's reset.
  EXPECT_EQ(KitTest::CallerReceived(), "\r\n\x1b[0m");
}

TEST(StatusLineDos, TimeLimitIsNotEnforcedWhenTimeCheckIsOff) {
  KitTest::Fresh(Flavour::Dos);
  ClockUseFake(true);
  DoorState.StartMonotonicMs = ClockMonotonicMs();
  DoorState.MinutesLeft = 0;
  DoorState.MinimumMinutes = 1;
  DoorState.TimeCheckOn = false;
  DoorStatusLine();
  SUCCEED() << "no ending";
  EXPECT_EQ(DoorMinutesLeft(), 0);
}

TEST_P(StatusLine, CustomTimeOutMessageReachesBothSides) {
  DoorState.AnsiOn = true;
  DoorState.TimeOutMessage = "|12Time is up";
  DoorState.MinutesLeft = 1;
  ClockAdvanceFakeMs(60'000);
  if (GetParam() == Flavour::Dos) {
    EXPECT_EXIT(RefreshAsTheDoorWould(), ::testing::ExitedWithCode(0), "Time is up");
    EXPECT_EQ(KitTest::CallerReceived(), "\x1b[1;31mTime is up\r\n\r\n\x1b[0m");
  } else {
    EXPECT_EXIT(
        {
          KitTest::EchoToStderr();
          SetExitHandler(DoorExitHandler);
          StartStatusThread();
          for (;;) pause();
        },
        ::testing::ExitedWithCode(0), "Time is up");
    EXPECT_EQ(KitTest::CallerReceived(), "\x1b[40m\r\n\x1b[1;31mTime is up\r\n\r\n\x1b[0m");
  }
}

TEST(StatusThreadOs2, BuiltInTimeOutMessageFromTheThread) {
  KitTest::Fresh(Flavour::Os2);
  KitTest::ConnectCaller();
  ClockUseFake(true);
  DoorState.StartMonotonicMs = ClockMonotonicMs();
  DoorState.AnsiOn = true;
  DoorState.LocalScreenOn = true;
  DoorState.MinutesLeft = 0;
  EXPECT_EXIT(
      {
        SetExitHandler(DoorExitHandler);
        StartStatusThread();
        for (;;) pause();
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(KitTest::CallerReceived(), "\x1b[40m\r\n\x1b[0;37mYou ran out of time!\r\n\r\n\x1b[0m");
}

TEST(StatusThreadOs2, HangUpEndsTheDoorFromTheThread) {
  KitTest::Fresh(Flavour::Os2);
  KitTest::ConnectCaller();
  DoorState.StartMonotonicMs = ClockMonotonicMs();
  DoorState.MinutesLeft = 60;
  DoorState.LocalScreenOn = true;
  KitTest::CallerHangsUp();
  EXPECT_EXIT(
      {
        KitTest::EchoToStderr();
        StartStatusThread();
        for (;;) pause();
      },
      ::testing::ExitedWithCode(0), "\nUser Hung up!  Returning to BBS!\n");
}

// Output from the status thread and the main thread never interleaves within
// a routine's text, and the shared fields are free of data races (run under
// the thread sanitizer too).
TEST(StatusThreadOs2, RunsBesideTheMainThreadWithoutRacesOrInterleaving) {
  KitTest::Fresh(Flavour::Os2);
  KitTest::ConnectCaller();
  DoorState.StartMonotonicMs = ClockMonotonicMs();
  DoorState.StatusLineOn = true;
  DoorState.StatusRedraw = true;
  DoorState.MinutesLeft = 600;
  DoorState.AnsiOn = true;
  StartStatusThread();
  std::string expected;
  for (int i = 0; i < 300; ++i) {
    const std::string line = "line " + std::to_string(i) + " of the main thread";
    DoorWriteLn(line);
    expected += line + "\r\n";
    ConInjectKeys(i % 2 ? std::string("\0\x82", 2) : std::string("\0\x83", 2));
    EXPECT_EQ(DoorReadKey(), 0);
    if (i % 50 == 0) DoorState.StatusRedraw = true;
  }
  StopStatusThreadForTest();
  EXPECT_EQ(KitTest::CallerReceived(), expected);
  EXPECT_EQ(DoorState.MinutesLeft, 600);
}

TEST(ElapsedTimeDos, SplitsTheDifferenceAndRollsOverMidnight) {
  struct Case {
    int nh, nm, ns, sh, sm, ss;
    int16_t h, m, s;
  } cases[] = {
      {12, 30, 15, 12, 0, 0, 0, 30, 15},
      {14, 0, 0, 12, 0, 0, 2, 0, 0},
      {0, 5, 0, 23, 50, 0, 0, 15, 0},   // over midnight
      {12, 0, 0, 12, 30, 0, 0, 0, 0},   // same hour, earlier: negative, nothing used
      {13, 1, 1, 12, 0, 0, 1, 1, 1},
  };
  for (const auto& c : cases) {
    int16_t h = -9, m = -9, s = -9;
    ElapsedTime(c.nh, c.nm, c.ns, c.sh, c.sm, c.ss, h, m, s);
    EXPECT_EQ(h, c.h);
    EXPECT_EQ(m, c.m);
    if (c.h > 0 || c.m > 0 || c.s > 0) {
      EXPECT_EQ(s, c.s);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Flavours, StatusLine, ::testing::Values(Flavour::Dos, Flavour::Os2), FlavourName);

}  // namespace
