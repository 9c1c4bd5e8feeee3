// Warnings before the time limit and the inactivity limit end the session,
// both flavours, on the fake clock: the DOS flavour says the time warnings
// from its status line, countdown2's flavour from its status thread while the
// main thread is busy elsewhere.
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <portico/door/input/editors_internal.h>
#include <portico/door/input/warnings_internal.h>
#include <portico/platform/clock/clock.h>
#include "support/kit_fixture.h"
#include "support/vterm_screen.h"

using namespace portico;

namespace {

// The numbers of the warnings a text such as "T{}!" said, in order: every
// prefix followed by digits and "!".
std::vector<int> NumbersSaid(const std::string& received, const std::string& prefix) {
  std::vector<int> out;
  for (size_t p = received.find(prefix); p != std::string::npos; p = received.find(prefix, p + 1)) {
    size_t end = p + prefix.size();
    while (end < received.size() && received[end] >= '0' && received[end] <= '9') ++end;
    if (end > p + prefix.size() && end < received.size() && received[end] == '!')
      out.push_back(std::stoi(received.substr(p + prefix.size(), end - p - prefix.size())));
  }
  return out;
}

// The status thread, woken until it has finished a whole pass that began
// after this call: each redraw it is asked for is taken at the start of a
// pass, so the second one proves the first pass ran to its end.
void AwaitTwoStatusPasses() {
  for (int pass = 0; pass < 2; ++pass) {
    DoorState.StatusRedraw = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (DoorState.StatusRedraw && std::chrono::steady_clock::now() < deadline) {
      StatusThreadNudge();
      usleep(1000);
    }
    ASSERT_FALSE(DoorState.StatusRedraw) << "the status thread made no pass";
  }
}

// A caller with ANSI on a socket pair, a session of MinutesLeft minutes with
// the time checked as DoorOpen sets it, the status line on, no inactivity
// limit (InactivityMinutes 0: off in countdown2's flavour; the DOS flavour's
// tests that wait set a long one), and the warnings on.
class StatusWarnings : public FlavourTest {
 protected:
  void SetUp() override {
    FlavourTest::SetUp();
    ResetDoorWarningsForTest();
    ConSetEchoToStderr(false);
    ClockUseFake(true);
    ClockSetFake({2026, 12, 17}, {23, 55, 0, 0});
    KitTest::ConnectCaller();
    DoorState.AnsiOn = true;
    DoorState.LocalScreenOn = true;
    DoorState.StatusLineOn = true;
    DoorState.StatusRedraw = true;
    DoorState.StatusForeground = 14;
    DoorState.StatusBackground = 5;
    DoorState.TimeCheckOn = true;
    DoorState.MinimumMinutes = 1;
    DoorState.InactivityMinutes = GetParam() == Flavour::Dos ? 500 : 0;
    ConSetWindow(1, 1, 80, 24);
    StartSession(10);
    DoorWarnings.On = true;
    DoorWarnings.TimeText = "T{}!";
    DoorWarnings.InactivityText = "I{}!";
  }
  void TearDown() override {
    StopStatusThreadForTest();
    FlavourTest::TearDown();
    ResetDoorWarningsForTest();
  }

  void StartSession(int16_t minutes) {
    DoorState.MinutesLeft = minutes;
    DoorState.StartMonotonicMs = ClockMonotonicMs();
    MarkActivity();
  }

  // Lets the flavour's time check run once at the clock's present reading:
  // the DOS flavour's status line, or a whole pass of countdown2's thread.
  void CheckTime() {
    SyncDoorWarnings();  // what the door's own thread does at every wait
    if (GetParam() == Flavour::Dos) {
      DoorStatusLine();
      return;
    }
    if (!threadStarted_) {
      StartStatusThread();
      threadStarted_ = true;
    }
    AwaitTwoStatusPasses();
  }

  void StopThread() {
    StopStatusThreadForTest();
    DoorState.ExitInProgress = false;
    threadStarted_ = false;
  }

