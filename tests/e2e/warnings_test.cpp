// Warnings before the limits end the session, heard on the caller's real
// line: a small door started with DoorStart (warnings on) against our own
// programs (warnings off), the caller on a socket pair and the sysop on a
// pty, each screen read by an independent emulator. The sysop's ALT-minus
// (ESC then "-" as a terminal sends it) takes a minute from the caller at a
// time, so the time marks come within seconds rather than minutes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/door_report.h"
#include "support/door_run.h"

namespace {

constexpr const char* kAltMinus = "\x1b-";

// The row (1-25) where text first shows on the screen, 0 when it does not.
int RowOf(const VTermScreenReader& screen, std::string_view text) {
  for (int y = 1; y <= 25; ++y)
    if (screen.RowText(y).find(text) != std::string::npos) return y;
  return 0;
}

// How often text came to the caller, counted in what the line carried.
size_t TimesSent(const std::string& bytes, std::string_view text) {
  size_t n = 0;
  for (size_t p = bytes.find(text); p != std::string::npos; p = bytes.find(text, p + text.size())) ++n;
  return n;
}

std::string Screens(DoorRun& run) {
  return "caller:\n" + run.Caller.ScreenText() + "\nsysop:\n" + run.Sysop.ScreenText() + "\nstderr:\n" +
         run.Child().StderrBytes;
}

// The door's time warnings at 2 and 1 minutes left (5 is above the 3 the
// caller starts with), each once, in the kit's own words, before the time-out
// ends the session; the sysop's screen shows them too.
TEST(WarningsEndToEnd, TimeWarningsReachTheCallerBeforeTheTimeOut) {
  NodeDirectory node;
  node.DoorSys("John Public", "3");
  DoorRun run(CallerOnSocketPair(WARNED_DOOR_PATH, node));
  ASSERT_TRUE(run.WaitForCaller("Press keys")) << Screens(run);

  run.Child().SysopType(kAltMinus);
  ASSERT_TRUE(run.WaitForCaller("You have 2 minute(s) left in this door.")) << Screens(run);
  run.Child().SysopType(kAltMinus);
  ASSERT_TRUE(run.WaitForCaller("You have 1 minute(s) left in this door.")) << Screens(run);
  // The door goes on after a warning: keys are still read and answered.
  run.Child().CallerSend("k");
  ASSERT_TRUE(run.WaitForCaller("Got k")) << Screens(run);
  run.Child().SysopType(kAltMinus);
  ASSERT_TRUE(run.WaitForCaller("You ran out of time!")) << Screens(run);
  EXPECT_EQ(run.Wait(), 0) << Screens(run);

  const int two = RowOf(run.Caller, "2 minute(s) left"), one = RowOf(run.Caller, "1 minute(s) left");
  const int ending = RowOf(run.Caller, "You ran out of time!");
  EXPECT_LT(two, one) << Screens(run);
  EXPECT_LT(one, ending) << Screens(run);
  EXPECT_EQ(TimesSent(run.Child().CallerBytes, "minute(s) left"), 2u) << Screens(run);
  EXPECT_EQ(TimesSent(run.Child().CallerBytes, "5 minute"), 0u) << Screens(run);
  // The minutes in white within the yellow text, on black.
  const int column = ColumnOf(run.Caller, one, "1 minute");
  ASSERT_GT(column, 0);
  EXPECT_EQ(run.Caller.At(column, one).Fg, 15);
  EXPECT_EQ(run.Caller.At(column - 2, one).Fg, 14);
  EXPECT_EQ(run.Caller.At(column, one).Bg, 0);
  EXPECT_GT(RowOf(run.Sysop, "1 minute(s) left"), 0) << Screens(run);
}

// A one-minute inactivity limit, the door asking for its warning 57 seconds
// before the ending: the caller hears it, presses a key, hears it again in
// the next idle spell, and only then does the limit end the session.
TEST(WarningsEndToEnd, InactivityWarningBeforeTheEndingAndAgainAfterAKey) {
  NodeDirectory node;
  node.DoorSys("John Public", "60");
  ChildOptions o = CallerOnSocketPair(WARNED_DOOR_PATH, node, {"/I1"});
  o.Env = {{"WARNED_DOOR_IDLE_SECONDS", "57"}};
  DoorRun run(o);
  ASSERT_TRUE(run.WaitForCaller("Press keys")) << Screens(run);
  // On the screen whole; on the line the number has colour changes round it.
  const std::string warning = "The door closes in 57 seconds without a key.";
  const std::string sent = "Are you still there? The door closes in ";
  ASSERT_TRUE(run.WaitForCaller(warning, 20'000)) << Screens(run);
  EXPECT_FALSE(ScreenShows(run.Caller, "No activity")) << Screens(run);

  run.Child().CallerSend("x");
  ASSERT_TRUE(run.WaitForCaller("Got x")) << Screens(run);
  ASSERT_TRUE(run.WaitUntil([&] { return TimesSent(run.Child().CallerBytes, sent) == 2; }, 20'000))
      << Screens(run);
  ASSERT_TRUE(run.WaitForCaller("No activity in 1 minutes - quitting!", 75'000)) << Screens(run);
  EXPECT_EQ(run.Wait(), 0) << Screens(run);

  EXPECT_EQ(TimesSent(run.Child().CallerBytes, sent), 2u) << Screens(run);
  EXPECT_EQ(RowOf(run.Caller, warning), RowOf(run.Caller, "Got x") - 1) << Screens(run);
  const int got = RowOf(run.Caller, "Got x"), ending = RowOf(run.Caller, "No activity in");
  const std::string& bytes = run.Child().CallerBytes;
  const size_t second = bytes.rfind(sent);
  EXPECT_GT(second, bytes.find("Got x"));
  EXPECT_LT(second, bytes.find("No activity in"));
  EXPECT_LT(got, ending) << Screens(run);
}

// Our two programs start with DoorInitDefaults(): no warning at all, only
// the endings they always had.
struct QuietCase {
  const char* Name;
  std::vector<std::string> Switches;
  bool TakeTheTime;  // the sysop takes the caller's minutes; otherwise the caller idles
  const char* Ending;
};

void PrintTo(const QuietCase& c, std::ostream* os) { *os << c.Name; }

class OurProgramsWarn : public ::testing::TestWithParam<QuietCase> {};

TEST_P(OurProgramsWarn, Never) {
  const QuietCase& c = GetParam();
  NodeDirectory node;
  node.Config("door.sys");
  node.DoorSys("John Public", c.TakeTheTime ? "3" : "60");
  DoorRun run(CallerOnSocketPair(kCountdown2.Path, node, c.Switches));
  ASSERT_TRUE(run.WaitForCaller("To continue.")) << Screens(run);
  if (c.TakeTheTime) {
    for (int i = 0; i < 3; ++i) run.Child().SysopType(kAltMinus);
  }
  ASSERT_TRUE(run.WaitForCaller(c.Ending, 75'000)) << Screens(run);
  EXPECT_EQ(run.Wait(), 0) << Screens(run);
  for (const char* warning : {"minute(s) left", "Are you still there?"})
    EXPECT_EQ(run.Child().CallerBytes.find(warning), std::string::npos) << Screens(run);
}

INSTANTIATE_TEST_SUITE_P(Countdown2, OurProgramsWarn,
                         ::testing::Values(QuietCase{"TimeLimit", {}, true, "You ran out of time!"},
                                           QuietCase{"Inactivity", {"/I1"}, false, "No activity in 1 minutes"}),
                         [](const ::testing::TestParamInfo<QuietCase>& info) { return info.param.Name; });

// A caller without ANSI is typing a title when the inactivity warning comes:
// the warning takes a line of its own, and the title so far is shown again on
// the line below it (with the text editor's line number), where typing and
// rub-outs go on. What the door saves is what both screens show there.
struct TypingCase {
  const char* Kind;    // WARNED_DOOR_FIELD: the routine the title is typed in
  const char* Prompt;  // what the kit shows before the typed text on its line
  const char* Before;  // what shows before the typed text on the line it began
  const char* Finish;  // what ends the answer after ENTER
};

void PrintTo(const TypingCase& c, std::ostream* os) { *os << c.Kind; }

// The last row (1-25) where text shows on the screen, 0 when it does not.
int LastRowOf(const VTermScreenReader& screen, std::string_view text) {
  for (int y = 25; y >= 1; --y)
    if (screen.RowText(y).find(text) != std::string::npos) return y;
  return 0;
}

class TypingWarned : public ::testing::TestWithParam<TypingCase> {};

TEST_P(TypingWarned, ThePlainCallersLineIsShownAgainBelowTheWarning) {
  const TypingCase& c = GetParam();
  NodeDirectory node;
  node.DoorSys("John Public", "60", "NG");
  ChildOptions o = CallerOnSocketPair(WARNED_DOOR_PATH, node, {"/I1"});
  o.Env = {{"WARNED_DOOR_IDLE_SECONDS", "58"}, {"WARNED_DOOR_FIELD", c.Kind}};
  DoorRun run(o);
  ASSERT_TRUE(run.WaitForCaller("Title:")) << Screens(run);
  run.Child().CallerSend("hello wor");
  const std::string warning = "The door closes in 58 seconds";
  ASSERT_TRUE(run.WaitUntil([&] { return ScreenShows(run.Caller, warning) && ScreenShows(run.Sysop, warning); }))
      << Screens(run);
  // The rest at once, before another idle spell can warn: "LD", two rub-outs,
  // "ld", ENTER.
  run.Child().CallerSend(std::string("LD\b\bld\r") + c.Finish);
  ASSERT_TRUE(run.WaitUntil([&] {
    return ScreenShows(run.Caller, "Saved: hello world") && ScreenShows(run.Sysop, "Saved: hello world");
  })) << Screens(run);
  EXPECT_EQ(run.Wait(), 0) << Screens(run);
  const std::string line = std::string(c.Prompt) + "hello world";
  for (VTermScreenReader* screen : {&run.Caller, &run.Sysop}) {
    const int warned = LastRowOf(*screen, warning);
    ASSERT_GT(warned, 0) << Screens(run);
    EXPECT_EQ(screen->RowText(warned + 1), line) << Screens(run);
    EXPECT_EQ(screen->RowText(warned - 1), std::string(c.Before) + "hello wor")
        << "the warning takes a line of its own\n" << Screens(run);
  }
}

INSTANTIATE_TEST_SUITE_P(PlainCaller, TypingWarned,
                         ::testing::Values(TypingCase{"line", "", "Title: ", ""},
                                           TypingCase{"edit", "", "Title: ", ""},
                                           TypingCase{"text", "  1: ", "  1: ", "/S\r"}),
                         [](const ::testing::TestParamInfo<TypingCase>& info) {
                           return std::string(info.param.Kind);
                         });

}  // namespace
