// Program endings: the exit-handler chain, exit codes, the kit's exit handler
// on the line, fatal endings, signals and unexpected run-time errors. Every
// ending ends the process, so each case runs in a child (death test).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <thread>

#include "support/kit_fixture.h"

namespace {

void SayA() {
  fprintf(stderr, "[A]");
  SetExitHandler(DoorState.PreviousExitHandler);
}
void SayB() { fprintf(stderr, "[B]"); }
void SayOnce() { fprintf(stderr, "[chain]"); }

TEST(ExitChain, RunsHandlersNewestFirstThenEndsWithTheCode) {
  KitTest::Fresh(Flavour::Dos);
  EXPECT_EXIT(
      {
        SetExitHandler(SayB);
        DoorState.PreviousExitHandler = CurrentExitHandler();
        SetExitHandler(SayA);
        Halt(3);
      },
      ::testing::ExitedWithCode(3), "^\\[A\\]\\[B\\]$");
}

TEST(ExitChain, MinusOneEndsWithStatus255) {
  KitTest::Fresh(Flavour::Os2);
  EXPECT_EXIT(Halt(-1), ::testing::ExitedWithCode(255), "");
}

TEST(ExitChain, OnlyTheFirstOfTwoConcurrentHaltsRunsTheChain) {
  KitTest::Fresh(Flavour::Os2);
  EXPECT_EXIT(
      {
        SetExitHandler(SayOnce);
        std::thread other([] { Halt(7); });
        Halt(7);
      },
      ::testing::ExitedWithCode(7), "^\\[chain\\]$");
}

void StartAsAProgram() {
  static char name[] = "countdown";
  static char* argv[] = {name, nullptr};
  ProcessStart(1, argv);
}

[[noreturn]] void SigtermArrives() {
  StartAsAProgram();
  SetExitHandler(SayOnce);
  kill(getpid(), SIGTERM);
  for (;;) pause();
}

void ThrowUncaught() {
  StartAsAProgram();
  SetExitHandler(SayOnce);
  // Thrown where nothing catches it (the test framework would catch it here).
  std::thread([] { throw std::runtime_error("drop file went away"); }).join();
}

// A headless console echoes what it writes to standard error until the door
// is open, so a fatal message shows in a BBS's log.
void FatalHeadless(const char* message) {
  ConInit(ConsoleMode::Headless);
  ConSetEchoToStderr(true);
  DoorFatal(message);
}

TEST(ExitChain, SigtermEndsCleanlyThroughTheChainWith143) {
  KitTest::Fresh(Flavour::Dos);
  EXPECT_EXIT(SigtermArrives(), ::testing::ExitedWithCode(143), "\\[chain\\]");
}

TEST(ExitChain, UncaughtExceptionRunsTheChainThenTheRunTimeReportsIt) {
  KitTest::Fresh(Flavour::Dos);
  EXPECT_EXIT(ThrowUncaught(),
      ::testing::KilledBySignal(SIGABRT),
      "\\[chain\\]terminate called after throwing an instance of 'std::runtime_error'\n  what\\(\\):  drop file went "
      "away");
}

// Headless, the console echoes its text to standard error until the door is
// open, so a fatal message is visible there (and in a BBS's log).
TEST(DoorFatal, DosShowsTheMessageAndEndsWith1) {
  KitTest::Fresh(Flavour::Dos);
  EXPECT_EXIT(FatalHeadless("You need a FOSSIL DRIVER to run this DOOR!"), ::testing::ExitedWithCode(1),
              "\nYou need a FOSSIL DRIVER to run this DOOR!");
}

TEST(DoorFatal, Os2ShowsBothLinesOfAMessageWithCrLfAndEndsWith255) {
  KitTest::Fresh(Flavour::Os2);
  EXPECT_EXIT(FatalHeadless("Unable to initialise COM3 - It is either being used by another\r\nApplication, is not "
                        "proplerly set-up, or does not exist."),
              ::testing::ExitedWithCode(255),
              "Unable to initialise COM3 - It is either being used by another\nApplication, is not proplerly set-up");
}

TEST(DoorFatal, LeavesTheMessageInLightRedOnTheLocalScreen) {
  KitTest::Fresh(Flavour::Dos);
  ConSetEchoToStderr(false);
  ConClearScreen();
  EXPECT_EXIT(
      {
        SetExitHandler([] {
          // The screen as the ending leaves it: a blank line, then the message.
          fprintf(stderr, "row2=%s attr=%d", KitTest::ScreenRow(2).c_str(), ConCellAt(1, 2).Attr);
        });
        DoorFatal("Boom");
      },
      ::testing::ExitedWithCode(1), "row2=Boom attr=12");
}

// The line steps of DoorExitHandler, with a caller on a socket pair. The test
// reads what the caller received after the child has ended.
class ExitHandlerLine : public ::testing::TestWithParam<Flavour> {
 protected:
  void SetUp() override { KitTest::Fresh(GetParam()); }
  void TearDown() override { KitTest::TearDown(); }

