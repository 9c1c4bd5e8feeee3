// Keys as events end to end: a real door (started through DoorStart on a node
// directory, the caller on a socket pair, the sysop's terminal a pty) writes a
// line for each key DoorReadInput gives it; the caller's screen, read by an
// independent emulator, shows the lines. The caller's keys come as terminals
// send them, each cut into pieces that arrive apart; the sysop's as the sysop's
// terminal sends them, from its terminfo description.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/door_run.h"
#include "support/terminfo_caps.h"

namespace {

struct CallerKey {
  const char* Source;
  std::vector<std::string> Pieces;  // written apart, 30 ms between them
  const char* Line;                 // what the door writes for it
};

const CallerKey kCallerKeys[] = {
    {"xterm Up, cut after ESC", {"\x1b", "[A"}, "Up caller"},
    {"xterm application Left, cut after O", {"\x1bO", "D"}, "Left caller"},
    {"xterm Ctrl-Right, cut inside the modifier", {"\x1b[1;", "5C"}, "Right caller"},
    {"VT220 Delete, cut in three", {"\x1b", "[3", "~"}, "Delete caller"},
    {"rxvt Home", {"\x1b[7", "~"}, "Home caller"},
    {"Linux console F3, cut after ESC [ [", {"\x1b[[", "C"}, "F3 caller"},
    {"xterm F12", {"\x1b[2", "4~"}, "F12 caller"},
    {"SyncTERM PageUp", {"\x1b[", "V"}, "PageUp caller"},
    {"SyncTERM End", {"\x1b[K"}, "End caller"},
    {"xterm BackTab", {"\x1b[", "Z"}, "BackTab caller"},
    {"telnet CR LF, cut between", {"\r", "\n"}, "Enter caller"},
    {"a character", {"x"}, "Char 78 caller"},
};

ChildOptions KeyEventsDoor(const NodeDirectory& node) {
  ChildOptions o = CallerOnSocketPair(KEY_EVENTS_DOOR_PATH, node);
  o.Env = {{"TERM", "xterm"}};
  return o;
}

// The door's last line on the caller's screen is line, within the deadline.
bool LastLineBecomes(DoorRun& run, const std::string& line, int& row) {
  return run.WaitUntil(
      [&] {
        for (int y = 1; y <= 25; ++y) {
          if (run.Caller.RowText(y) == line && y > row) {
            row = y;
            return true;
          }
        }
        return false;
      },
      5000);
}

class KeyEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    node_.DoorSys();
    run_ = std::make_unique<DoorRun>(KeyEventsDoor(node_));
    ASSERT_TRUE(run_->WaitForCaller("Ready")) << run_->Caller.ScreenText() << run_->Child().StderrBytes;
    row_ = 1;
    for (int y = 1; y <= 25; ++y)
      if (run_->Caller.RowText(y) == "Ready") row_ = y;
  }
  void TearDown() override {
    if (run_ && run_->Child().Running()) {
      run_->Child().CallerSend("q");
      EXPECT_EQ(run_->Wait(15000), 0);
    }
  }
  NodeDirectory node_;
  std::unique_ptr<DoorRun> run_;
  int row_ = 1;
};

TEST_F(KeyEvents, CallersKeysInPiecesEachKeyOnce) {
  for (const CallerKey& k : kCallerKeys) {
    for (size_t i = 0; i < k.Pieces.size(); ++i) {
      if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(30));
      run_->Child().CallerSend(k.Pieces[i]);
    }
    ASSERT_TRUE(LastLineBecomes(*run_, k.Line, row_)) << k.Source << "\n" << run_->Caller.ScreenText();
    // Nothing more than the one key: the next row stays empty.
    run_->Update(50);
    EXPECT_EQ(run_->Caller.RowText(row_ + 1), "") << k.Source << "\n" << run_->Caller.ScreenText();
    if (row_ > 20) {
      // Keep clear of the bottom, where the screen scrolls.
      run_->Child().CallerSend("\x1b[H");
      ASSERT_TRUE(LastLineBecomes(*run_, "Home caller", row_)) << run_->Caller.ScreenText();
    }
  }
}

TEST_F(KeyEvents, LoneEscapeAfterAPauseAndTheKeyAfterItAsItself) {
  run_->Child().CallerSend("\x1b");
  ASSERT_TRUE(LastLineBecomes(*run_, "Escape caller", row_)) << run_->Caller.ScreenText();
  // Well after the pause, "[A" is two characters, no cursor key.
  run_->Child().CallerSend("[");
  ASSERT_TRUE(LastLineBecomes(*run_, "Char 5B caller", row_)) << run_->Caller.ScreenText();
  run_->Child().CallerSend("A");
  ASSERT_TRUE(LastLineBecomes(*run_, "Char 41 caller", row_)) << run_->Caller.ScreenText();
}

TEST_F(KeyEvents, SysopsKeysFromTheTerminalAsTheSameEvents) {
  // What the sysop's terminal sends for each key: its own terminfo strings.
  struct SysopKey {
    const char* Cap;
    const char* Line;
  };
  const SysopKey keys[] = {{"kcuu1", "Up sysop"},     {"kcub1", "Left sysop"}, {"kdch1", "Delete sysop"},
                           {"knp", "PageDown sysop"}, {"kf1", "F1 sysop"},     {"kf12", "F12 sysop"},
                           {"kcbt", "BackTab sysop"}};
  for (const SysopKey& k : keys) {
    const std::string bytes = TerminfoString("xterm", k.Cap);
    ASSERT_FALSE(bytes.empty()) << k.Cap;
    run_->Child().SysopType(bytes);
    ASSERT_TRUE(LastLineBecomes(*run_, k.Line, row_)) << k.Cap << "\n" << run_->Caller.ScreenText();
  }
  run_->Child().SysopType("s");
  ASSERT_TRUE(LastLineBecomes(*run_, "Char 73 sysop", row_)) << run_->Caller.ScreenText();
}

TEST_F(KeyEvents, SysopsAltHStillHangsUpInsideTheWait) {
  // ALT-H as terminals send it, ESC and the letter: the kit's, never an event.
  run_->Child().SysopType("\x1bh");
  EXPECT_EQ(run_->Wait(15000), 0);
  EXPECT_FALSE(ScreenShows(run_->Caller, "sysop")) << run_->Caller.ScreenText();
}

TEST_F(KeyEvents, HangUpWhileWaitingForAKeyEndsTheDoor) {
  run_->Child().CallerSend("\x1b[");  // a sequence under way, then gone
  run_->Child().CallerClose();
  EXPECT_EQ(run_->Wait(15000), 0);
}

}  // namespace