  bool threadStarted_ = false;
};

// Each mark once, at its minute and not a second before, and only the marks
// below the minutes the caller started with.
TEST_P(StatusWarnings, EachMarkOnceAtItsMinuteAndOnlyBelowTheStartingTime) {
  struct Case {
    int16_t startMinutes;
    std::vector<int> said;  // in order, by the last second before the ending
  } cases[] = {
      {10, {5, 2, 1}}, {6, {5, 2, 1}}, {5, {2, 1}}, {3, {2, 1}}, {2, {1}}, {1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("starting with " + std::to_string(c.startMinutes) + " minutes");
    ResetDoorWarningsForTest();
    DoorWarnings.On = true;
    DoorWarnings.TimeText = "T{}!";
    StartSession(c.startMinutes);
    KitTest::CallerReceived();
    std::string received;
    std::vector<int> expected;
    int64_t elapsedMs = 0;
    // A second before each whole minute and at it, up to the last second
    // before the ending.
    for (int minute = 0; minute < c.startMinutes; ++minute) {
      for (int64_t at : {int64_t{minute} * 60'000 - 1'000, int64_t{minute} * 60'000, int64_t{minute} * 60'000 + 59'000}) {
        if (at < elapsedMs) continue;
        ClockAdvanceFakeMs(at - elapsedMs);
        elapsedMs = at;
        CheckTime();
        received += KitTest::CallerReceived();
        const int left = c.startMinutes - minute;
        if (at == int64_t{minute} * 60'000 && left < c.startMinutes) {
          for (int mark : {5, 2, 1})
            if (mark == left) expected.push_back(mark);
        }
        EXPECT_EQ(NumbersSaid(received, "T"), expected) << "at " << at / 1000 << " s";
      }
    }
    EXPECT_EQ(NumbersSaid(received, "T"), c.said);
    if (GetParam() == Flavour::Os2) StopThread();
  }
}

// The door's own marks and text: UTF-8 in code page 437 to the caller, every
// "{}" the minutes, pipe codes carried out, the door's colours put back after
// it; a line end first only when the cursor is inside a line. The warning is
// no key: the inactivity clock runs on.
TEST_P(StatusWarnings, CustomMarksAndTextAndTheDoorsColoursPutBack) {
  DoorWarnings.MinutesLeftMarks = {7, 3, 0, -4};
  DoorWarnings.TimeText = "|10Noch {} Minuten übrig – {}|15!";
  DoorSetColors(11, 1);
  DoorWrite("Your choice: ");
  KitTest::CallerReceived();
  const int32_t lastActivity = DoorState.LastActivity;
  ClockAdvanceFakeMs(3 * 60'000);
  CheckTime();
  // ü is 0x81 in code page 437; the dash has no place there.
  const std::string body = "\x1b[1;32mNoch 7 Minuten \x81" "brig ? 7\x1b[1;37m!";
  // The colours as the kit sends any change: the foreground first.
  const std::string greyOnBlack = "\x1b[0;37;44m\x1b[40m", doorColours = "\x1b[1;36m\x1b[44m";
  EXPECT_EQ(KitTest::CallerReceived(), greyOnBlack + "\r\n" + body + "\r\n" + doorColours);
  EXPECT_EQ(DoorState.CurrentForeground, 11);
  EXPECT_EQ(DoorState.CurrentBackground, 1);
  EXPECT_EQ(DoorState.LastActivity, lastActivity);
  // At the start of a line: no empty line before it.
  ClockAdvanceFakeMs(4 * 60'000);
  CheckTime();
  const std::string second = KitTest::CallerReceived();
  EXPECT_EQ(second.find("\r\n"), second.size() - ("\r\n" + doorColours).size()) << second;
  EXPECT_NE(second.find("Noch 3 Minuten"), std::string::npos) << second;
  // Marks of 0 and below are never said, even at the last second.
  ClockAdvanceFakeMs(2 * 60'000 + 59'000);
  CheckTime();
  EXPECT_EQ(KitTest::CallerReceived(), "");
}

// A warning of two lines (a line break code in its text) next to the page
// pause: the break is a plain line end, nothing waits for a key, and the
// door's next line is the one that pauses.
TEST_P(StatusWarnings, ALineBreakInTheTextNeverStopsAtThePagePause) {
  DoorWarnings.TimeText = "T{}!|crsecond line|CRthird line";
  DoorState.PagePauseOn = true;
  DoorState.LineCount = 22;
  KitTest::CallerReceived();
  ClockAdvanceFakeMs(5 * 60'000);
  CheckTime();  // a pause here would wait for a key that never comes
  const std::string received = KitTest::CallerReceived();
  EXPECT_NE(received.find("T5!\r\nsecond line\r\nthird line\r\n"), std::string::npos) << received;
  EXPECT_EQ(received.find("Paused"), std::string::npos) << received;
  EXPECT_EQ(DoorState.LineCount, 23);
}

// A stretch in which the check could not run (a busy DOS door, a sysop taking
// minutes away) says only the latest mark it passed, with the minutes left.
TEST_P(StatusWarnings, SeveralMarksPassedAtOnceSayOnlyTheLast) {
  ClockAdvanceFakeMs(8 * 60'000 + 30'000);
  CheckTime();
  EXPECT_EQ(NumbersSaid(KitTest::CallerReceived(), "T"), std::vector<int>{2});
  ClockAdvanceFakeMs(30'000);
  CheckTime();
  EXPECT_EQ(NumbersSaid(KitTest::CallerReceived(), "T"), std::vector<int>{1});
}

// Time given back does not make a mark said twice.
TEST_P(StatusWarnings, TimeGivenBackSaysNoMarkTwice) {
  ClockAdvanceFakeMs(5 * 60'000);
  CheckTime();
  EXPECT_EQ(NumbersSaid(KitTest::CallerReceived(), "T"), std::vector<int>{5});
  DoorState.MinutesLeft = 13;  // the sysop gives three more minutes: 8 left
  CheckTime();
  ClockAdvanceFakeMs(3 * 60'000);  // 5 left again
  CheckTime();
  ClockAdvanceFakeMs(3 * 60'000);  // 2 left
  CheckTime();
  EXPECT_EQ(NumbersSaid(KitTest::CallerReceived(), "T"), std::vector<int>{2});
}

// Off, the DoorInitDefaults() state our two programs run in, or turned off by
// the door: nothing is said, at any mark or idle time.
TEST_P(StatusWarnings, OffSaysNothing) {
  for (const bool turnedOffByTheDoor : {false, true}) {
    SCOPED_TRACE(turnedOffByTheDoor ? "turned off" : "program-load state and DoorInitDefaults()");
    ResetDoorWarningsForTest();
    if (turnedOffByTheDoor) {
      DoorWarnings.On = true;
      SyncDoorWarnings();
      DoorWarnings.On = false;
    } else {
      // The defaults would hand the session back to a COM port: the caller's
      // socket stays.
      const auto handle = DoorState.ComHandle;
      const auto port = DoorState.ComPort;
      DoorInitDefaults();
      DoorState.ComHandle = handle;
      DoorState.ComPort = port;
      EXPECT_FALSE(DoorWarnings.On);
    }
    DoorState.InactivityMinutes = 2;
    StartSession(10);
    KitTest::CallerReceived();
    for (int second = 0; second < 9 * 60 + 59; second += 10) {
      CheckTime();
      DoorCheckInactivity();
      if (second % 60 == 50) MarkActivity();
      ClockAdvanceFakeMs(10'000);
    }
    EXPECT_EQ(KitTest::CallerReceived(), "");
    if (GetParam() == Flavour::Os2) StopThread();
  }
}

// countdown2's status thread leaves a warning for later while another thread
// writes, and says it as soon as that output is done.
TEST(StatusThreadWarnings, WaitsForTheOutputOfAnotherThread) {
  KitTest::Fresh(Flavour::Os2);
  ResetDoorWarningsForTest();
  ConSetEchoToStderr(false);
  ClockUseFake(true);
  KitTest::ConnectCaller();
  DoorState.StatusLineOn = true;
  DoorState.LocalScreenOn = true;
  DoorState.MinutesLeft = 10;
  DoorState.StartMonotonicMs = ClockMonotonicMs();
  DoorWarnings.On = true;
  DoorWarnings.TimeText = "T{}!";
  SyncDoorWarnings();
  StartStatusThread();
  {
    OutputLockGuard writing;
    DoorWrite("part one, ");
    ClockAdvanceFakeMs(5 * 60'000);
    AwaitTwoStatusPasses();
    DoorWrite("part two");
  }
  AwaitTwoStatusPasses();
  StopStatusThreadForTest();
  EXPECT_EQ(KitTest::CallerReceived(), "part one, part two\r\nT5!\r\n");
}

// The inactivity warning: a short while before the ending, once an idle
// spell; a key starts a new spell, which is warned about again.
TEST_P(StatusWarnings, InactivityWarningOnceAnIdleSpellAndAgainAfterAKey) {
  DoorState.InactivityMinutes = 5;
  DoorWarnings.InactivitySecondsBefore = 60;
  KitTest::CallerReceived();
  const int32_t spellStart = DoorState.LastActivity;
  bool keyPressed = false;
  struct Step {
    int64_t advanceMs;
    bool key;  // the caller presses a key first
    std::vector<int> said;
  } steps[] = {
      {3 * 60'000 + 59'000, false, {}},  // a second short of the warning
      {1'000, false, {60}},               // four minutes idle: a minute left
      {30'000, false, {60}},              // not again in the same spell
      {20'000, true, {60}},               // a key: a new spell
      {3 * 60'000 + 59'000, false, {60}},
      {1'000, false, {60, 60}},
  };
  std::string received;
  for (const auto& s : steps) {
    ClockAdvanceFakeMs(s.advanceMs);
    if (s.key) {
      keyPressed = true;
      KitTest::CallerSends("k");
      EXPECT_EQ(DoorReadKey(), 'k');
    }
    DoorCheckInactivity();
    received += KitTest::CallerReceived();
    EXPECT_EQ(NumbersSaid(received, "I"), s.said) << received;
    if (!keyPressed) {
      EXPECT_EQ(DoorState.LastActivity, spellStart) << "a warning is no activity";
    }
  }
}

// A limit no longer than the seconds asked for is warned about halfway.
TEST(InactivityWarningLead, SecondsBeforeOrHalfwayForAShortLimit) {
  struct Case {
    int32_t limit, before, lead;
  } cases[] = {
      {300, 60, 60}, {61, 60, 60}, {60, 60, 30}, {60, 59, 59}, {60, 600, 30},
      {300, 0, 0},   {300, -5, 0}, {1, 60, 0},   {0, 60, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(InactivityWarningLead(c.limit, c.before), c.lead) << c.limit << " s limit, " << c.before << " s before";
}

// Each wait says the inactivity warning before it ends the door: the wait
// wakes for the warning itself, however long it was asked to wait. The fake
// clock jumps to each wait's deadline, so a wait that slept through the
// warning's time would go straight to the ending.
TEST_P(StatusWarnings, EveryWaitSaysTheInactivityWarningBeforeTheEnding) {
  struct Wait {
    const char* name;
    void (*run)();
  } waits[] = {
      {"DoorReadKey", [] { DoorReadKey(); }},
      {"DoorWaitForKey", [] { DoorWaitForKey(3'600'000); }},
      {"DoorHotKey", [] { DoorHotKey("YN"); }},
      {"DoorInputLine", [] { DoorInputLine(20); }},
  };
  for (const auto& w : waits) {
    SCOPED_TRACE(w.name);
    // A new caller for each: an ending closes the line it leaves.
    KitTest::TearDown();
    ClockUseFake(true);
    KitTest::ConnectCaller();
    DoorState.InactivityMinutes = 2;
    StartSession(60);
    DoorState.StatusLineOn = false;
    DoorWarnings.InactivitySecondsBefore = 45;
    static void (*run)();
    run = w.run;
    EXPECT_EXIT(
        {
          SetExitHandler(DoorExitHandler);
          run();
        },
        ::testing::ExitedWithCode(0), "");
    const std::string received = KitTest::CallerReceived();
    EXPECT_EQ(NumbersSaid(received, "I"), std::vector<int>{45}) << received;
    const size_t warning = received.find("I45!"), ending = received.find("No activity in");
    EXPECT_NE(ending, std::string::npos) << received;
    EXPECT_LT(warning, ending) << received;
  }
}

// A plain caller typing a masked answer when the inactivity warning comes
// (the real clock, a one-minute limit warned a second in): the warning takes
// a line of its own, the masked answer so far is shown again below it, and
// the rub-outs after it work there. What the caller's screen (read by an
// independent terminal) and the sysop's show below the warning is what the
// answer holds, masked.
TEST_P(StatusWarnings, APlainCallersMaskedAnswerGoesOnBelowTheWarning) {
  ClockUseFake(false);
  DoorState.AnsiOn = false;
  DoorState.StatusLineOn = false;
  DoorState.InactivityMinutes = 1;
  DoorWarnings.InactivitySecondsBefore = 59;
  ConClearScreen();
  ConGotoXY(1, 1);
  DoorWrite("Password: ");
  StartSession(60);
  KitTest::CallerReceived();
  KitTest::CallerSends("pw");
  std::string received;
  std::thread caller([&received] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (received.find("I59!") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      received += KitTest::CallerReceived();
      usleep(10'000);
    }
    KitTest::CallerSends("x\b\by\r");
  });
  const Text answer = DoorInputLine(20, {}, '*');
  caller.join();
  received += KitTest::CallerReceived();
  EXPECT_EQ(answer, "py");
  VTermScreenReader screen(25, 80);
  screen.FeedCp437("Password: " + received);
  EXPECT_EQ(screen.RowText(1), "Password: **");
  EXPECT_EQ(screen.RowText(2), "I59!");
  EXPECT_EQ(screen.RowText(3), "**") << ::testing::PrintToString(received);
  EXPECT_EQ(KitTest::ScreenRow(1), "Password: **");
  EXPECT_EQ(KitTest::ScreenRow(2), "I59!");
  EXPECT_EQ(KitTest::ScreenRow(3), "**");
}

// The DOS flavour in a long wait: the status line says every mark in turn,
// then the time-out ends the door.
TEST(StatusWarningsDos, AWholeWaitToTheTimeLimitSaysEachMarkOnceThenEnds) {
  KitTest::Fresh(Flavour::Dos);
  ResetDoorWarningsForTest();
  ConSetEchoToStderr(false);
  ClockUseFake(true);
  KitTest::ConnectCaller();
  DoorState.StatusLineOn = true;
  DoorState.TimeCheckOn = true;
  DoorState.MinimumMinutes = 1;
  DoorState.InactivityMinutes = 500;
  DoorState.MinutesLeft = 7;
  DoorState.StartMonotonicMs = ClockMonotonicMs();
  MarkActivity();
  DoorWarnings.On = true;
  DoorWarnings.TimeText = "T{}!";
  DoorState.TimeOutMessage = "Time is up";  // the built-in one is the sysop's alone
  EXPECT_EXIT(
      {
        SetExitHandler(DoorExitHandler);
        DoorReadKey();
      },
      ::testing::ExitedWithCode(0), "");
  const std::string received = KitTest::CallerReceived();
  EXPECT_EQ(NumbersSaid(received, "T"), (std::vector<int>{5, 2, 1})) << received;
  EXPECT_NE(received.find("T1!\r\n"), std::string::npos);
  EXPECT_LT(received.find("T1!"), received.find("Time is up")) << received;
}

INSTANTIATE_TEST_SUITE_P(Flavours, StatusWarnings, ::testing::Values(Flavour::Dos, Flavour::Os2), FlavourName);

}  // namespace

// ---- Warnings over a full-screen form ----

// A full-screen form on both screens: a double box down to the bottom row, a
// lightbar menu inside it with its bar on the second item, the door's own
// coloured text on the bottom row beside it, and the cursor on the bar as the
// menu leaves it. The caller's bytes are read by an independent terminal.
class OverlayWarnings : public StatusWarnings {
 protected:
  void SetUp() override {
    StatusWarnings::SetUp();
    DoorClearScreen();
    DoorDrawBox(1, 2, 30, 23, BoxStyle::Double, "Bulletins");
    DoorGotoXY(40, 24);
    DoorSetColors(14, 1);
    DoorWrite("Arrows move, Enter reads");
    DoorSetColors(11, 0);
    LightbarMenu menu({{"Read", 'R'}, {"Post", 'P'}, {"Quit", 'Q'}},
                      {.x = 3, .y = 3, .width = 20, .selectedForeground = 15, .selectedBackground = 4}, 1, 1);
    RowPainter painter(menu.X(), menu.Y(), menu.Width(), menu.Rows());
    menu.Feed(InputEvent{Key::Down, 0, KeySide::Caller});
    menu.Paint(painter);
    Look();
    before_ = Cells();
  }

  void Look() { screen_.FeedCp437(KitTest::CallerReceived()); }

  // Every cell of the 24 rows on both screens, the cursor on both, and the
  // colour the next text comes in.
  struct Screens {
    std::vector<VTermCellView> caller;
    std::vector<ConCell> local;
    int callerX, callerY, localX, localY;
    uint8_t attr;
    std::pair<int, int> doorColours;  // what the door's next colour change compares with
  };
  Screens Cells() const {
    Screens out{{}, {}, screen_.CursorX(), screen_.CursorY(), ConWhereX(), ConWhereY(), ConTextAttr(),
                {DoorState.CurrentForeground, DoorState.CurrentBackground}};
    for (int y = 1; y <= 24; ++y)
      for (int x = 1; x <= 80; ++x) {
        out.caller.push_back(screen_.At(x, y));
        out.local.push_back(ConCellAt(x, y));
      }
    return out;
  }

  // The cells of rows first..last that differ from before_, on either screen.
  std::string Differences(const Screens& now, int first, int last) const {
    std::string out;
    for (int y = first; y <= last; ++y)
      for (int x = 1; x <= 80; ++x) {
        const size_t i = static_cast<size_t>((y - 1) * 80 + x - 1);
        const VTermCellView &a = before_.caller[i], &b = now.caller[i];
        if (a.Ch != b.Ch || a.Fg != b.Fg || a.Bg != b.Bg)
          out += "caller " + std::to_string(x) + "," + std::to_string(y) + "; ";
        if (before_.local[i].Ch != now.local[i].Ch || before_.local[i].Attr != now.local[i].Attr)
          out += "local " + std::to_string(x) + "," + std::to_string(y) + "; ";
      }
    return out;
  }

  void ExpectCursorAndColourKept(const Screens& now) const {
    EXPECT_EQ(now.callerX, before_.callerX);
    EXPECT_EQ(now.callerY, before_.callerY);
    EXPECT_EQ(now.localX, before_.localX);
    EXPECT_EQ(now.localY, before_.localY);
    EXPECT_EQ(now.attr, before_.attr);
    EXPECT_EQ(now.doorColours, before_.doorColours);
  }

  // The caller presses a key, which the door reads.
  void KeyComes() {
    KitTest::CallerSends("k");
    EXPECT_EQ(DoorReadKey(), 'k');
    Look();
  }

  VTermScreenReader screen_{25, 80};
  Screens before_;
};

// While a form runs, the inactivity warning is drawn over the bottom row (cut
// before the last column), nothing else moves and the cursor and colours are
// the door's at once; the key gives the row back its box corner and the
// door's text, on both screens.
TEST_P(OverlayWarnings, InactivityWarningOverTheBottomRowUntilTheNextKey) {
  DoorState.InactivityMinutes = 5;
  DoorWarnings.InactivityText = "|12I{}! |15" + std::string(100, 'x');
  const FullScreenForm form;
  ClockAdvanceFakeMs(4 * 60'000);
  DoorCheckInactivity();
  Look();
  const Screens shown = Cells();
  EXPECT_EQ(Differences(shown, 1, 23), "") << "only the bottom row is covered";
  const std::string row = "I60! " + std::string(74, 'x');
  EXPECT_EQ(screen_.RowText(24), row);
  EXPECT_EQ(KitTest::ScreenRow(24), row);
  EXPECT_EQ(screen_.At(1, 24).Fg, 12);
  EXPECT_EQ(screen_.At(79, 24).Fg, 15);
  EXPECT_EQ(screen_.At(80, 24).Ch, U' ') << "the last column is never written";
  EXPECT_EQ(DoorState.LastActivity, ActivityClockNow() - 240) << "a warning is no activity";
  ExpectCursorAndColourKept(shown);

  KeyComes();
  const Screens after = Cells();
  EXPECT_EQ(Differences(after, 1, 24), "");
  ExpectCursorAndColourKept(after);
  // Nothing is left to put back at the next key.
  KitTest::CallerSends("j");
  EXPECT_EQ(DoorReadKey(), 'j');
  EXPECT_EQ(KitTest::CallerReceived(), "");
}

// What the door writes over a shown warning is its own: the key puts back
// only the cells that still show the warning.
TEST_P(OverlayWarnings, WhatTheDoorWritesOverTheWarningStays) {
  DoorState.InactivityMinutes = 5;
  DoorWarnings.InactivityText = "Still there? {} seconds.";
  const FullScreenForm form;
  ClockAdvanceFakeMs(4 * 60'000);
  DoorCheckInactivity();
  DoorGotoXY(5, 24);
  DoorSetColors(10, 0);
  DoorWrite("NEW");
  DoorGotoXY(4, 4);
  Look();
  const Screens drawn = before_;
  KeyComes();
  const Screens now = Cells();
  // The box's bottom edge and the door's help text back, "NEW" where the door put it.
  for (int x = 1; x <= 80; ++x) {
    const size_t i = static_cast<size_t>(23 * 80 + x - 1);
    const bool written = x >= 5 && x <= 7;
    const char32_t ch = written ? static_cast<char32_t>("NEW"[x - 5]) : drawn.caller[i].Ch;
    EXPECT_EQ(now.caller[i].Ch, ch) << "column " << x;
    EXPECT_EQ(now.caller[i].Fg, written ? 10 : drawn.caller[i].Fg) << "column " << x;
    EXPECT_EQ(now.local[i].Ch, written ? static_cast<uint8_t>("NEW"[x - 5]) : drawn.local[i].Ch) << "column " << x;
  }
  EXPECT_EQ(now.callerX, 4);
  EXPECT_EQ(now.callerY, 4);
  EXPECT_EQ(now.localX, 4);
  EXPECT_EQ(now.localY, 4);
}

// A time warning (the status thread's in countdown2's flavour) while the
// first one is still shown takes its place; the key still brings back the
// row as the form drew it.
TEST_P(OverlayWarnings, ASecondWarningReplacesTheFirst) {
  DoorState.InactivityMinutes = 10;
  DoorWarnings.InactivitySecondsBefore = 6 * 60;
  DoorWarnings.InactivityText = "|12Are you there? {} seconds left.";
  SyncDoorWarnings();
  const FullScreenForm form;
  ClockAdvanceFakeMs(4 * 60'000);
  DoorCheckInactivity();
  Look();
  EXPECT_EQ(screen_.RowText(24), "Are you there? 360 seconds left.");
  ClockAdvanceFakeMs(60'000);
  CheckTime();
  if (GetParam() == Flavour::Os2) StopThread();
  Look();
  EXPECT_EQ(screen_.RowText(24), "T5!");
  EXPECT_EQ(KitTest::ScreenRow(24), "T5!");
  EXPECT_EQ(Differences(Cells(), 1, 23), "");
  ExpectCursorAndColourKept(Cells());
  KeyComes();
  EXPECT_EQ(Differences(Cells(), 1, 24), "");
  ExpectCursorAndColourKept(Cells());
}

// Where a warning goes: over the bottom row for an ANSI caller while a form
// runs or when the door asks for it (the status thread reads the door's
// setting too), on a line of its own otherwise and always for a caller
// without ANSI.
TEST_P(OverlayWarnings, BottomRowOnlyForAnAnsiCallerInAFormOrWhenTheDoorAsks) {
  const struct {
    bool ansi, form, onBottomRow, overlay;
  } cases[] = {
      {true, false, false, false},
      {true, true, false, true},
      {true, false, true, true},
      {false, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "ansi " << c.ansi << " form " << c.form << " onBottomRow " << c.onBottomRow);
    ResetDoorWarningsForTest();
    DoorWarnings.On = true;
    DoorWarnings.TimeText = "T{}!";
    DoorWarnings.OnBottomRow = c.onBottomRow;
    DoorState.AnsiOn = c.ansi;
    StartSession(10);
    DoorGotoXY(5, 10);
    KitTest::CallerReceived();
    std::optional<FullScreenForm> form;
    if (c.form) form.emplace();
    ClockAdvanceFakeMs(5 * 60'000);
    CheckTime();
    if (GetParam() == Flavour::Os2) StopThread();
    const std::string received = KitTest::CallerReceived();
    if (c.overlay) {
      EXPECT_EQ(received.find("\r\n"), std::string::npos) << received;
      EXPECT_NE(received.find("\x1b[24;1H"), std::string::npos) << received;
      EXPECT_EQ(KitTest::ScreenRow(24).substr(0, 3), "T5!");
    } else {
      EXPECT_NE(received.find("T5!\r\n"), std::string::npos) << received;
      EXPECT_EQ(received.find("\x1b[24;1H"), std::string::npos) << received;
    }
    KitTest::CallerSends("k");
    EXPECT_EQ(DoorReadKey(), 'k');
    DoorClearScreen();
  }
}

// An ending while a form is up says its message over the bottom row, as a
// warning is shown, its text exactly, and leaves the form's rows as they
// were; then the door ends as always.
TEST_P(OverlayWarnings, InactivityEndingsMessageGoesOverTheBottomRowNotAcrossTheForm) {
  const FullScreenForm form;
  DoorState.InactivityMinutes = 5;
  ClockAdvanceFakeMs(5 * 60'000 + 1000);
  EXPECT_EXIT(
      {
        SetExitHandler(DoorExitHandler);
        DoorCheckInactivity();
      },
      ::testing::ExitedWithCode(0), "");
  Look();
  EXPECT_EQ(Differences(Cells(), 1, 23), "") << "nothing lands across the form";
  EXPECT_EQ(screen_.RowText(24), "No activity in 5 minutes - quitting!");
  EXPECT_EQ(screen_.At(1, 24).Fg, 12);
}

TEST_P(OverlayWarnings, TimeLimitsMessageGoesOverTheBottomRowNotAcrossTheForm) {
  const FullScreenForm form;
  DoorState.TimeOutMessage = "|14Time is up, |15see you!";
  ClockAdvanceFakeMs(10 * 60'000 + 1000);
  EXPECT_EXIT(
      {
        SetExitHandler(DoorExitHandler);
        CheckTime();
        std::this_thread::sleep_for(std::chrono::seconds(5));  // countdown2's status thread ends it meanwhile
      },
      ::testing::ExitedWithCode(0), "");
  Look();
  EXPECT_EQ(Differences(Cells(), 1, 23), "") << "nothing lands across the form";
  EXPECT_EQ(screen_.RowText(24), "Time is up, see you!");
  EXPECT_EQ(screen_.At(1, 24).Fg, 14);
  EXPECT_EQ(screen_.At(13, 24).Fg, 15);
}

// The sysop's chat over a form (ALT-C while a menu waits for a key) gives both
// screens back cell for cell, the cursor and the colours too, and the wait
// goes on: the next key is the form's.
TEST_P(OverlayWarnings, ChatOverAFormLeavesBothScreensAsTheyWere) {
  const FullScreenForm form;
  ConInjectKeys(std::string("\0\x2e", 2) + "hi there\r" + "\x1b" + "k");
  // countdown2's read that ran the chat returns 0, a key with no character.
  uint8_t key = DoorReadKey();
  if (GetParam() == Flavour::Os2 && key == 0) key = DoorReadKey();
  EXPECT_EQ(key, 'k');
  const std::string bytes = KitTest::CallerReceived();
  EXPECT_NE(bytes.find("ALT-C quits"), std::string::npos) << "the chat ran";
  EXPECT_NE(bytes.find("Chat with y"), std::string::npos) << "and ended";
  screen_.FeedCp437(bytes);
  EXPECT_EQ(Differences(Cells(), 1, 24), "");
  ExpectCursorAndColourKept(Cells());
}

INSTANTIATE_TEST_SUITE_P(Flavours, OverlayWarnings, ::testing::Values(Flavour::Dos, Flavour::Os2), FlavourName);