  static std::string ReadAll(int fd) {
    std::string out;
    char buf[4096];
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 200) <= 0) break;
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
};

TEST_P(ExitHandlerLine, QueuedOutputThenTheResetWhenTheCallerIsThere) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  EXPECT_EXIT(
      {
        DoorState.ComHandle = sv[1];
        DoorState.LocalMode = false;
        DoorState.AnsiOn = true;
        SetExitHandler(DoorExitHandler);
        ComWrite("last words");
        Halt(0);
      },
      ::testing::ExitedWithCode(0), "");
  close(sv[1]);
  EXPECT_EQ(ReadAll(sv[0]), "last words\x1b[0m");
  close(sv[0]);
}

TEST_P(ExitHandlerLine, LocalModeTouchesNoLine) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  EXPECT_EXIT(
      {
        DoorState.ComHandle = sv[1];
        DoorState.LocalMode = true;
        DoorState.AnsiOn = true;
        SetExitHandler(DoorExitHandler);
        Halt(0);
      },
      ::testing::ExitedWithCode(0), "");
  close(sv[1]);
  EXPECT_EQ(ReadAll(sv[0]), "");
  close(sv[0]);
}

INSTANTIATE_TEST_SUITE_P(Flavours, ExitHandlerLine, ::testing::Values(Flavour::Dos, Flavour::Os2), FlavourName);

TEST(ExitHandlerLineOs2, NoResetWhenAnsiIsOff) {
  KitTest::Fresh(Flavour::Os2);
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  EXPECT_EXIT(
      {
        DoorState.ComHandle = sv[1];
        DoorState.LocalMode = false;
        DoorState.AnsiOn = false;
        SetExitHandler(DoorExitHandler);
        ComWrite("bye");
        Halt(0);
      },
      ::testing::ExitedWithCode(0), "");
  close(sv[1]);
  std::string got;
  char buf[256];
  ssize_t n;
  while ((n = read(sv[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
  EXPECT_EQ(got, "bye");
  close(sv[0]);
}

TEST(ExitHandlerLineDos, CarrierGoneMeansNoResetAndTheLocalColoursComeBack) {
  KitTest::Fresh(Flavour::Dos);
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  close(sv[0]);  // the caller has hung up before the ending
  EXPECT_EXIT(
      {
        DoorState.ComHandle = sv[1];
        DoorState.LocalMode = false;
        DoorState.PreviousExitHandler = [] { fprintf(stderr, "attr=%d", ConTextAttr()); };
        ConSetForeground(12);
        ConSetBackground(3);
        SetExitHandler(DoorExitHandler);
        ComWrite("lost");
        Halt(0);
      },
      ::testing::ExitedWithCode(0), "attr=7$");
  close(sv[1]);
}

}  // namespace
