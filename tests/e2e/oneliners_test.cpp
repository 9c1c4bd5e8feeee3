// The oneliners door as a BBS runs it: a node directory with the drop file,
// the caller on a socket pair, the sysop's terminal a pseudo-terminal, each
// screen read by an independent emulator; the wall, oneliners.dat, in the
// working directory every node shares.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/door_run.h"
#include "support/door_side.h"

namespace {

// The working directory the BBS starts the door in: its configuration and the wall.
struct BbsDirectory {
  ScratchDir Dir;
  BbsDirectory() { Dir.Write("oneliners.cfg", "Portico Test BBS\r\nSysop Name\r\ndoor.sys\r\n0\r\n"); }
  std::string Wall() const {
    std::ifstream in(Dir / "oneliners.dat", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void SeedWall(int entries) const {
    std::string bytes;
    for (int i = 1; i <= entries; ++i) {
      char text[64];
      std::snprintf(text, sizeof text, "Seed %02d\t2026-01-%02d 10:00\tentry %02d\n", i, i, i);
      bytes += text;
    }
    Dir.Write("oneliners.dat", bytes);
  }
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(Dir.Path())) {
      if (e.path().filename().string().find(".new.") != std::string::npos) found.push_back(e.path().string());
    }
    return found;
  }
};

ChildOptions OnelinersOn(const BbsDirectory& bbs, const NodeDirectory& node, int nodeNumber,
                         bool sysopTerminal = true) {
  ChildOptions o;
  o.Program = ONELINERS_PATH;
  o.Args = {"/D" + node.Path(), "/N" + std::to_string(nodeNumber)};
  o.Cwd = bbs.Dir.Path();
  o.Caller = CallerLine::SocketPair;
  o.SysopTerminal = sysopTerminal;
  return o;
}

std::string Screens(DoorRun& run) {
  return "caller:\n" + run.Caller.ScreenText() + "\nsysop:\n" + run.Sysop.ScreenText() + "\nstderr:\n" +
         run.Child().StderrBytes;
}

// Lines of the wall, each checked to be a whole entry: three fields, no
// control character but the separators.
std::vector<std::string> WallEntries(const std::string& wall) {
  std::vector<std::string> lines;
  std::istringstream in(wall);
  for (std::string line; std::getline(in, line);) {
    EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 2) << line;
    EXPECT_TRUE(std::none_of(line.begin(), line.end(),
                             [](char c) { return c != '\t' && (static_cast<unsigned char>(c) < 32 || c == 127); }))
        << line;
    lines.push_back(line);
  }
  EXPECT_TRUE(wall.empty() || wall.back() == '\n') << "the wall ends with a whole line";
  return lines;
}

void AnswerYesAndType(DoorRun& run, std::string_view keys) {
  ASSERT_TRUE(run.WaitForCaller("Add a line to the wall?")) << Screens(run);
  run.Child().CallerSend("y");
  ASSERT_TRUE(run.WaitForCaller("Your line")) << Screens(run);
  run.Child().CallerSend(keys);
}

TEST(Oneliners, ShowsTheLastTenAddsALineAndShowsTheWallAgain) {
  BbsDirectory bbs;
  bbs.SeedWall(12);
  NodeDirectory node;
  node.DoorSys();
  DoorRun run(OnelinersOn(bbs, node, 2));

  ASSERT_TRUE(run.WaitForCaller("Add a line to the wall?")) << Screens(run);
  for (const VTermScreenReader* screen : {&run.Caller, &run.Sysop}) {
    EXPECT_TRUE(ScreenShows(*screen, "entry 03")) << screen->ScreenText();
    EXPECT_TRUE(ScreenShows(*screen, "entry 12")) << screen->ScreenText();
    EXPECT_TRUE(ScreenShows(*screen, "Seed 12  2026-01-12 10:00")) << screen->ScreenText();
    EXPECT_FALSE(ScreenShows(*screen, "entry 02")) << "only the last ten";
  }

  run.Child().CallerSend("y");
  ASSERT_TRUE(run.WaitForCaller("Your line")) << Screens(run);
  // A pipe code typed by the caller is text, not a colour; a mistake rubbed out.
  run.Child().CallerSend("Hello |12world!x\b\r");
  ASSERT_TRUE(run.WaitForCaller("Press ENTER")) << Screens(run);
  for (const VTermScreenReader* screen : {&run.Caller, &run.Sysop}) {
    EXPECT_TRUE(ScreenShows(*screen, "  Hello |12world!")) << screen->ScreenText();
    EXPECT_TRUE(ScreenShows(*screen, "John Quincy Public")) << screen->ScreenText();
    EXPECT_FALSE(ScreenShows(*screen, "entry 03")) << "the wall moved on by one";
  }
  run.Child().CallerSend("\r");
  EXPECT_EQ(run.Wait(), 0) << Screens(run);

  const std::vector<std::string> lines = WallEntries(bbs.Wall());
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(lines.back().substr(0, 19), "John Quincy Public\t");
  EXPECT_EQ(lines.back().substr(lines.back().rfind('\t')), "\tHello |12world!");
}

