// The oneliners door as a BBS runs it: a node directory with the drop file,
// the caller on a socket pair, the sysop's terminal a pseudo-terminal, each
// screen read by an independent emulator; the wall, oneliners.dat, in the
// working directory every node shares.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/fanotify.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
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

  // The sysop's screen is drawn when the door waits for the answer: a moment
  // after the caller's, on a slow build.
  ASSERT_TRUE(run.WaitForCaller("Add a line to the wall?")) << Screens(run);
  ASSERT_TRUE(run.WaitForSysop("Add a line to the wall?")) << Screens(run);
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
  ASSERT_TRUE(run.WaitForSysop("Press ENTER")) << Screens(run);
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
  // The OSC goes whole, to its BEL: nothing of it reaches the line.
  EXPECT_EQ(lines[1].substr(lines[1].rfind('\t')), "\tabcde");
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

// What the folder's other users, the sysop or a broken disk leave where the
// wall is, and what the door must do about it. The door's folder is shared by
// every node, and on a multi-node BBS it is often writable by a group: another
// user can put anything under the wall's names. Here that other user is this
// test's own user, planting the same links; only the row of a link made by
// another user needs a second user, and makes one with lchown when the test
// runs as root.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool IsLink(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// Bytes the process has read with read-like calls, from /proc; -1 when unknown.
long long BytesRead(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/io");
  for (std::string key; in >> key;) {
    long long value = 0;
    in >> value;
    if (key == "rchar:") return value;
  }
  return -1;
}

// Another user planting a link at the name the door's temporary file would
// have if it were only the door's process id, at the moment that counts:
// whenever the door opens the wall to read it (during a save: under the lock,
// after the leftovers are removed, before the new wall is written). fanotify
// holds the door's open until the link is there. Without fanotify (not root)
// the planter tries over and over instead, which may lose the race.
class Planter {
 public:
  Planter(const std::string& wall, std::string link, std::string target)
      : link_(std::move(link)), target_(std::move(target)) {
    EXPECT_EQ(pipe2(stop_, O_CLOEXEC), 0);
    fan_ = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
    if (fan_ >= 0 && fanotify_mark(fan_, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD, wall.c_str()) != 0) {
      close(fan_);
      fan_ = -1;
    }
    thread_ = std::thread([this] { fan_ >= 0 ? Answer() : Spin(); });
  }
  ~Planter() {
    close(stop_[1]);
    thread_.join();
    close(stop_[0]);
    if (fan_ >= 0) close(fan_);
  }

