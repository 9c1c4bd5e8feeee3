// A BBS signals a dropped caller with SIGHUP: both programs take it as a lost
// carrier, the hang-up ending with exit code 0, while the caller's socket
// itself is still open. countdown ends within a second. countdown2's status
// thread, which owns its hang-up ending, looks at the carrier once a second
// and the ending then pauses 500 ms before the exit chain runs; nothing wakes
// the thread on the signal, so it is given two seconds.
#include <gtest/gtest.h>
#include <signal.h>

#include "support/door_report.h"
#include "support/door_run.h"
#include "support/door_side.h"

namespace {
struct HangupCase {
  Program Prog;
  int WithinMs;
};

class SigHup : public ::testing::TestWithParam<HangupCase> {};

TEST_P(SigHup, EndsTheDoorAsALostCarrier) {
  NodeDirectory node;
  node.Config("door.sys");
  node.DoorSys();
  ChildOptions o = CallerOnSocketPair(GetParam().Prog.Path, node, {"/N2"});
  DoorRun run(o);
  ASSERT_TRUE(run.WaitForCaller("To continue.")) << run.Caller.ScreenText() << "\n" << run.Child().StderrBytes;
  run.Update(300);  // waiting for ENTER, the indicator turning
  ASSERT_TRUE(run.Child().Running());

  const int64_t sent = TestNowMs();
  ASSERT_EQ(kill(run.Child().Pid(), SIGHUP), 0);
  EXPECT_EQ(run.Wait(5000), 0) << run.Child().StderrBytes;
  EXPECT_LT(TestNowMs() - sent, GetParam().WithinMs);
  // The sysop's terminal was given back: out of the alternate screen.
  EXPECT_NE(run.Child().SysopBytes.rfind("\x1b[?1049l"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, SigHup,
                         ::testing::Values(HangupCase{kCountdown, 1000}, HangupCase{kCountdown2, 1000}),
                         [](const ::testing::TestParamInfo<HangupCase>& info) {
                           return std::string(info.param.Prog.Name);
                         });
}  // namespace