TEST(Oneliners, TheSysopTypesIntoTheEditorAndTheCallerSeesIt) {
  BbsDirectory bbs;
  NodeDirectory node;
  node.DoorSys();
  DoorRun run(OnelinersOn(bbs, node, 2));
  ASSERT_TRUE(run.WaitForSysop("Add a line to the wall?")) << Screens(run);
  run.Child().SysopType("Y");
  ASSERT_TRUE(run.WaitForSysop("Your line")) << Screens(run);
  // The sysop's terminal sends DEL for Backspace, and its cursor keys as sequences.
  run.Child().SysopType("Hi from the sysopp\x7f\x1b[D!");
  ASSERT_TRUE(run.WaitForCaller("Hi from the sysop!")) << Screens(run);
  run.Child().SysopType("\r");
  ASSERT_TRUE(run.WaitForCaller("Press ENTER")) << Screens(run);
  run.Child().SysopType("\r");
  EXPECT_EQ(run.Wait(), 0) << Screens(run);
  const std::vector<std::string> lines = WallEntries(bbs.Wall());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(lines[0].rfind('\t')), "\tHi from the sysop!");
}

TEST(Oneliners, NoOrEnterLeavesTheWallAsItWas) {
  for (const char* answer : {"n", "\r"}) {
    BbsDirectory bbs;
    bbs.SeedWall(2);
    const std::string before = bbs.Wall();
    NodeDirectory node;
    node.DoorSys();
    DoorRun run(OnelinersOn(bbs, node, 2));
    ASSERT_TRUE(run.WaitForCaller("Add a line to the wall?")) << Screens(run);
    run.Child().CallerSend(answer);
    EXPECT_EQ(run.Wait(), 0) << Screens(run);
    EXPECT_EQ(bbs.Wall(), before);
  }
}

TEST(Oneliners, CallersEscapeSequencesAndControlCharactersReachNeitherTheWallNorAScreen) {
  BbsDirectory bbs;
  // A wall someone else's program wrote, with an escape sequence in it.
  bbs.Dir.Write("oneliners.dat", "Mallory\t2026-01-01 10:00\tblink\x1b[5mon\x07!\n");
  NodeDirectory node;
  node.DoorSys();
  DoorRun run(OnelinersOn(bbs, node, 2));
  AnswerYesAndType(run, "a\x1b[31mb\x1b[2Jc\x07\x01\td\x1b]0;title\x07" "e\x1b[A\r");
  ASSERT_TRUE(run.WaitForCaller("Press ENTER")) << Screens(run);
  run.Child().CallerSend("\r");
  EXPECT_EQ(run.Wait(), 0) << Screens(run);

  const std::vector<std::string> lines = WallEntries(bbs.Wall());
  ASSERT_EQ(lines.size(), 2u);
  // The OSC's ESC and "]" go as a two-byte escape; what follows it is only text.
  EXPECT_EQ(lines[1].substr(lines[1].rfind('\t')), "\tabcd0;titlee");
  const std::string& caller = run.Child().CallerBytes;
  for (const char* never : {"\x1b[5m", "\x1b[31m", "\x07", "\x01", "\x1b]"}) {
    EXPECT_EQ(caller.find(never), std::string::npos) << "the caller received " << ::testing::PrintToString(never);
  }
  EXPECT_TRUE(ScreenShows(run.Caller, "blink [5mon !")) << run.Caller.ScreenText();
}

