// The ENTER wait's indicator, byte for byte, as the caller receives it on a
// socket with no sysop's terminal: after the prompt, frame after frame of
// cursor-to-place, one indicator character, cursor-to-place, the characters
// turning in their order (vertical line, "/", horizontal line, "\"). A key
// from the caller ends the frame's pause: the cursor goes back to its place
// and the prompt is written again; ENTER ends the door with 0.
#include <gtest/gtest.h>

#include <string>

#include "support/door_run.h"

namespace {

class EnterWaitFrames : public ::testing::TestWithParam<const char*> {};

const char kTurn[4] = {static_cast<char>(179), '/', static_cast<char>(196), '\\'};

// The indicator's frames from the start of text: how many whole ones there
// are; a byte that belongs to no frame fails the test. place is the cursor
// sequence of the first frame.
size_t CountFrames(const std::string& text, const std::string& place, size_t& end) {
  size_t at = 0, frames = 0;
  while (at + place.size() * 2 + 1 <= text.size()) {
    const std::string frame = place + kTurn[frames % 4] + place;
    if (text.compare(at, frame.size(), frame) != 0) break;
    at += frame.size();
    ++frames;
  }
  end = at;
  return frames;
}

TEST_P(EnterWaitFrames, SameBytesUntilAKeyThenTheKeyEndsThePause) {
  NodeDirectory node;
  node.Config("door.sys");
  node.DoorSys();
  ChildOptions options = CallerOnSocketPair(GetParam(), node);
  options.SysopTerminal = false;
  ChildProcess child(options);
  const std::string prompt = "To continue.";
  ASSERT_TRUE(child.PumpUntil([&] { return child.CallerBytes.find(prompt) != std::string::npos; }, 15000));
  const size_t start = child.CallerBytes.find(prompt) + prompt.size();

  // Eight frames or more; every byte after the prompt belongs to one.
  ASSERT_TRUE(child.PumpUntil([&] { return child.CallerBytes.size() - start >= 8 * 17; }, 15000));
  const std::string after = child.CallerBytes.substr(start);
  const size_t placeEnd = after.find('H');
  ASSERT_NE(placeEnd, std::string::npos);
  const std::string place = after.substr(0, placeEnd + 1);
  ASSERT_EQ(place.rfind("\x1b[", 0), 0u) << "a frame starts with the cursor sequence";
  size_t end = 0;
  const size_t frames = CountFrames(after, place, end);
  EXPECT_GE(frames, 8u);
  // What follows the whole frames is the start of the next one, read early.
  const std::string next = place + kTurn[frames % 4] + place;
  EXPECT_EQ(next.compare(0, after.size() - end, after, end), 0)
      << "bytes that belong to no frame: " << testing::PrintToString(after.substr(end));

  // A key: the frame's pause ends, its closing cursor sequence goes out and
  // the prompt comes again at once.
  child.CallerSend("x");
  ASSERT_TRUE(child.PumpUntil([&] { return child.CallerBytes.find(prompt, start) != std::string::npos; }, 15000));
  const std::string tail = child.CallerBytes.substr(start);
  size_t framesEnd = 0;
  CountFrames(tail, place, framesEnd);
  EXPECT_EQ(tail.compare(framesEnd, 27, std::string(27, ' ')), 0)
      << "after the last frame: " << testing::PrintToString(tail.substr(framesEnd, 48));

  child.CallerSend("\r");
  EXPECT_EQ(child.Wait(15000), 0);
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, EnterWaitFrames, ::testing::Values(COUNTDOWN_PATH, COUNTDOWN2_PATH));

}  // namespace
