// Keys as events end to end: a real door (started through DoorStart on a node
// directory, the caller on a socket pair, the sysop's terminal a pty) shows on
// its third row each key DoorReadInput (or DoorPollInput) gives it, counted;
// the caller's screen, read by an independent emulator, shows the row. The
// caller's keys are every form of the terminal families' table, each cut in
// two pieces that arrive apart; the sysop's come as the sysop's terminal
// sends them, from its terminfo description. The count shows that each key
// is one event, no more.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "support/door_run.h"
#include "support/key_forms.h"
#include "support/terminfo_caps.h"

namespace {

// The door reads with DoorReadInput, or with DoorPollInput (true).
ChildOptions KeyEventsDoor(const NodeDirectory& node, bool poll) {
  ChildOptions o = CallerOnSocketPair(KEY_EVENTS_DOOR_PATH, node);
  o.Env = {{"TERM", "xterm"}};
  if (poll) o.Env.emplace_back("KEY_EVENTS_POLL", "1");
  return o;
}

class KeyEvents : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    node_.DoorSys();
    run_ = std::make_unique<DoorRun>(KeyEventsDoor(node_, GetParam()));
    ASSERT_TRUE(run_->WaitForCaller("Ready")) << run_->Caller.ScreenText() << run_->Child().StderrBytes;
  }
  void TearDown() override {
    if (run_ && run_->Child().Running()) {
      run_->Child().CallerSend("q");
      EXPECT_EQ(run_->Wait(15000), 0);
    }
  }

  // The door shows the next key as line ("Up caller"), and after a moment
  // still shows it: no second event came of the same key.
  ::testing::AssertionResult ShowsNext(const std::string& line) {
    const std::string expected = std::to_string(++count_) + ": " + line;
    if (!run_->WaitUntil([&] { return run_->Caller.RowText(3) == expected; }, 5000))
      return ::testing::AssertionFailure() << "expected \"" << expected << "\", the screen:\n"
                                           << run_->Caller.ScreenText() << "\nthe sysop's screen:\n"
                                           << run_->Sysop.ScreenText() << "\n" << ::testing::PrintToString(run_->Child().CallerBytes);
    run_->Update(60);
    if (run_->Caller.RowText(3) != expected)
      return ::testing::AssertionFailure() << "a second event after \"" << expected
                                           << "\": " << run_->Caller.RowText(3);
    return ::testing::AssertionSuccess();
  }

  // Bytes in two pieces, the second 30 ms after the first.
  void CallerSendsApart(const std::string& bytes, size_t cut) {
    run_->Child().CallerSend(bytes.substr(0, cut));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    run_->Child().CallerSend(bytes.substr(cut));
  }

  NodeDirectory node_;
  std::unique_ptr<DoorRun> run_;
  int count_ = 0;
};

TEST_P(KeyEvents, EveryFormOfEveryTerminalFamilyCutInTwo) {
  for (const KeyForm& f : kKeyForms) {
    // Cut after the ESC, and in the middle, as the network may.
    for (const size_t cut : {size_t{1}, f.Bytes.size() / 2 + 1}) {
      if (cut >= f.Bytes.size()) continue;
      CallerSendsApart(f.Bytes, cut);
      ASSERT_TRUE(ShowsNext(std::string(f.Key) + " caller")) << f.Source << ", cut after " << cut;
    }
  }
}

TEST_P(KeyEvents, LineEndsAndCharacters) {
  CallerSendsApart("\r\n", 1);  // a telnet client's CR LF, cut between
  ASSERT_TRUE(ShowsNext("Enter caller"));
  run_->Child().CallerSend(std::string("\r\0", 2));
  ASSERT_TRUE(ShowsNext("Enter caller"));
  run_->Child().CallerSend("x");
  ASSERT_TRUE(ShowsNext("Char 78 caller"));
  run_->Child().CallerSend("\x7f");
  ASSERT_TRUE(ShowsNext("Backspace caller"));
}

TEST_P(KeyEvents, LoneEscapeAfterAPauseAndTheKeyAfterItAsItself) {
  run_->Child().CallerSend("\x1b");
  ASSERT_TRUE(ShowsNext("Escape caller"));
  // Well after the pause, "[A" is two characters, no cursor key.
  run_->Child().CallerSend("[");
  ASSERT_TRUE(ShowsNext("Char 5B caller"));
  run_->Child().CallerSend("A");
  ASSERT_TRUE(ShowsNext("Char 41 caller"));
}

TEST_P(KeyEvents, EscapeAndAKeyInOnePacketAreBothKeys) {
  // ESC y in one write (a slow link's packet, or ALT-Y as terminals send
  // it): Escape, then y. ESC [ in one write still begins a sequence.
  // The door shows each on row 3 in turn; the line holds both.
  run_->Child().CallerSend("\x1by");
  ++count_;
  ASSERT_TRUE(ShowsNext("Char 79 caller"));
  EXPECT_NE(run_->Child().CallerBytes.find("1: Escape caller"), std::string::npos);
  run_->Child().CallerSend("\x1b[A");
  ASSERT_TRUE(ShowsNext("Up caller"));
}

TEST_P(KeyEvents, WhatIsNoKeyIsDroppedWhole) {
  // A cursor position report, a mouse report: neither is a key, and neither
  // leaves a stray character; the key after them is read.
  run_->Child().CallerSend("\x1b[12;40R\x1b[<0;10;5M");
  run_->Child().CallerSend("\x1b[B");
  ASSERT_TRUE(ShowsNext("Down caller"));
  // A terminal's answers to queries, as xterm's ctlseqs gives them: OSC 11
  // (background colour) ended by ST and by BEL, XTVERSION's DCS, DECRQSS's
  // DCS, and an X10 mouse click (button 1 at column 1, row 1).
  run_->Child().CallerSend("\x1b]11;rgb:0000/0000/0000\x1b\\\x1b]11;rgb:0000/0000/0000\x07");
  run_->Child().CallerSend("\x1bP>|xterm(367)\x1b\\\x1bP1$r0;1m\x1b\\\x1b[M !!");
  run_->Child().CallerSend("k");
  ASSERT_TRUE(ShowsNext("Char 6B caller"));
}

TEST_P(KeyEvents, SysopsKeysFromTheTerminalAsTheSameEvents) {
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
    ASSERT_TRUE(ShowsNext(k.Line)) << k.Cap;
  }
  run_->Child().SysopType("s");
  ASSERT_TRUE(ShowsNext("Char 73 sysop"));
}

TEST_P(KeyEvents, SysopsAltHStillHangsUpInsideTheWait) {
  // ALT-H as terminals send it, ESC and the letter: the kit's, never an event.
  run_->Child().SysopType("\x1bh");
  EXPECT_EQ(run_->Wait(15000), 0);
  EXPECT_FALSE(ScreenShows(run_->Caller, "sysop")) << run_->Caller.ScreenText();
}

TEST_P(KeyEvents, HangUpWhileASequenceIsUnderWayEndsTheDoor) {
  run_->Child().CallerSend("\x1b[");
  run_->Child().CallerClose();
  EXPECT_EQ(run_->Wait(15000), 0);
}

INSTANTIATE_TEST_SUITE_P(ReadOrPoll, KeyEvents, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "DoorPollInput" : "DoorReadInput");
                         });

}  // namespace