TEST(Oneliners, CallersLoneEscSwallowsNoKey) {
  // ESC pressed alone, at the question and in the line: the key after it
  // comes long after the pause that tells a lone ESC from a sequence, and is
  // taken as itself. A cursor key whose bytes arrive apart is still dropped.
  BbsDirectory bbs;
  NodeDirectory node;
  node.DoorSys();
  DoorRun run(OnelinersOn(bbs, node, 2));
  const auto later = [] { std::this_thread::sleep_for(std::chrono::milliseconds(800)); };
  ASSERT_TRUE(run.WaitForCaller("Add a line to the wall?")) << Screens(run);
  run.Child().CallerSend("\x1b");
  later();
  run.Child().CallerSend("y");
  ASSERT_TRUE(run.WaitForCaller("Your line", 5000)) << Screens(run);
  run.Child().CallerSend("hi\x1b");
  later();
  run.Child().CallerSend("!\x1b");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  run.Child().CallerSend("[D?\r");
  ASSERT_TRUE(run.WaitForCaller("Press ENTER", 5000)) << Screens(run);
  run.Child().CallerSend("\r");
  EXPECT_EQ(run.Wait(), 0) << Screens(run);

  const std::vector<std::string> lines = WallEntries(bbs.Wall());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(lines[0].rfind('\t')), "\thi!?");
}

TEST(Oneliners, UtfEightCallerWritesInTheKitsCodePageAndAtMostSixtyCharacters) {
  BbsDirectory bbs;
  NodeDirectory node;
  node.DoorSys();
  ChildOptions o = OnelinersOn(bbs, node, 2);
  o.Env = {{"PORTICO_CHARSET", "utf-8"}};
  DoorRun run(o);
  // "café ─" and then more than the line takes.
  AnswerYesAndType(run, "caf\xc3\xa9 \xe2\x94\x80" + std::string(70, 'x') + "\r");
  ASSERT_TRUE(run.WaitUntil([&] { return run.Child().CallerBytes.find("Press") != std::string::npos; })) << Screens(run);
  run.Child().CallerSend("\r");
  EXPECT_EQ(run.Wait(), 0) << Screens(run);

  const std::vector<std::string> lines = WallEntries(bbs.Wall());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(lines[0].rfind('\t') + 1), "caf\x82 \xc4" + std::string(54, 'x'));
  // The caller's echo and the wall shown again come back as UTF-8.
  const std::string& caller = run.Child().CallerBytes;
  EXPECT_NE(caller.find("caf\xc3\xa9 \xe2\x94\x80xxx"), std::string::npos);
  EXPECT_EQ(caller.find("\x82"), std::string::npos) << "no code page 437 byte reaches a UTF-8 caller";
}

TEST(Oneliners, HangUpInTheEditorEndsTheDoorAndLeavesTheWall) {
  BbsDirectory bbs;
  bbs.SeedWall(3);
  const std::string before = bbs.Wall();
  NodeDirectory node;
  node.DoorSys();
  DoorRun run(OnelinersOn(bbs, node, 2));
  AnswerYesAndType(run, "half a li");
  ASSERT_TRUE(run.WaitForCaller("half a li")) << Screens(run);
  const int64_t hungUp = TestNowMs();
  run.Child().CallerClose();
  EXPECT_EQ(run.Wait(), 0) << Screens(run);
  EXPECT_LT(TestNowMs() - hungUp, 5000) << "the hang-up is noticed at once";
  EXPECT_TRUE(ScreenShows(run.Sysop, "User Hung up!")) << run.Sysop.ScreenText();
  EXPECT_EQ(bbs.Wall(), before);
}