 private:
  void Plant() const { symlink(target_.c_str(), link_.c_str()); }
  void Answer() const {
    for (;;) {
      pollfd fds[2] = {{fan_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
      if (fds[1].revents != 0) return;
      alignas(fanotify_event_metadata) char buffer[4096];
      const ssize_t n = read(fan_, buffer, sizeof buffer);
      auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
      for (ssize_t left = n; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
        Plant();
        if (event->fd >= 0) {
          const fanotify_response allow{event->fd, FAN_ALLOW};
          EXPECT_EQ(write(fan_, &allow, sizeof allow), static_cast<ssize_t>(sizeof allow));
          close(event->fd);
        }
      }
    }
  }
  void Spin() const {
    pollfd stop{stop_[0], POLLIN, 0};
    while (poll(&stop, 1, 0) == 0) Plant();
  }

  std::string link_, target_;
  int stop_[2] = {-1, -1};
  int fan_ = -1;
  std::thread thread_;
};

struct WallScene {
  BbsDirectory Bbs;
  ScratchDir Elsewhere;  // outside the door's folder
  std::string Precious;  // a file the BBS's user may write, which no save may touch
  std::string Log;
  std::string Wall;
  std::string WallBefore;  // the wall a row planted, for rows that compare with it
  WallScene()
      : Precious(Elsewhere.Write("precious", "the sysop's own file\n")),
        Log(Elsewhere / "door.log"),
        Wall(Bbs.Dir / "oneliners.dat") {}
};

enum class Outcome { Saved, NotSaved, NotShown };

struct WallCase {
  const char* Name;
  std::function<void(WallScene&)> Plant;
  bool PlantWhileSaving = false;  // a Planter at work while the door saves
  bool NeedsRoot = false;
  bool WallStays = false;  // the wall is WallBefore after the door ended
  Outcome Expect = Outcome::Saved;
  const char* Message = "";  // what the caller and the log are told
  // At the door's last screen, before the caller's final ENTER.
  std::function<void(WallScene&, DoorRun&)> AtLastScreen;
  // After the door ended.
  std::function<void(WallScene&)> Check;
};

void PrintTo(const WallCase& c, std::ostream* os) { *os << c.Name; }

const char* const kCallersLine = "a line from the caller";

std::string SeedLines(int from, int to) {
  std::string bytes;
  for (int i = from; i <= to; ++i) {
    char text[64];
    std::snprintf(text, sizeof text, "Seed %02d\t2026-01-%02d 10:00\tentry %02d\n", i, i, i);
    bytes += text;
  }
  return bytes;
}

const WallCase kWallCases[] = {
    {.Name = "a link planted at the temporary file's name while the door saves",
     .Plant =
         [](WallScene& s) {
           s.Bbs.SeedWall(999);  // reading it takes a moment: a long window for the planter
           // A leftover that is a dangling link: the cleanup removes the link and creates nothing.
           ASSERT_EQ(symlink((s.Elsewhere / "made-by-the-door").c_str(), (s.Wall + ".new.1").c_str()), 0);
         },
     .PlantWhileSaving = true,
     .Check =
         [](WallScene& s) {
           EXPECT_FALSE(IsLink(s.Wall));
           const std::vector<std::string> lines = WallEntries(s.Bbs.Wall());
           ASSERT_EQ(lines.size(), 1000u);
           EXPECT_EQ(lines.back().substr(lines.back().rfind('\t') + 1), kCallersLine);
           EXPECT_FALSE(Exists(s.Elsewhere / "made-by-the-door"));
           const std::vector<std::string> planted = s.Bbs.Leftovers();
           ASSERT_EQ(planted.size(), 1u) << "the other user's link, planted during the save";
           EXPECT_TRUE(IsLink(planted[0]));
         }},
    {.Name = "a link at the lock's name, to a file elsewhere",
     .Plant =
         [](WallScene& s) {
           s.Bbs.SeedWall(3);
           s.WallBefore = s.Bbs.Wall();
           ASSERT_EQ(symlink(s.Precious.c_str(), (s.Wall + ".lock").c_str()), 0);
         },
     .WallStays = true,
     .Expect = Outcome::NotSaved,
     .Message = "oneliners.dat.lock is a link"},
    {.Name = "a dangling link at the lock's name",
     .Plant =
         [](WallScene& s) {
           s.Bbs.SeedWall(3);
           s.WallBefore = s.Bbs.Wall();
           ASSERT_EQ(symlink((s.Elsewhere / "made-by-the-door").c_str(), (s.Wall + ".lock").c_str()), 0);
         },
     .WallStays = true,
     .Expect = Outcome::NotSaved,
     .Message = "oneliners.dat.lock is a link",
     .Check = [](WallScene& s) { EXPECT_FALSE(Exists(s.Elsewhere / "made-by-the-door")); }},
    {.Name = "the wall a link the sysop made, to a wall elsewhere",
     .Plant =
         [](WallScene& s) {
           s.Elsewhere.Write("shared.dat", SeedLines(1, 3));
           ASSERT_EQ(symlink((s.Elsewhere / "shared.dat").c_str(), s.Wall.c_str()), 0);
         },
     .AtLastScreen =
         [](WallScene&, DoorRun& run) {
           EXPECT_TRUE(ScreenShows(run.Caller, "entry 03")) << "the wall shown is the one the link points to";
         },
     .Check =
         [](WallScene& s) {
           EXPECT_TRUE(IsLink(s.Wall)) << "the link is written through, never replaced by a file";
           const std::string shared = FileBytes(s.Elsewhere / "shared.dat");
           EXPECT_EQ(shared.substr(0, SeedLines(1, 3).size()), SeedLines(1, 3));
           const std::vector<std::string> lines = WallEntries(shared);
           ASSERT_EQ(lines.size(), 4u);
           EXPECT_EQ(lines.back().substr(lines.back().rfind('\t') + 1), kCallersLine);
           EXPECT_TRUE(Exists(s.Elsewhere / "shared.dat.lock")) << "the lock is beside the wall itself";
           EXPECT_FALSE(Exists(s.Wall + ".lock"));
         }},
    {.Name = "the wall a link the sysop made, to a wall not written yet",
     .Plant =
         [](WallScene& s) {
           // A relative link, as the sysop would make it: beside the door's folder.
           const std::string to = "../" + std::filesystem::path(s.Elsewhere.Path()).filename().string() + "/first.dat";
           ASSERT_EQ(symlink(to.c_str(), s.Wall.c_str()), 0);
         },
     .Check =
         [](WallScene& s) {
           EXPECT_TRUE(IsLink(s.Wall));
           const std::vector<std::string> lines = WallEntries(FileBytes(s.Elsewhere / "first.dat"));
           ASSERT_EQ(lines.size(), 1u);
           EXPECT_EQ(lines[0].substr(lines[0].rfind('\t') + 1), kCallersLine);
         }},
    {.Name = "the wall a link another user made, to a file of the BBS's user",
     .Plant =
         [](WallScene& s) {
           ASSERT_EQ(symlink(s.Precious.c_str(), s.Wall.c_str()), 0);
           ASSERT_EQ(lchown(s.Wall.c_str(), 65534, 65534), 0);
         },
     .NeedsRoot = true,
     .Expect = Outcome::NotShown,
     .Message = "is a link made by another user (uid 65534)",
     .Check = [](WallScene& s) { EXPECT_TRUE(IsLink(s.Wall)); }},
    {.Name = "a wall of a gigabyte, its last entries at the end",
     .Plant =
         [](WallScene& s) {
           // Sparse: a gigabyte to the door, next to nothing on the disk.
           const int fd = open(s.Wall.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
           ASSERT_GE(fd, 0);
           const std::string tail = "\n" + SeedLines(1, 3);
           ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), off_t{1} << 30), static_cast<ssize_t>(tail.size()));
           close(fd);
         },
     .Expect = Outcome::NotSaved,
     .Message = "more than a wall holds",
     .AtLastScreen =
         [](WallScene&, DoorRun& run) {
           EXPECT_TRUE(ScreenShows(run.Caller, "entry 01")) << run.Caller.ScreenText();
           EXPECT_TRUE(ScreenShows(run.Caller, "entry 03")) << run.Caller.ScreenText();
           // What the door read, everything included (drop file, caller's keys): far
           // below the wall's size.
           const long long read = BytesRead(run.Child().Pid());
           ASSERT_GE(read, 0);
           EXPECT_LT(read, 8ll << 20);
         },
     .Check =
         [](WallScene& s) {
           struct stat st {};
           ASSERT_EQ(stat(s.Wall.c_str(), &st), 0);
           EXPECT_EQ(st.st_size, (off_t{1} << 30) + 1 + static_cast<off_t>(SeedLines(1, 3).size()));
         }},
    {.Name = "a FIFO for a wall",
     .Plant = [](WallScene& s) { ASSERT_EQ(mkfifo(s.Wall.c_str(), 0644), 0); },
     .Expect = Outcome::NotShown,
     .Message = "oneliners.dat is not a regular file"},
    {.Name = "a folder for a wall",
     .Plant = [](WallScene& s) { s.Bbs.Dir.MakeDir("oneliners.dat"); },
     .Expect = Outcome::NotShown,
     .Message = "oneliners.dat is not a regular file"},
    {.Name = "a wall with lines that are not entries, the last without its line end",
     .Plant =
         [](WallScene& s) {
           s.WallBefore = "# The wall of the Portico Test BBS\n\n" + SeedLines(1, 2) +
                          "a line without separators\nraw \xff\x1b[5m bytes\n" + SeedLines(3, 3) + "one\ttab";
           s.Bbs.Dir.Write("oneliners.dat", s.WallBefore);
         },
     .Check =
         [](WallScene& s) {
           const std::string after = s.Bbs.Wall();
           ASSERT_EQ(after.substr(0, s.WallBefore.size() + 1), s.WallBefore + "\n");
           const std::string added = after.substr(s.WallBefore.size() + 1);
           EXPECT_EQ(added.substr(added.rfind('\t') + 1), std::string(kCallersLine) + "\n");
           EXPECT_EQ(std::count(added.begin(), added.end(), '\n'), 1);
         }},
    {.Name = "a full wall with a note at the top",
     .Plant =
         [](WallScene& s) { s.Bbs.Dir.Write("oneliners.dat", "# kept by the sysop\n" + SeedLines(1, 1000)); },
     .Check =
         [](WallScene& s) {
           std::istringstream in(s.Bbs.Wall());
           std::vector<std::string> lines;
           for (std::string line; std::getline(in, line);) lines.push_back(line);
           ASSERT_EQ(lines.size(), 1001u) << "the note and a thousand entries";
           EXPECT_EQ(lines[0], "# kept by the sysop");
           EXPECT_EQ(lines[1], "Seed 02\t2026-01-02 10:00\tentry 02") << "the oldest entry, not the note, fell off";
           EXPECT_EQ(lines.back().substr(lines.back().rfind('\t') + 1), kCallersLine);
         }},
};

