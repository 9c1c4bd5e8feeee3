// One ENTER, whichever routine reads it: a real door (started through
// DoorStart on a node directory, the caller's screen read by an independent
// emulator) reads with DoorHotKey, DoorReadInput, DoorInputLine and
// DoorReadKey in turn, each ENTER followed by a key that another routine
// reads. The caller's terminal sends ENTER as CR LF (PuTTY's and SyncTERM's
// CR LF setting, netcat -C), CR NUL (a telnet client on a line that is not
// telnet) or LF alone (netcat, a script on a pipe); CR LF and CR NUL both in
// one write and with the LF or NUL in a later packet, after the door has
// taken the CR and gone on to its next read. On a socket pair, a pipe and a
// pty. A CR's LF or NUL that reached the next routine would show there as an
// ENTER of its own (an empty line, a hot key answered, an event too many).
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "support/door_run.h"

namespace {

struct EnterForm {
  const char* Name;
  std::string Enter;  // sent with the keys before it
  std::string Later;  // sent in a packet of its own once the door took the ENTER
};

const EnterForm kEnterForms[] = {
    {"CR LF in one write", "\r\n", ""},
    {"CR LF, the LF in a later packet", "\r", "\n"},
    {"CR NUL in one write", std::string("\r\0", 2), ""},
    {"CR NUL, the NUL in a later packet", "\r", std::string(1, '\0')},
    {"LF alone", "\n", ""},
};

struct Step {
  const char* Keys;  // typed before the ENTER, if any
  bool Enter;
  const char* Shown;  // what the door read, as it shows it
};

// The door's rounds, step for step (see line_ends_door.cpp).
const Step kRound[] = {
    {"", true, "hot 0D"},          // DoorHotKey("\rQ")
    {"a", false, "input Char 61"},  // DoorReadInput after DoorHotKey's ENTER
    {"hi", true, "line hi"},       // DoorInputLine
    {"c", false, "input Char 63"},  // DoorReadInput after DoorInputLine's ENTER
    {"", true, "input Enter"},      // DoorReadInput
    {"y", false, "hot 59"},         // DoorHotKey("YN\r") after DoorReadInput's ENTER
    {"", true, "input Enter"},      // DoorReadInput
    {"ok", true, "line ok"},       // DoorInputLine after DoorReadInput's ENTER
    {"go", true, "line go"},       // DoorInputLine after DoorInputLine's
    {"z", false, "key 7A"},         // DoorReadKey after DoorInputLine's ENTER
    {"", true, "key 0D"},           // DoorReadKey: ENTER's CR (a lone LF is its own byte here)
    {"w", false, "key 77"},         // DoorReadKey after DoorReadKey's ENTER
};

class LineEnds : public ::testing::TestWithParam<CallerLine> {};

TEST_P(LineEnds, EveryRoutineSeesOneEnterInEveryForm) {
  NodeDirectory node;
  node.DoorSys();
  ChildOptions o = CallerOnSocketPair(LINE_ENDS_DOOR_PATH, node);
  o.Caller = GetParam();
  DoorRun run(o);
  ASSERT_TRUE(run.WaitForCaller("Ready")) << run.Caller.ScreenText() << run.Child().StderrBytes;
  int n = 0;
  for (const EnterForm& form : kEnterForms) {
    for (const Step& step : kRound) {
      ++n;
      const std::string prompt = std::to_string(n) + "?";
      ASSERT_TRUE(run.WaitUntil([&] { return run.Caller.RowText(5).rfind(prompt, 0) == 0; }, 5000))
          << form.Name << ": the door is not at step " << n << "; row 3: " << run.Caller.RowText(3);
      run.Child().CallerSend(std::string(step.Keys) + (step.Enter ? form.Enter : ""));
      std::string shown = step.Shown;
      if (shown == "key 0D" && form.Enter == "\n") shown = "key 0A";
      const std::string expected = std::to_string(n) + ": " + shown;
      ASSERT_TRUE(run.WaitUntil([&] { return run.Caller.RowText(3) == expected; }, 5000))
          << form.Name << ": expected \"" << expected << "\", the door shows \"" << run.Caller.RowText(3) << "\"";
      if (step.Enter && !form.Later.empty()) {
        // Longer than any key's pause: the door is well into its next read.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        run.Child().CallerSend(form.Later);
      }
    }
  }
  ASSERT_TRUE(run.WaitUntil([&] { return run.Caller.RowText(5).rfind(std::to_string(n + 1) + "?", 0) == 0; }, 5000));
  run.Child().CallerSend("q");
  EXPECT_EQ(run.Wait(15000), 0) << run.Child().StderrBytes;
  EXPECT_TRUE(ScreenShows(run.Caller, "Bye"));
}

INSTANTIATE_TEST_SUITE_P(Lines, LineEnds,
                         ::testing::Values(CallerLine::SocketPair, CallerLine::PipePair, CallerLine::Pty),
                         [](const ::testing::TestParamInfo<CallerLine>& info) {
                           switch (info.param) {
                             case CallerLine::SocketPair:
                               return std::string("SocketPair");
                             case CallerLine::PipePair:
                               return std::string("Pipe");
                             default:
                               return std::string("Pty");
                           }
                         });

}  // namespace
