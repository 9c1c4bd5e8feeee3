// A caller who hangs up is noticed in every kind of wait of the real programs:
// the report's ENTER wait and the sysop's chat (ALT-C typed on the sysop's
// terminal as a terminal sends it: ESC then "c"). The hang-up message reaches
// the sysop's screen within half a second, the door ends with 0 and the
// sysop's terminal is put back.
#include <gtest/gtest.h>

#include "support/door_run.h"
#include "support/door_side.h"

namespace {

struct WaitCase {
  const char* Name;
  const char* Program;
  bool InChat;
};

class HangupInAWait : public ::testing::TestWithParam<WaitCase> {};

TEST_P(HangupInAWait, IsNoticedWithinHalfASecond) {
  NodeDirectory node;
  node.Config("door.sys");
  node.DoorSys();
  ChildOptions options = CallerOnSocketPair(GetParam().Program, node);
  DoorRun run(options);
  ASSERT_TRUE(run.WaitForCaller("To continue.")) << run.Caller.ScreenText();
  if (GetParam().InChat) {
    run.Child().SysopType("\x1b" "c");
    ASSERT_TRUE(run.WaitForCaller("You are now in CHAT")) << run.Caller.ScreenText();
    run.Child().CallerSend("hi");
    ASSERT_TRUE(run.WaitForSysop("hi"));
  }
  const int64_t hungUp = TestNowMs();
  run.Child().CallerClose();
  ASSERT_TRUE(run.WaitForSysop("User Hung up!  Returning to BBS!", 5000)) << run.Sysop.ScreenText();
  const int64_t noticed = TestNowMs() - hungUp;
  EXPECT_EQ(run.Wait(), 0);
  EXPECT_LE(noticed, 500) << "the hang-up was noticed after " << noticed << " ms";
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, HangupInAWait,
                         ::testing::Values(WaitCase{"countdown_EnterWait", COUNTDOWN_PATH, false},
                                           WaitCase{"countdown2_EnterWait", COUNTDOWN2_PATH, false},
                                           WaitCase{"countdown_Chat", COUNTDOWN_PATH, true},
                                           WaitCase{"countdown2_Chat", COUNTDOWN2_PATH, true}),
                         [](const ::testing::TestParamInfo<WaitCase>& info) { return std::string(info.param.Name); });

}  // namespace