TEST(Oneliners, TwentyNodesAddingAtOnceLoseNothing) {
  constexpr int kNodes = 20;
  BbsDirectory bbs;
  bbs.SeedWall(1);
  std::vector<std::unique_ptr<NodeDirectory>> nodes;
  std::vector<std::unique_ptr<DoorRun>> runs;
  for (int n = 1; n <= kNodes; ++n) {
    nodes.push_back(std::make_unique<NodeDirectory>());
    nodes.back()->DoorSys("Caller " + std::to_string(n), "60", "GR", std::to_string(n));
    runs.push_back(std::make_unique<DoorRun>(OnelinersOn(bbs, *nodes.back(), n, false)));
  }
  for (auto& run : runs) AnswerYesAndType(*run, "");
  // Every node has its line typed before any ENTER goes: the saves start together.
  for (int n = 1; n <= kNodes; ++n) runs[n - 1]->Child().CallerSend("line from node " + std::to_string(n));
  for (auto& run : runs) run->Child().CallerSend("\r");
  for (auto& run : runs) {
    ASSERT_TRUE(run->WaitForCaller("Press ENTER", 60000)) << Screens(*run);
    run->Child().CallerSend("\r");
  }
  for (auto& run : runs) EXPECT_EQ(run->Wait(30000), 0) << Screens(*run);

  const std::vector<std::string> lines = WallEntries(bbs.Wall());
  ASSERT_EQ(lines.size(), kNodes + 1u) << bbs.Wall();
  std::vector<std::string> texts;
  for (const auto& line : lines) texts.push_back(line.substr(line.rfind('\t') + 1));
  for (int n = 1; n <= kNodes; ++n) {
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "line from node " + std::to_string(n)), 1) << n;
  }
  EXPECT_TRUE(bbs.Leftovers().empty());
}

TEST(Oneliners, KilledInTheMiddleOfASaveLeavesTheWallWhole) {
  BbsDirectory bbs;
  bbs.SeedWall(3);
  const std::string before = bbs.Wall();
  const std::string marker = bbs.Dir / "save-is-half-written";
  {
    NodeDirectory node;
    node.DoorSys();
    ChildOptions o = OnelinersOn(bbs, node, 2);
    o.Env = {{"ONELINERS_TEST_HOLD_SAVE", marker}};
    DoorRun run(o);
    AnswerYesAndType(run, "never saved\r");
    ASSERT_TRUE(run.WaitUntil([&] { return access(marker.c_str(), F_OK) == 0; })) << Screens(run);
    EXPECT_EQ(bbs.Leftovers().size(), 1u) << "the half-written new wall";
    EXPECT_EQ(bbs.Wall(), before) << "readers see the old wall while a save runs";
    kill(run.Child().Pid(), SIGKILL);
    EXPECT_EQ(run.Wait(), 128 + SIGKILL);
  }
  EXPECT_EQ(bbs.Wall(), before);

  // The next node is not held up by the dead one's lock, and tidies up after it.
  NodeDirectory node;
  node.DoorSys("Next Caller");
  DoorRun run(OnelinersOn(bbs, node, 3));
  AnswerYesAndType(run, "saved\r");
  ASSERT_TRUE(run.WaitForCaller("Press ENTER")) << Screens(run);
  run.Child().CallerSend("\r");
  EXPECT_EQ(run.Wait(), 0) << Screens(run);
  EXPECT_EQ(bbs.Wall().substr(0, before.size()), before);
  const std::vector<std::string> lines = WallEntries(bbs.Wall());
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines.back().substr(lines.back().rfind('\t')), "\tsaved");
  EXPECT_TRUE(bbs.Leftovers().empty());
}

TEST(Oneliners, KilledAtRandomMomentsOfASaveTheWallIsOldOrNewNeverPart) {
  BbsDirectory bbs;
  bbs.SeedWall(200);  // a wall big enough that writing it takes a moment
  std::mt19937 random(20261216);
  std::uniform_int_distribution<int> delayUs(0, 20000);
  for (int round = 0; round < 8; ++round) {
    const std::string before = bbs.Wall();
    NodeDirectory node;
    node.DoorSys();
    DoorRun run(OnelinersOn(bbs, node, 2, false));
    AnswerYesAndType(run, "round " + std::to_string(round));
    run.Child().CallerSend("\r");
    usleep(static_cast<useconds_t>(delayUs(random)));
    kill(run.Child().Pid(), SIGKILL);
    run.Wait();
    const std::string after = bbs.Wall();
    const std::string added = "\tround " + std::to_string(round) + "\n";
    const bool old = after == before;
    const std::string rest = after.size() > before.size() ? after.substr(before.size()) : "";
    const bool whole = after.substr(0, before.size()) == before && rest.find('\n') == rest.size() - 1 &&
                       rest.size() > added.size() && rest.substr(rest.size() - added.size()) == added;
    WallEntries(after);
    EXPECT_TRUE(old || whole) << "round " << round << ": the wall is neither the old one nor the new one";
  }
}

}  // namespace