class WallAttack : public ::testing::TestWithParam<WallCase> {};

TEST_P(WallAttack, TheDoorWritesOnlyTheWallAndEnds) {
  const WallCase& c = GetParam();
  if (c.NeedsRoot && geteuid() != 0) GTEST_SKIP() << "making a link of another user's needs root";
  WallScene scene;
  c.Plant(scene);
  if (HasFatalFailure()) return;
  const std::string preciousBefore = FileBytes(scene.Precious);

  NodeDirectory node;
  node.DoorSys();
  ChildOptions o = OnelinersOn(scene.Bbs, node, 2);
  o.Env = {{"PORTICO_LOG", scene.Log}};
  DoorRun run(o);
  const auto told = [&](const std::string& text) {
    return run.WaitUntil([&] { return run.Child().CallerBytes.find(text) != std::string::npos; });
  };

  std::unique_ptr<Planter> planter;
  if (c.Expect == Outcome::NotShown) {
    ASSERT_TRUE(told(c.Message)) << Screens(run);
    ASSERT_TRUE(run.WaitForCaller("Press ENTER")) << Screens(run);
    EXPECT_EQ(run.Child().CallerBytes.find("Add a line"), std::string::npos);
  } else {
    AnswerYesAndType(run, kCallersLine);
    if (c.PlantWhileSaving) {
      planter = std::make_unique<Planter>(scene.Wall, scene.Wall + ".new." + std::to_string(run.Child().Pid()),
                                          scene.Precious);
    }
    run.Child().CallerSend("\r");
    if (c.Expect == Outcome::NotSaved) {
      ASSERT_TRUE(told("Your line could not be saved")) << Screens(run);
      EXPECT_TRUE(told(c.Message)) << Screens(run);
    }
    ASSERT_TRUE(run.WaitForCaller("Press ENTER")) << Screens(run);
    if (c.Expect == Outcome::Saved) {
      EXPECT_TRUE(ScreenShows(run.Caller, kCallersLine)) << Screens(run);
    }
  }
  planter.reset();
  if (c.AtLastScreen) c.AtLastScreen(scene, run);
  run.Child().CallerSend("\r");
  EXPECT_EQ(run.Wait(), c.Expect == Outcome::Saved ? 0 : 1) << Screens(run);

  EXPECT_EQ(FileBytes(scene.Precious), preciousBefore) << "a file elsewhere was written";
  if (c.WallStays) {
    EXPECT_EQ(scene.Bbs.Wall(), scene.WallBefore);
  }
  if (c.Expect != Outcome::Saved) {
    EXPECT_NE(FileBytes(scene.Log).find(c.Message), std::string::npos) << "the sysop's log says why\n"
                                                                        << FileBytes(scene.Log);
  }
  if (c.Check) c.Check(scene);
}

