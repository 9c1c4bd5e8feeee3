// The start-up defaults and the door open sequence: caps, colours on both
// sides, the window, the status line, the line opened only for a caller, and
// the endings DoorOpen may run into.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <portico/door/output/ansi.h>
#include <portico/platform/clock/clock.h>
#include <portico/platform/serial/serial.h>
#include "support/kit_fixture.h"
#include "support/scratch_dir.h"
#include "support/screen_dump.h"
#include "support/vterm_screen.h"

using namespace portico;

namespace {

void MarkerHandler() {}

TEST(DoorInitDefaults, CountdownStartUpValues) {
  KitTest::Fresh(Flavour::Dos);
  ClockUseFake(true);
  ClockSetFake({1997, 12, 23}, {10, 0, 0, 0});
  DoorState.ComPort = 9;
  DoorState.PendingKeyValid = true;
  DoorState.ChatHook = MarkerHandler;
  EmulatorState.Bold = true;
  EmulatorState.Foreground = 3;
  ClockAdvanceFakeMs(5000);
  DoorInitDefaults();
  EXPECT_EQ(DoorState.ComPort, 1);
  EXPECT_FALSE(DoorState.DesqviewPresent);
  EXPECT_TRUE(DoorState.HostMultitasking);  // Linux always multitasks
  EXPECT_EQ(EmulatorState.Foreground, 15);
  EXPECT_EQ(EmulatorState.Background, 0);
  EXPECT_FALSE(EmulatorState.Bold);
  EXPECT_EQ(ConTextAttr(), 0x0F);
  EXPECT_TRUE(DoorState.StatusLineOn);
  EXPECT_EQ(DoorState.StatusForeground, 14);
  EXPECT_EQ(DoorState.StatusBackground, 5);
  EXPECT_FALSE(DoorState.PendingKeyValid);
  EXPECT_EQ(DoorState.InactivityMinutes, 5);
  EXPECT_EQ(DoorState.ConfigFileName, "door.cfg");
  EXPECT_EQ(DoorState.LastActivity, ActivityClockNow());
  EXPECT_EQ(DoorState.ChatHook, nullptr);
}

TEST(DoorInitDefaults, Countdown2StartUpValues) {
  KitTest::Fresh(Flavour::Os2);
  DoorState.ComPort = 9;
  DoorState.ComHandle = 9;
  DoorState.DeviceStatusHook = MarkerHandler;
  DoorState.SwitchA = DoorState.SwitchC = DoorState.SwitchP = DoorState.SwitchS = "x";
  DoorState.SwitchK = DoorState.UseAlias = DoorState.ExtendedKeysOn = true;
  DoorState.ExitInProgress = DoorState.CarrierLost = true;
  DoorInitDefaults();
  EXPECT_EQ(DoorState.MinutesLeft, 10);
  EXPECT_EQ(DoorState.InactivityMinutes, 5);
  EXPECT_EQ(DoorState.ComPort, 0);
  EXPECT_EQ(DoorState.ComHandle, 0);
  EXPECT_EQ(EmulatorState.Foreground, 15);
  EXPECT_EQ(ConTextAttr(), 0x0F);
  EXPECT_TRUE(DoorState.StatusLineOn);
  EXPECT_EQ(DoorState.StatusForeground, 14);
  EXPECT_EQ(DoorState.StatusBackground, 5);
  EXPECT_EQ(DoorState.DeviceStatusHook, nullptr);
  EXPECT_TRUE(DoorState.LocalScreenOn);
  EXPECT_EQ(DoorState.SwitchA + DoorState.SwitchC + DoorState.SwitchP + DoorState.SwitchS, "");
  EXPECT_FALSE(DoorState.SwitchK || DoorState.UseAlias || DoorState.ExtendedKeysOn);
  EXPECT_FALSE(DoorState.ExitInProgress || DoorState.CarrierLost);
  EXPECT_TRUE(DoorState.SwitchO);
  EXPECT_EQ(DoorState.ConfigFileName, "");  // the application names it
}

const char* const kDoorSysLines[] = {
    "COM1:", "19200", "8", "2", "19200", "Y", "Y", "Y", "Y", "John Quincy Public", "Springfield, IL",
    "217-555-0100", "217-555-0199", "SECRET", "100", "12", "12/23/97", "3600", "60", "GR"};

// A node directory as a BBS leaves it, the program's parameters pointing at
// it, and the start-up defaults run as the program runs them.
class DoorOpenTest : public FlavourTest {
 protected:
  void SetUp() override {
    FlavourTest::SetUp();
    ClockUseFake(true);
    ClockSetFake({1997, 12, 23}, {13, 45, 30, 25});
    DoorInitDefaults();
    SetExitHandler(MarkerHandler);
    DoorState.ConfigFileName = dir_.Write("quelmark.cfg", JoinLines({"Portico BBS", "Sysop Name", "DOOR.SYS", "0"}));
    params_ = {"/D" + dir_.Path()};
  }
  void TearDown() override {
    StopStatusThreadForTest();
    SetExitHandler(nullptr);
    unsetenv("PORTICO_COM1");
    unsetenv("PORTICO_COM2");
    FlavourTest::TearDown();
  }
  // door.sys with these lines changed (1-based).
  void DoorSys(std::initializer_list<std::pair<int, const char*>> changes) {
    std::vector<std::string> lines(std::begin(kDoorSysLines), std::end(kDoorSysLines));
    for (auto [n, text] : changes) lines[n - 1] = text;
    std::string bytes;
    for (const auto& l : lines) bytes += l + "\r\n";
    dir_.Write("door.sys", bytes);
  }
  // The caller on a socket pair, on the port the drop file names.
  void Caller() {
    KitTest::ConnectCaller();
    if (Dos()) {
      setenv("PORTICO_COM1", ("fd:" + std::to_string(DoorState.ComHandle)).c_str(), 1);
      DoorState.ComHandle = 0;
    }
  }
  void Open(std::vector<std::string> more = {}) {
    std::vector<std::string> params = params_;
    params.insert(params.end(), more.begin(), more.end());
    SetParamsForTest(params);
    DoorOpen();
  }
  bool Dos() const { return GetParam() == Flavour::Dos; }
  ScratchDir dir_;
  std::vector<std::string> params_;
};

TEST_P(DoorOpenTest, InstallsTheExitHandlerAndKeepsThePreviousOne) {
  DoorSys({{1, "COM0:"}});
  Open();
  EXPECT_EQ(CurrentExitHandler(), DoorExitHandler);
  EXPECT_EQ(DoorState.PreviousExitHandler, MarkerHandler);
}

// The caller has received colour sequences and no text: what follows shows
// in fg on black.
void ExpectCallerGotOnlyColours(int fg) {
  const std::string received = KitTest::CallerReceived();
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(received[0], '\x1b');
  VTermScreenReader caller;
  caller.Feed(received);
  caller.Feed("X");
  EXPECT_EQ(caller.RowText(1), "X") << "only colour sequences, no text";
  EXPECT_EQ(caller.At(1, 1).Fg, fg);
  EXPECT_EQ(caller.At(1, 1).Bg, 0);
}

TEST_P(DoorOpenTest, GraphicsCallerGetsColoursOnBothSidesBeforeAnyText) {
  DoorSys({});
  Caller();
  Open();
  EXPECT_FALSE(DoorState.LocalMode);
  EXPECT_TRUE(DoorState.AnsiOn);
  // countdown sets the status line's text colour, countdown2 light grey.
  const int fg = Dos() ? 14 : 7;
  EXPECT_EQ(DoorState.CurrentForeground, fg);
  EXPECT_EQ(DoorState.CurrentBackground, 0);
  ExpectCallerGotOnlyColours(fg);
  EXPECT_EQ(ConTextAttr(), fg);
}

TEST_P(DoorOpenTest, PlainTextCallerGetsNoColourSequence) {
  DoorSys({{20, "NG"}});
  Caller();
  Open();
  EXPECT_FALSE(DoorState.AnsiOn);
  EXPECT_EQ(KitTest::CallerReceived(), "");
  EXPECT_EQ(DoorState.CurrentForeground, 7);
}

TEST_P(DoorOpenTest, ClearsTheScreenAndLeavesRow25ToTheStatusLine) {
  ConWrite("left over from before");
  DoorSys({{1, "COM0:"}, {10, "Ann Lee"}});
  Open({"/N3"});
  EXPECT_EQ(KitTest::ScreenRow(1), "");
  EXPECT_EQ(ConWindowTop(), 1);
  EXPECT_EQ(ConWindowBottom(), 24);
  if (Dos()) {
    EXPECT_NE(KitTest::ScreenRow(25).find("Ann Lee"), std::string::npos) << KitTest::ScreenRow(25);
  } else {
    // countdown2's status thread draws the bar; its first pass runs at once.
    ASSERT_NE(DoorState.StatusThreadId, 0u);
    for (int i = 0; i < 500 && KitTest::ScreenRow(25).find("Ann Lee") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_NE(KitTest::ScreenRow(25).find("Ann Lee"), std::string::npos);
  }
}

TEST_P(DoorOpenTest, WithoutStatusLineNothingIsDrawnOnRow25) {
  DoorState.StatusLineOn = false;
  DoorSys({{1, "COM0:"}, {19, "0"}});  // no time left, yet countdown checks none without the status line
  Open();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // countdown2's thread has made its first pass
  EXPECT_EQ(KitTest::ScreenRow(25), "");
  EXPECT_EQ(DoorState.MinutesLeft, 0);
}

TEST_P(DoorOpenTest, CapsAndOverridesTheMinutes) {
  struct Case {
    const char* Minutes;
    std::vector<std::string> Params;
    int Dos, Os2;
  } cases[] = {
      {"60", {}, 60, 60},
      {"1440", {}, 999, 1440},
      {"20000", {}, 999, 9999},
      {"-5", {}, -5, -5},
      {"60", {"/T30"}, 60, 30},
      {"60", {"/T20000"}, 60, 20000},  // the override is not capped
      {"60", {"/T0"}, 60, 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Minutes + std::string(c.Params.empty() ? "" : " " + c.Params[0]));
    SetUp();
    DoorSys({{1, "COM0:"}, {19, c.Minutes}});
    DoorState.StatusLineOn = false;  // a negative count would end countdown at the first status pass
    Open(c.Params);
    EXPECT_EQ(DoorState.MinutesLeft, Dos() ? c.Dos : c.Os2);
    StopStatusThreadForTest();
    TearDown();
  }
}

TEST_P(DoorOpenTest, CountdownCasesTheNamesAndBothFixTheNode) {
  dir_.Write("quelmark.cfg", JoinLines({"Portico BBS", "Sysop Name", "DORINFO.DEF", "0"}));
  dir_.Write("dorinfo0.def", JoinLines({"BBS", "S", "N", "COM0", "0 BAUD", "0", "Mary", "Ann Smith", "Here", "1", "5", "30"}));
  Open({"/N0"});
  EXPECT_EQ(DoorState.NodeNumber, 1);
  if (Dos()) {
    EXPECT_EQ(DoorState.UserFirstName, "MARY");
    EXPECT_EQ(DoorState.UserLastName, "ann smith");
  }
  EXPECT_EQ(DoorState.UserFullName, "Mary Ann Smith");
}

TEST_P(DoorOpenTest, SetsTheSessionValues) {
  DoorSys({{1, "COM0:"}});
  DoorState.TimeOutMessage = "old";
  DoorState.LineCount = 9;
  Open();
  EXPECT_EQ(DoorState.LineCount, 1);
  EXPECT_EQ(DoorState.TimeOutMessage, "");
  EXPECT_EQ(DoorState.StartTime.Hour, 13u);
  EXPECT_EQ(DoorState.StartTime.Minute, 45u);
  EXPECT_EQ(DoorState.StartTime.Second, 30u);
  EXPECT_EQ(DoorState.StartTime.Hundredths, Dos() ? 0u : 25u);
  EXPECT_EQ(DoorState.StartMonotonicMs, ClockMonotonicMs());
  EXPECT_EQ(DoorState.LastActivity, ActivityClockNow());
  EXPECT_EQ(DoorState.MaxMinutes, Dos() ? 999 : 9999);
  if (Dos()) {
    EXPECT_TRUE(DoorState.TimeCheckOn);
    EXPECT_EQ(DoorState.MinimumMinutes, 1);
  }
}

TEST_P(DoorOpenTest, LocalLogonRunsAtTheTopOfTheClearedWindow) {
  // countdown2's line 4 is an inactivity limit of 5 minutes, countdown's a rate.
  dir_.Write("quelmark.cfg", JoinLines({"Portico BBS", "Sysop Name", "LOCAL", Dos() ? "0" : "5"}));
  ConInjectKeys("Ann Lee\r");
  Open();
  EXPECT_TRUE(DoorState.LocalMode);
  EXPECT_EQ(DoorState.UserFullName, "Ann Lee");
  if (Dos()) {
    EXPECT_EQ(DoorState.ComPort, -1);
    EXPECT_EQ(KitTest::ScreenRow(2), "Running door locally....");
    EXPECT_EQ(DoorState.InactivityMinutes, 5);
  } else {
    EXPECT_EQ(DoorState.InactivityMinutes, 0);  // off in local mode
  }
}

// countdown2 alone: /H hands over the line.
class DoorOpenOs2Test : public DoorOpenTest {};

TEST_P(DoorOpenOs2Test, AHandleSwitchThatIsNotOpenEndsTheDoorAtOnce) {
  DoorSys({});
  Caller();
  DoorState.ComHandle = 0;
  EXPECT_EXIT((DumpScreenAtExit(), Open({"/H77"})), ::testing::ExitedWithCode(255),
              Starting("0C|HEY! The line handle from the BBS can't be used!\n") +
                  "0C\\|handle 77: Bad file descriptor\n");
}

TEST_P(DoorOpenOs2Test, WithAHandleOpensNoDevice) {
  DoorSys({});
  setenv("PORTICO_COM1", "/nonexistent/line", 1);
  Caller();
  Open();
  EXPECT_FALSE(DoorState.LocalMode);
  EXPECT_TRUE(ComIsOpen());
}

TEST_P(DoorOpenTest, LineThatCannotBeOpenedEndsWithTheMessageAndTheReason) {
  DoorSys({{1, "COM2:"}});
  setenv("PORTICO_COM2", "/nonexistent/line", 1);
  const std::string message = Dos() ? "0C|You need a FOSSIL DRIVER to run this DOOR!\n"
                                    : "0C|Unable to initialise COM2 - It is either being used by another\n"
                                      "0C|Application, is not proplerly set-up, or does not exist.\n";
  EXPECT_EXIT((DumpScreenAtExit(), Open()), ::testing::ExitedWithCode(Dos() ? 1 : 255),
              Starting(message) + "0C\\|PORTICO_COM2=/nonexistent/line: No such file or directory\n");
}

TEST_P(DoorOpenTest, CallerWithoutTimeIsSentAway) {
  DoorSys({{19, "0"}});
  Caller();
  const std::string line = Dos() ? "You ran out of time!" : "You do not have enough time left to enter this door.";
  EXPECT_EXIT((DumpScreenAtExit(), Open()), ::testing::ExitedWithCode(0), line);
}

TEST_P(DoorOpenTest, MissingConfigurationEndsBeforeTheScreenIsCleared) {
  ConWriteLn("before");
  DoorState.ConfigFileName = dir_ / "missing.cfg";
  EXPECT_EXIT((DumpScreenAtExit(), Open()), ::testing::ExitedWithCode(Dos() ? 1 : 255),
              Starting("0F|before\n0C|HEY! Can't Load \"" + (dir_ / "missing.cfg") + "\", which is the Config File!\n"));
}

// DOOR32.SYS: the descriptor the BBS hands over is the line in both programs,
// as with /H; COM1 is opened only when the file gives no handle.
class DoorOpenDoor32Test : public DoorOpenTest {
 protected:
  // The caller on a socket pair; returns the door's end, the BBS's handle.
  int Door32Caller(std::string_view comm, bool handleInFile, std::string_view noHandle = "0") {
    dir_.Write("quelmark.cfg", JoinLines({"Portico BBS", "Sysop Name", "DOOR32.SYS", "0"}));
    KitTest::ConnectCaller();
    const int handle = DoorState.ComHandle;
    DoorState.ComHandle = 0;
    DoorState.LocalMode = true;
    const std::string line2 = handleInFile ? std::to_string(handle) : std::string(noHandle);
    dir_.Write("door32.sys",
               JoinLines({comm, line2, "38400", "BBS", "1", "Ann Lee", "Shadow", "100", "60", "1", "3"}));
    return handle;
  }
};

TEST_P(DoorOpenDoor32Test, TheBbsHandleIsTheLineAndNoPortIsOpened) {
  const int handle = Door32Caller("1", true);
  setenv("PORTICO_COM1", "/nonexistent/line", 1);  // opening COM1 would end the door
  Open();
  EXPECT_FALSE(DoorState.LocalMode);
  EXPECT_EQ(DoorState.ComHandle, handle);
  EXPECT_TRUE(ComIsOpen());
  EXPECT_EQ(DoorState.UserFullName, "Ann Lee");
  EXPECT_EQ(DoorState.NodeNumber, 3);
  ExpectCallerGotOnlyColours(Dos() ? 14 : 7);
}

// Comm type 2 makes the line speak telnet even where the descriptor alone
// would not say so (here a Unix socket): the door's offers come first.
TEST_P(DoorOpenDoor32Test, CommType2SpeaksTelnetOnTheHandle) {
  Door32Caller("2", true);
  Open();
  const std::string received = KitTest::CallerReceived();
  ASSERT_GE(received.size(), 3u);
  EXPECT_EQ(static_cast<uint8_t>(received[0]), 255);  // IAC
  EXPECT_EQ(static_cast<uint8_t>(received[1]), 251);  // WILL
  const std::string colour = Dos() ? "\x1b[1;33m" : "\x1b[0;37m";
  EXPECT_NE(received.find(colour), std::string::npos);
}

TEST_P(DoorOpenDoor32Test, WithoutAHandleTheDoorOpensCom1Itself) {
  const int handle = Door32Caller("1", false);
  setenv("PORTICO_COM1", ("fd:" + std::to_string(handle)).c_str(), 1);
  Open();
  EXPECT_FALSE(DoorState.LocalMode);
  EXPECT_EQ(DoorState.ComHandle, 0);
  EXPECT_TRUE(ComIsOpen());
  ExpectCallerGotOnlyColours(Dos() ? 14 : 7);
}

// Handle -1 with comm type 2, as BBSes on Linux write it for a door on its
// standard input and output: COM1 is the line, and it speaks no telnet unless
// it is itself a TCP connection (here a Unix socket: the colours come first).
TEST_P(DoorOpenDoor32Test, HandleMinusOneWithTelnetCommTypeIsCom1WithoutTelnet) {
  const int handle = Door32Caller("2", false, "-1");
  setenv("PORTICO_COM1", ("fd:" + std::to_string(handle)).c_str(), 1);
  Open();
  EXPECT_FALSE(DoorState.LocalMode);
  EXPECT_EQ(DoorState.ComHandle, 0);
  EXPECT_TRUE(ComIsOpen());
  ExpectCallerGotOnlyColours(Dos() ? 14 : 7);
}

// A handle that is not open is the BBS's set-up fault: the fatal ending names
// it with the system's reason, and no caller's line is used.
TEST_P(DoorOpenDoor32Test, AHandleThatIsNotOpenEndsTheDoorAtOnce) {
  Door32Caller("2", false, "77");
  EXPECT_EXIT((DumpScreenAtExit(), Open()), ::testing::ExitedWithCode(Dos() ? 1 : 255),
              Starting("0C|HEY! The line handle from the BBS can't be used!\n") +
                  "0C\\|handle 77: Bad file descriptor\n");
}

INSTANTIATE_TEST_SUITE_P(Flavours, DoorOpenTest, ::testing::Values(Flavour::Dos, Flavour::Os2), FlavourName);
INSTANTIATE_TEST_SUITE_P(Flavours, DoorOpenDoor32Test, ::testing::Values(Flavour::Dos, Flavour::Os2), FlavourName);
INSTANTIATE_TEST_SUITE_P(Flavours, DoorOpenOs2Test, ::testing::Values(Flavour::Os2), FlavourName);

}  // namespace
