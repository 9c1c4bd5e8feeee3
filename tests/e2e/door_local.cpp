// Both programs in local mode, as a sysop runs them from a node directory
// holding the shipped-style LOCAL configuration: the name prompt on the
// sysop's terminal, a name typed there, the report, the status bar, ENTER.
#include <gtest/gtest.h>

#include <string>

#include "support/door_report.h"
#include "support/door_run.h"

namespace {

struct LocalCase {
  const char* Name;
  Program Prog;
  const char* Typed;   // what the sysop types at the name prompt
  const char* Caller;  // the name the status bar then shows
  const char* Time;    // the bar's time item
};

void PrintTo(const LocalCase& c, std::ostream* os) { *os << c.Prog.Name << " " << c.Name; }

class LocalLogonRun : public ::testing::TestWithParam<LocalCase> {};

TEST_P(LocalLogonRun, NamePromptThenReportAndEnterEnds) {
  const LocalCase& c = GetParam();
  NodeDirectory node;
  node.Config("LOCAL", "0");
  ChildOptions o;
  o.Program = c.Prog.Path;
  o.Cwd = node.Path();
  DoorRun run(o);

  // The prompt is up when the cursor waits after "> " on row 4.
  ASSERT_TRUE(run.WaitUntil([&] { return run.Sysop.RowText(4) == ">" && run.Sysop.CursorX() == 3; }))
      << run.Sysop.ScreenText() << run.Child().StderrBytes;
  EXPECT_EQ(run.Sysop.RowText(1), "");
  EXPECT_EQ(run.Sysop.RowText(2), "Running door locally....");
  EXPECT_EQ(run.Sysop.RowText(3), "Enter your name [hit enter for Sysop Name]");
  ExpectColours(run.Sysop, {
      {1, 2, 9, "Running"}, {21, 2, 11, "...."},      {1, 3, 11, "Enter your name"}, {17, 3, 3, "["},
      {18, 3, 5, "hit"},    {32, 3, 5, "Sysop Name"}, {42, 3, 3, "]"},               {1, 4, 15, ">"},
  });
  EXPECT_EQ(run.Sysop.CursorY(), 4);

  run.Child().SysopType(c.Typed);
  ASSERT_TRUE(run.WaitUntil([&] { return ScreenShows(run.Sysop, "To continue.") && ScreenShows(run.Sysop, c.Time); }))
      << run.Sysop.ScreenText();
  ExpectReport(run.Sysop, "sysop");
  ExpectStatusBar(run.Sysop, 1, c.Caller, c.Time);

  run.Child().SysopType("\r");
  EXPECT_EQ(run.Wait(), 0) << run.Child().StderrBytes;
}

INSTANTIATE_TEST_SUITE_P(
    BothPrograms, LocalLogonRun,
    // countdown writes three-digit minutes with no blank before "mins".
    ::testing::Values(LocalCase{"TypedName", kCountdown, "  Ann Lee \r", "Ann Lee", "Time Left: 120mins"},
                      LocalCase{"EnterAlone", kCountdown, "\r", "Sysop Name", "Time Left: 120mins"},
                      LocalCase{"TypedName", kCountdown2, "  Ann Lee \r", "Ann Lee", "[ local mode ]"},
                      LocalCase{"EnterAlone", kCountdown2, "\r", "Sysop Name", "[ local mode ]"}),
    [](const ::testing::TestParamInfo<LocalCase>& info) {
      return std::string(info.param.Prog.Name) + "_" + info.param.Name;
    });

}  // namespace
