// A caller who never stops sending cannot lock the sysop out. The caller
// floods the line with 'x' at the ENTER prompt (every key redraws the prompt)
// and keeps reading what comes back; the sysop then presses a hot key on the
// sysop's terminal (ALT as ESC and the letter, as terminals send it). Each key
// must act within a second:
//   ENTER  the door ends with 0
//   ALT-H  the caller's line is dropped (sends fail, the line reads closed),
//          then the door ends with 0 and "User Hung up!" on the sysop's screen
//   ALT-C  the chat opens on the caller's screen
#include <gtest/gtest.h>

#include <string>

#include "support/door_run.h"
#include "support/door_side.h"

namespace {

enum class SysopKey { Enter, AltH, AltC };

struct FloodCase {
  const char* Name;
  const char* Program;
  SysopKey Key;
};

constexpr int64_t kActWithinMs = 1000;

class SysopKeyInAFlood : public ::testing::TestWithParam<FloodCase> {};

// The caller's part of one round: offer a chunk of keys and read what came
// back. callerTail holds the new bytes after the last few of the round
// before (the flood's echo is too large to keep). Returns false once the line
// has been shut from the door's side.
bool FloodRound(ChildProcess& child, const std::string& chunk, std::string& callerTail) {
  const ssize_t sent = child.CallerSendSome(chunk);
  child.Pump(2);
  if (callerTail.size() > 64) callerTail.erase(0, callerTail.size() - 64);
  callerTail += child.CallerBytes;
  child.CallerBytes.clear();
  return sent >= 0;
}

TEST_P(SysopKeyInAFlood, ActsWithinOneSecond) {
  NodeDirectory node;
  node.Config("door.sys");
  node.DoorSys();
  ChildOptions options = CallerOnSocketPair(GetParam().Program, node);
  ChildProcess child(options);
  ASSERT_TRUE(child.PumpUntil([&] { return child.CallerBytes.find("To continue.") != std::string::npos; }, 15000))
      << child.CallerBytes;

  // The flood runs until the door is busy working it off: prompts redrawn
  // for the caller's keys.
  const std::string chunk(4096, 'x');
  std::string callerTail;
  size_t promptsSeen = 0;
  const int64_t floodStart = TestNowMs();
  while (TestNowMs() - floodStart < 300) {
    ASSERT_TRUE(FloodRound(child, chunk, callerTail)) << "the line closed before the sysop pressed a key";
    for (size_t at = callerTail.find("To continue.", callerTail.size() > 64 ? 64 - 11 : 0);
         at != std::string::npos; at = callerTail.find("To continue.", at + 1))
      ++promptsSeen;
  }
  ASSERT_GT(promptsSeen, 10u) << "the caller's keys were not being read";
  callerTail.clear();

  const char* keys = GetParam().Key == SysopKey::Enter ? "\r" : GetParam().Key == SysopKey::AltH ? "\x1bh" : "\x1b" "c";
  child.SysopType(keys);
  const int64_t typed = TestNowMs();
  int64_t acted = -1;
  const int64_t giveUp = typed + 15000;
  while (acted < 0 && TestNowMs() < giveUp) {
    const bool lineOpen = FloodRound(child, chunk, callerTail);
    switch (GetParam().Key) {
      case SysopKey::Enter:
        if (!child.Running()) acted = TestNowMs();
        break;
      case SysopKey::AltH:
        if (!lineOpen) acted = TestNowMs();
        break;
      case SysopKey::AltC:
        if (callerTail.find("You are now in CHAT") != std::string::npos) acted = TestNowMs();
        break;
    }
  }
  ASSERT_GE(acted, 0) << "the sysop's key did nothing for 15 s under the flood";
  EXPECT_LE(acted - typed, kActWithinMs) << "the sysop's key acted after " << (acted - typed) << " ms";

  if (GetParam().Key == SysopKey::AltC) child.CallerClose();
  EXPECT_EQ(child.Wait(15000), 0);
  if (GetParam().Key == SysopKey::AltH) {
    EXPECT_NE(child.SysopBytes.find("User Hung up!"), std::string::npos) << "no hang-up message for the sysop";
  }
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, SysopKeyInAFlood,
                         ::testing::Values(FloodCase{"countdown_Enter", COUNTDOWN_PATH, SysopKey::Enter},
                                           FloodCase{"countdown2_Enter", COUNTDOWN2_PATH, SysopKey::Enter},
                                           FloodCase{"countdown_AltH", COUNTDOWN_PATH, SysopKey::AltH},
                                           FloodCase{"countdown2_AltH", COUNTDOWN2_PATH, SysopKey::AltH},
                                           FloodCase{"countdown_AltC", COUNTDOWN_PATH, SysopKey::AltC},
                                           FloodCase{"countdown2_AltC", COUNTDOWN2_PATH, SysopKey::AltC}),
                         [](const ::testing::TestParamInfo<FloodCase>& info) { return std::string(info.param.Name); });

}  // namespace