INSTANTIATE_TEST_SUITE_P(Oneliners, WallAttack, ::testing::ValuesIn(kWallCases),
                         [](const ::testing::TestParamInfo<WallCase>& info) {
                           std::string name;
                           for (const char* c = info.param.Name; *c != '\0'; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             else if (!name.empty() && name.back() != '_') name += '_';
                           }
                           return name;
                         });

// True when /proc/locks shows the process waiting for a flock.
bool WaitsForAFlock(pid_t pid) {
  std::ifstream in("/proc/locks");
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string number, arrow, kind, advisory, mode;
    pid_t holder = 0;
    if (fields >> number >> arrow >> kind >> advisory >> mode >> holder && arrow == "->" && kind == "FLOCK" &&
        holder == pid) {
      return true;
    }
  }
  return false;
}

// The lock beside the wall, held by another process (a node that hung in the
// middle of a save, here the test): a waiting node saves the moment it is let
// go; one that gave up after its patience tells its caller the wall is busy
// and, still running, never takes the lock from the nodes after it.
TEST(Oneliners, ALockWaitEndsWhenTheLockIsLetGoAndOneThatGaveUpNeverHoldsIt) {
  BbsDirectory bbs;
  bbs.SeedWall(2);
  const std::string lockPath = bbs.Dir / "oneliners.dat.lock";
  const int held = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0664);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);

  NodeDirectory waiting;
  waiting.DoorSys("Waiting Caller");
  DoorRun waits(OnelinersOn(bbs, waiting, 2, false));
  AnswerYesAndType(waits, "saved once let in\r");
  ASSERT_TRUE(waits.WaitUntil([&] { return WaitsForAFlock(waits.Child().Pid()); })) << Screens(waits);
  ASSERT_EQ(flock(held, LOCK_UN), 0);
  const int64_t letGo = TestNowMs();
  ASSERT_TRUE(waits.WaitForCaller("Press ENTER")) << Screens(waits);
  EXPECT_LT(TestNowMs() - letGo, 5000) << "the wait ends when the lock is let go, not when the patience runs out";
  EXPECT_TRUE(ScreenShows(waits.Caller, "saved once let in")) << Screens(waits);
  waits.Child().CallerSend("\r");
  EXPECT_EQ(waits.Wait(), 0) << Screens(waits);

  ASSERT_EQ(flock(held, LOCK_EX), 0);
  NodeDirectory givesUp;
  givesUp.DoorSys("Patient Caller");
  DoorRun gaveUp(OnelinersOn(bbs, givesUp, 3, false));
  AnswerYesAndType(gaveUp, "never saved\r");
  ASSERT_TRUE(gaveUp.WaitUntil(
      [&] { return gaveUp.Child().CallerBytes.find("the wall is busy on another node") != std::string::npos; },
      30000))
      << Screens(gaveUp);
  ASSERT_TRUE(gaveUp.WaitForCaller("Press ENTER")) << Screens(gaveUp);
  // The hung node lets go while the one that gave up still shows its last screen.
  close(held);

  NodeDirectory later;
  later.DoorSys("Later Caller");
  DoorRun after(OnelinersOn(bbs, later, 4, false));
  AnswerYesAndType(after, "saved after the hang\r");
  ASSERT_TRUE(after.WaitForCaller("Press ENTER", 30000)) << Screens(after);
  EXPECT_EQ(after.Child().CallerBytes.find("busy"), std::string::npos) << Screens(after);
  after.Child().CallerSend("\r");
  EXPECT_EQ(after.Wait(), 0) << Screens(after);

  // Nor does it hold the lock now: this process takes it without waiting.
  const int again = open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(again, 0);
  EXPECT_TRUE(gaveUp.WaitUntil([&] { return flock(again, LOCK_EX | LOCK_NB) == 0; }, 2000));
  close(again);

  gaveUp.Child().CallerSend("\r");
  EXPECT_EQ(gaveUp.Wait(), 1) << Screens(gaveUp);
  const std::vector<std::string> lines = WallEntries(bbs.Wall());
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2].substr(lines[2].rfind('\t') + 1), "saved once let in");
  EXPECT_EQ(lines[3].substr(lines[3].rfind('\t') + 1), "saved after the hang");
}

}  // namespace
