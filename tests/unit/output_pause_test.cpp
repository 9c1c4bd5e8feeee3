// The page pause: after the 23rd line since a reset, the prompt, a key (LF
// does not count), the way back over the prompt, the colours restored; and the
// output lock shared with countdown2's status thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include <portico/door/output/output.h>
#include <portico/door/output/output_internal.h>
#include <portico/platform/serial/serial.h>
#include "support/door_output.h"
#include "support/kit_fixture.h"

using namespace portico;

namespace {

void OpenPaged(Flavour flavour) {
  OpenForOutput(flavour);
  DoorState.PagePauseOn = true;
  DoorState.InactivityMinutes = 5;
  DoorState.StatusLineOn = false;
  DoorSetColors(14, 1);
  (void)KitTest::CallerReceived();
}

// 22 lines leave the count at 23; the next one pauses.
void WriteLinesBeforeThePause() {
  for (int i = 1; i <= 22; ++i) DoorWriteLn("line " + std::to_string(i));
  ASSERT_EQ(DoorState.LineCount, 23);
}

std::string Backspaces(int n) { return std::string(static_cast<size_t>(n), '\b'); }

struct PauseCase {
  Flavour flavour;
  std::string prompt;         // PausePrompt; empty: the built-in one
  std::string promptBytes;    // what the prompt sends
  std::string stepBack;       // the way back over it and the line clear
};

TEST(OutputPause, PromptAfterThe23rdLineThenBackOverItAndColoursRestored) {
  const std::string builtIn = "\x1b[1;34m>> \x1b[1;37mPaused Hit a Key \x1b[1;34m<<";
  const PauseCase cases[] = {
      {Flavour::Dos, "", builtIn, Backspaces(23) + "\x1b[K"},
      // 14 characters, one "|": 11 visible, 11 backspaces.
      {Flavour::Dos, "|12Press a key", "\x1b[1;31mPress a key", Backspaces(11) + "\x1b[K"},
      {Flavour::Os2, "", builtIn, "\r\x1b[K"},
      {Flavour::Os2, "|12Press a key", "\x1b[1;31mPress a key", "\r\x1b[K"},
  };
  for (const PauseCase& c : cases) {
    SCOPED_TRACE(FlavourName({c.flavour, 0}) + " prompt \"" + c.prompt + "\"");
    OpenPaged(c.flavour);
    DoorState.PausePrompt = c.prompt;
    WriteLinesBeforeThePause();
    const std::string before = KitTest::CallerReceived();
    EXPECT_EQ(before.find("Paused"), std::string::npos);
    // LF does not end the pause; the x after it does.
    KitTest::CallerSends("\n\nx");
    DoorWriteLn("line 23");
    EXPECT_EQ(KitTest::CallerReceived(),
              "line 23\r\n" + c.promptBytes + c.stepBack + "\x1b[1;33m\x1b[44m");
    EXPECT_FALSE(ComCharReady());  // all three keys were read by the pause
    EXPECT_EQ(DoorState.LineCount, 1);
    EXPECT_EQ(KitTest::ScreenRow(23), "line 23");
    EXPECT_EQ(KitTest::ScreenRow(24), "");  // the prompt is gone locally too
    EXPECT_EQ(Cursor(), (CursorPos{1, 24}));
    EXPECT_EQ(ConTextAttr(), 0x1E);
    EXPECT_EQ(DoorState.CurrentForeground, 14);
    EXPECT_EQ(DoorState.CurrentBackground, 1);
    // The next pause comes 23 lines later.
    KitTest::CallerSends("y");
    for (int i = 0; i < 22; ++i) DoorNewLine();
    EXPECT_EQ(KitTest::CallerReceived().find("Paused"), std::string::npos);
    DoorNewLine();
    EXPECT_FALSE(ComCharReady());
    KitTest::TearDown();
  }
}

TEST(OutputPause, LocalKeyEndsThePause) {
  for (Flavour flavour : {Flavour::Dos, Flavour::Os2}) {
    SCOPED_TRACE(FlavourName({flavour, 0}));
    OpenPaged(flavour);
    WriteLinesBeforeThePause();
    ConInjectKeys("\r");
    DoorWriteLn("line 23");
    EXPECT_FALSE(ConKeyPressed());
    EXPECT_NE(KitTest::CallerReceived().find("Paused Hit a Key"), std::string::npos);
    EXPECT_EQ(DoorState.LineCount, 1);
    KitTest::TearDown();
  }
}

// After DoorGotoXY to row 25 the count is past 24: the equality test never
// fires until something resets it.
TEST(OutputPause, NoPauseWhileTheCountIsPast24) {
  OpenPaged(Flavour::Dos);
  DoorGotoXY(1, 25);
  ConInjectKeys("z");  // a wrong pause would take it and show its prompt
  for (int i = 0; i < 40; ++i) DoorNewLine();
  EXPECT_EQ(KitTest::CallerReceived().find("Paused"), std::string::npos);
  EXPECT_TRUE(ConKeyPressed());
  EXPECT_EQ(DoorState.LineCount, 65);
  KitTest::TearDown();
}

// Moving to row 10 leaves room for 14 more lines before a pause.
TEST(OutputPause, GotoXYSetsTheRoomLeft) {
  OpenPaged(Flavour::Os2);
  DoorGotoXY(1, 10);
  KitTest::CallerSends("k");
  for (int i = 0; i < 13; ++i) DoorNewLine();
  EXPECT_TRUE(ComCharReady());
  DoorNewLine();
  EXPECT_FALSE(ComCharReady());
  EXPECT_NE(KitTest::CallerReceived().find("Paused"), std::string::npos);
  KitTest::TearDown();
}

// Two threads writing through the output path at once (countdown2's status
// thread beside the main thread): each routine's text reaches the caller
// whole, never interleaved with the other thread's.
TEST(OutputThreadTest, TextsOfTwoThreadsNeverInterleave) {
  OpenForOutput(Flavour::Os2);
  constexpr int kLines = 2000;
  const std::string a = "|12" + std::string(40, 'A') + "|07 end";
  const std::string b = "|10" + std::string(40, 'B') + "|15 end";
  std::atomic<int> running{2};
  auto writer = [&running](const std::string& text) {
    for (int i = 0; i < kLines; ++i) DoorPipeWriteLn(text);
    --running;
  };
  std::thread first(writer, a);
  std::thread second(writer, b);
  std::string received;
  while (running > 0) {
    received += KitTest::CallerReceived();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  first.join();
  second.join();
  received += KitTest::CallerReceived();
  const std::string lineA = "\x1b[1;31m" + std::string(40, 'A') + "\x1b[0;37m end\r\n";
  const std::string lineB = "\x1b[1;32m" + std::string(40, 'B') + "\x1b[1;37m end\r\n";
  size_t p = 0;
  int countA = 0, countB = 0;
  while (p < received.size()) {
    if (received.compare(p, lineA.size(), lineA) == 0) {
      ++countA;
      p += lineA.size();
    } else if (received.compare(p, lineB.size(), lineB) == 0) {
      ++countB;
      p += lineB.size();
    } else {
      FAIL() << "interleaved text at byte " << p << ": " << received.substr(p, 60);
    }
  }
  EXPECT_EQ(countA, kLines);
  EXPECT_EQ(countB, kLines);
  KitTest::TearDown();
}

// The pause lets go of the output lock while it waits for a key, so the other
// thread's output (the status thread's time-out message) is not held up by a
// caller who never presses a key.
TEST(OutputThreadTest, PauseDoesNotHoldTheOutputLockWhileWaiting) {
  OpenPaged(Flavour::Os2);
  WriteLinesBeforeThePause();
  (void)KitTest::CallerReceived();
  std::thread paused([] { DoorWriteLn("line 23"); });
  std::string seen;
  for (int i = 0; i < 500 && seen.find("Paused") == std::string::npos; ++i) {
    seen += KitTest::CallerReceived();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_NE(seen.find("Paused"), std::string::npos);
  auto other = std::async(std::launch::async, [] { DoorPipeWriteLn("|12Time is up"); });
  const bool finished = other.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  EXPECT_TRUE(finished) << "output from another thread waited for the pause";
  std::string more;
  for (int i = 0; i < 500 && more.find("Time is up") == std::string::npos; ++i) {
    more += KitTest::CallerReceived();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_NE(more.find("Time is up"), std::string::npos);
  KitTest::CallerSends("x");
  paused.join();
  if (!finished) other.wait();
  EXPECT_EQ(DoorState.LineCount, 1);
  KitTest::TearDown();
}

}  // namespace
