// The bulletins door as a BBS runs it: a node directory with the drop file,
// the caller on a socket pair, the sysop's terminal a pseudo-terminal, the
// caller's screen read by an independent emulator; the board, bulletins/, in
// the working directory every node shares.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/door_run.h"
#include "support/door_side.h"

namespace {

// Keys as terminals send them: the cursor keys of xterm and most BBS clients
// (SyncTERM, NetRunner) in their normal mode, CSI A / CSI B, and in xterm's
// application cursor mode, SS3 A / SS3 B (xterm's ctlseqs, "Cursor Keys").
constexpr const char* kUp = "\x1b[A";
constexpr const char* kDown = "\x1b[B";
constexpr const char* kUpApp = "\x1bOA";
constexpr const char* kDownApp = "\x1bOB";
constexpr const char* kCtrlZ = "\x1a";

// The working directory the BBS starts the door in: its configuration and the board.
struct BbsDirectory {
  ScratchDir Dir;
  BbsDirectory() {
    Dir.Write("bulletins.cfg", "Portico Test BBS\r\nSysop Name\r\ndoor.sys\r\n0\r\n");
    Dir.MakeDir("bulletins");
  }
  std::string Board() const { return Dir / "bulletins"; }
  std::string Read(const std::string& name) const {
    std::ifstream in(Dir / ("bulletins/" + name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Board())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> Posts() const {
    std::vector<std::string> posts;
    for (const std::string& name : Names())
      if (name.rfind("post-", 0) == 0) posts.push_back(name);
    return posts;
  }
  bool HasLeftovers() const {
    const std::vector<std::string> names = Names();
    return std::any_of(names.begin(), names.end(),
                       [](const std::string& n) { return n.find(".new.") != std::string::npos; });
  }
};

// A bulletin long enough for three screens: a title line and 60 numbered lines.
std::string LongBulletin() {
  std::string bytes = "News of the week\r\n";
  char line[32];
  for (int i = 1; i <= 60; ++i) {
    std::snprintf(line, sizeof line, "news line %02d\r\n", i);
    bytes += line;
  }
  return bytes;
}

// A SAUCE record as ANSI editors append it: "SAUCE00", a 35-byte title.
std::string Sauce(std::string_view title) {
  std::string record = "SAUCE00" + std::string(title) + std::string(35 - title.size(), ' ');
  record.resize(128, '\0');
  return record;
}

ChildOptions BulletinsOn(const BbsDirectory& bbs, const NodeDirectory& node, int nodeNumber,
                         bool sysopTerminal = true) {
  ChildOptions o;
  o.Program = BULLETINS_PATH;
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

// The row of the caller's screen that shows text, 0 when none does.
int RowOf(const VTermScreenReader& screen, std::string_view text) {
  for (int y = 1; y <= 25; ++y)
    if (screen.RowText(y).find(text) != std::string::npos) return y;
  return 0;
}

// True when the menu's bar (its selected background) is on the item that shows text.
bool Highlighted(const VTermScreenReader& screen, std::string_view text) {
  const int y = RowOf(screen, text);
  return y > 0 && screen.At(ColumnOf(screen, y, text), y).Bg == 1;
}

// Bytes the caller received since a mark.
std::string Since(DoorRun& run, size_t mark) { return run.Child().CallerBytes.substr(mark); }

TEST(Bulletins, TheMenuShowsEveryBulletinAndTheViewerStopsAtEachScreen) {
  BbsDirectory bbs;
  bbs.Dir.Write("bulletins/news.txt", LongBulletin());
  bbs.Dir.Write("bulletins/rules.pip", "|15House |12rules\r\n|07Be nice.\r\n");
  bbs.Dir.Write("bulletins/welcome.ans", "\x1b[2J\x1b[1;33mLogo\r\n\x1a" + Sauce("Welcome Art"));
  // A post another program wrote, with a pipe code and an escape sequence in its title.
  bbs.Dir.Write("bulletins/post-00001.txt", "Mallory |12\x1b[5mblink\r\nBy Mallory\r\n\r\nhi\r\n");
  bbs.Dir.Write("bulletins/notes.doc", "Not a bulletin\r\n");
  NodeDirectory node;
  node.DoorSys();
  DoorRun run(BulletinsOn(bbs, node, 2));

  // The menu's last item, on both screens: the whole menu is drawn.
  ASSERT_TRUE(run.WaitForCaller("Leave")) << Screens(run);
  ASSERT_TRUE(run.WaitForSysop("Leave")) << Screens(run);
  for (const VTermScreenReader* screen : {&run.Caller, &run.Sysop}) {
    for (const char* title : {"News of the week", "House rules", "Welcome Art", "Post a bulletin"})
      EXPECT_TRUE(ScreenShows(*screen, title)) << title << "\n" << screen->ScreenText();
    EXPECT_TRUE(ScreenShows(*screen, "Mallory |12 [5mblink")) << "a title is text\n" << screen->ScreenText();
    EXPECT_FALSE(ScreenShows(*screen, "Not a bulletin")) << screen->ScreenText();
  }
  EXPECT_EQ(run.Child().CallerBytes.find("\x1b[5m"), std::string::npos);
  // The sysop's bulletins by name, then the posts; all of it inside the box.
  EXPECT_LT(RowOf(run.Caller, "News of the week"), RowOf(run.Caller, "House rules"));
  EXPECT_LT(RowOf(run.Caller, "Welcome Art"), RowOf(run.Caller, "Mallory"));
  EXPECT_TRUE(ScreenShows(run.Caller, "\u2554")) << "the box's corner\n" << run.Caller.ScreenText();

  // Down twice and up twice, in both forms of the cursor keys: back on the first.
  run.Child().CallerSend(kDown);
  ASSERT_TRUE(run.WaitUntil([&] { return Highlighted(run.Caller, "House rules"); })) << Screens(run);
  run.Child().CallerSend(kDownApp);
  ASSERT_TRUE(run.WaitUntil([&] { return Highlighted(run.Caller, "Welcome Art"); })) << Screens(run);
  run.Child().CallerSend(kUp);
  ASSERT_TRUE(run.WaitUntil([&] { return Highlighted(run.Caller, "House rules"); })) << Screens(run);
  run.Child().CallerSend(kUpApp);
  ASSERT_TRUE(run.WaitUntil([&] { return Highlighted(run.Caller, "News of the week"); })) << Screens(run);
  EXPECT_FALSE(Highlighted(run.Caller, "House rules"));

  // Continue: the next screen; Nonstop: the rest without stopping.
  run.Child().CallerSend("\r");
  ASSERT_TRUE(run.WaitForCaller("More")) << Screens(run);
  EXPECT_TRUE(ScreenShows(run.Caller, "news line 01")) << Screens(run);
  EXPECT_FALSE(ScreenShows(run.Caller, "news line 40")) << Screens(run);
  size_t mark = run.Child().CallerBytes.size();
  run.Child().CallerSend("c");
  ASSERT_TRUE(run.WaitUntil([&] { return Since(run, mark).find("More") != std::string::npos; })) << Screens(run);
  EXPECT_NE(Since(run, mark).find("news line 30"), std::string::npos) << Screens(run);
  EXPECT_EQ(Since(run, mark).find("news line 60"), std::string::npos) << Screens(run);
  mark = run.Child().CallerBytes.size();
  run.Child().CallerSend("n");
  ASSERT_TRUE(run.WaitForCaller("for the list")) << Screens(run);
  EXPECT_TRUE(ScreenShows(run.Caller, "news line 60")) << Screens(run);
  EXPECT_EQ(Since(run, mark).find("More"), std::string::npos) << "Nonstop stops no more";

  // Back in the menu on the same bulletin; Quit at the first pause shows no more of it.
  run.Child().CallerSend("\r");
  ASSERT_TRUE(run.WaitUntil([&] { return Highlighted(run.Caller, "News of the week"); })) << Screens(run);
  run.Child().CallerSend("\r");
  ASSERT_TRUE(run.WaitForCaller("More")) << Screens(run);
  mark = run.Child().CallerBytes.size();
  run.Child().CallerSend("q");
  ASSERT_TRUE(run.WaitForCaller("for the list")) << Screens(run);
  EXPECT_EQ(Since(run, mark).find("news line"), std::string::npos) << Screens(run);

  // The pipe-code bulletin in its colours; then ESC leaves.
  run.Child().CallerSend("\r");
  ASSERT_TRUE(run.WaitForCaller("Leave")) << Screens(run);
  run.Child().CallerSend(kDown);
  ASSERT_TRUE(run.WaitUntil([&] { return Highlighted(run.Caller, "House rules"); })) << Screens(run);
  run.Child().CallerSend("\r");
  ASSERT_TRUE(run.WaitForCaller("Be nice.")) << Screens(run);
  const int y = RowOf(run.Caller, "House rules");
  ASSERT_GT(y, 0) << Screens(run);
  EXPECT_EQ(run.Caller.At(ColumnOf(run.Caller, y, "rules"), y).Fg, 12) << Screens(run);
  ASSERT_TRUE(run.WaitForCaller("for the list")) << Screens(run);
  run.Child().CallerSend("\r");
  ASSERT_TRUE(run.WaitForCaller("Leave")) << Screens(run);
  run.Child().CallerSend("\x1b");
  EXPECT_EQ(run.Wait(), 0) << Screens(run);
  EXPECT_TRUE(ScreenShows(run.Caller, "Back to Portico Test BBS")) << Screens(run);
}

// Starts a post: P in the menu, the title, and the editor's first keys.
void StartPost(DoorRun& run, std::string_view title, std::string_view text) {
  ASSERT_TRUE(run.WaitForCaller("Leave")) << Screens(run);
  run.Child().CallerSend("p");
  ASSERT_TRUE(run.WaitForCaller("Title:")) << Screens(run);
  run.Child().CallerSend(std::string(title) + "\r");
  ASSERT_TRUE(run.WaitForCaller("Your bulletin")) << Screens(run);
  run.Child().CallerSend(text);
}

TEST(Bulletins, APostIsSavedInTheFolderAndListedInTheMenu) {
  BbsDirectory bbs;
  bbs.Dir.Write("bulletins/news.txt", "News\r\n");
  NodeDirectory node;
  node.DoorSys();
  DoorRun run(BulletinsOn(bbs, node, 2));
  // A pipe code in the title and the text: text, never a colour.
  StartPost(run, "Hello |12board", "First line of my post\rsecond |04line");
  ASSERT_TRUE(run.WaitForCaller("second |04line")) << Screens(run);
  run.Child().CallerSend(kCtrlZ);
  ASSERT_TRUE(run.WaitForCaller("is on the board")) << Screens(run);
  EXPECT_EQ(bbs.Posts(), std::vector<std::string>{"post-00001.txt"});
  const std::string post = bbs.Read("post-00001.txt");
  EXPECT_EQ(post.substr(0, 38), "Hello |12board\r\nBy John Quincy Public,") << post;
  EXPECT_NE(post.find("\r\n\r\nFirst line of my post\r\nsecond |04line\r\n"), std::string::npos) << post;
  EXPECT_EQ(post.size(), post.find("second |04line\r\n") + 16) << "nothing after the text";
  EXPECT_FALSE(bbs.HasLeftovers());

  run.Child().CallerSend("\r");
  ASSERT_TRUE(run.WaitForCaller("Leave")) << Screens(run);
  EXPECT_TRUE(ScreenShows(run.Caller, "Hello |12board")) << Screens(run);
  EXPECT_LT(RowOf(run.Caller, "News"), RowOf(run.Caller, "Hello |12board")) << Screens(run);
  // The bar waits on the new post; read back through the menu.
  ASSERT_TRUE(run.WaitUntil([&] { return Highlighted(run.Caller, "Hello |12board"); })) << Screens(run);
  run.Child().CallerSend("\r");
  ASSERT_TRUE(run.WaitForCaller("for the list")) << Screens(run);
  EXPECT_TRUE(ScreenShows(run.Caller, "By John Quincy Public")) << Screens(run);
  EXPECT_TRUE(ScreenShows(run.Caller, "second |04line")) << Screens(run);
  run.Child().CallerSend("\r");
  ASSERT_TRUE(run.WaitForCaller("Leave")) << Screens(run);
  run.Child().CallerSend("q");
  EXPECT_EQ(run.Wait(), 0) << Screens(run);
}

TEST(Bulletins, ACallerWhoseEnterIsCrLfIsNeverSentBackIntoThePost) {
  // A terminal on a raw line that sends CR LF for ENTER (PuTTY's and
  // SyncTERM's CR LF setting, netcat -C): "Press ENTER for the list" takes
  // the CR with DoorHotKey, and the menu, read with DoorReadInput, must not
  // take the LF as a second ENTER that opens the post again.
  BbsDirectory bbs;
  bbs.Dir.Write("bulletins/news.txt", "News\r\n");
  NodeDirectory node;
  node.DoorSys();
  DoorRun run(BulletinsOn(bbs, node, 2));
  ASSERT_TRUE(run.WaitForCaller("Leave")) << Screens(run);
  run.Child().CallerSend("p");
  ASSERT_TRUE(run.WaitForCaller("Title:")) << Screens(run);
  run.Child().CallerSend("Mine\r\n");
  ASSERT_TRUE(run.WaitForCaller("Your bulletin")) << Screens(run);
  run.Child().CallerSend("One line\r\n");
  run.Child().CallerSend(kCtrlZ);
  ASSERT_TRUE(run.WaitForCaller("is on the board")) << Screens(run);
  EXPECT_EQ(bbs.Posts(), std::vector<std::string>{"post-00001.txt"});
  for (int round = 0; round < 3; ++round) {
    const size_t mark = run.Child().CallerBytes.size();
    run.Child().CallerSend("\r\n");
    ASSERT_TRUE(run.WaitUntil([&] { return Since(run, mark).find("Leave") != std::string::npos; })) << Screens(run);
    run.Update(600);  // more than a key's pause: a stray ENTER would have opened the post by now
    EXPECT_EQ(Since(run, mark).find("for the list"), std::string::npos) << "round " << round << "\n" << Screens(run);
    ASSERT_TRUE(Highlighted(run.Caller, "Mine")) << Screens(run);
    // Read it on purpose, then back to the list with CR LF again.
    run.Child().CallerSend("\r\n");
    ASSERT_TRUE(run.WaitForCaller("for the list")) << Screens(run);
    EXPECT_TRUE(ScreenShows(run.Caller, "One line")) << Screens(run);
  }
  run.Child().CallerSend("\r\n");
  ASSERT_TRUE(run.WaitForCaller("Leave")) << Screens(run);
  run.Child().CallerSend("q");
  EXPECT_EQ(run.Wait(), 0) << Screens(run);
  EXPECT_EQ(bbs.Posts(), std::vector<std::string>{"post-00001.txt"});
}

TEST(Bulletins, EscapeInTheTitleOrAnAbortedTextPostsNothing) {
  BbsDirectory bbs;
  NodeDirectory node;
  node.DoorSys();
  DoorRun run(BulletinsOn(bbs, node, 2));
  ASSERT_TRUE(run.WaitForCaller("Leave")) << Screens(run);
  run.Child().CallerSend("p");
  ASSERT_TRUE(run.WaitForCaller("Title:")) << Screens(run);
  run.Child().CallerSend("never\x1b");
  ASSERT_TRUE(run.WaitUntil([&] { return Highlighted(run.Caller, "Post a bulletin"); })) << Screens(run);
  // ESC in the editor asks; A aborts.
  run.Child().CallerSend("p");
  ASSERT_TRUE(run.WaitForCaller("Title:")) << Screens(run);
  run.Child().CallerSend("titled\r");
  ASSERT_TRUE(run.WaitForCaller("Your bulletin")) << Screens(run);
  run.Child().CallerSend("some text\x1b");
  ASSERT_TRUE(run.WaitForCaller("Abort")) << Screens(run);
  run.Child().CallerSend("a");
  ASSERT_TRUE(run.WaitForCaller("Nothing was posted")) << Screens(run);
  run.Child().CallerSend("\r");
  ASSERT_TRUE(run.WaitForCaller("Leave")) << Screens(run);
  run.Child().CallerSend("q");
  EXPECT_EQ(run.Wait(), 0) << Screens(run);
  EXPECT_TRUE(bbs.Posts().empty());
  EXPECT_FALSE(bbs.HasLeftovers());
}

TEST(Bulletins, HangUpInTheEditorLeavesNoPostAndNoTemporaryFile) {
  BbsDirectory bbs;
  bbs.Dir.Write("bulletins/news.txt", "News\r\n");
  const std::vector<std::string> before = bbs.Names();
  NodeDirectory node;
  node.DoorSys();
  DoorRun run(BulletinsOn(bbs, node, 2));
  StartPost(run, "Half a post", "half a li");
  ASSERT_TRUE(run.WaitForCaller("half a li")) << Screens(run);
  const int64_t hungUp = TestNowMs();
  run.Child().CallerClose();
  EXPECT_EQ(run.Wait(), 0) << Screens(run);
  EXPECT_LT(TestNowMs() - hungUp, 5000) << "the hang-up is noticed at once";
  EXPECT_TRUE(ScreenShows(run.Sysop, "User Hung up!")) << run.Sysop.ScreenText();
  EXPECT_EQ(bbs.Names(), before);
}

TEST(Bulletins, AHangUpWhileAPostIsSavedWaitsForItToBeWhole) {
  BbsDirectory bbs;
  const std::string fifo = bbs.Dir / "hold";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  NodeDirectory node;
  node.DoorSys();
  ChildOptions o = BulletinsOn(bbs, node, 2);
  o.Env = {{"BULLETINS_TEST_HOLD_SAVE", fifo}};
  DoorRun run(o);
  StartPost(run, "Saved all the same", std::string("every word of it") + kCtrlZ);
  // The door holds, half written, with the FIFO open for reading.
  int hold = -1;
  ASSERT_TRUE(run.WaitUntil([&] { return (hold = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; }))
      << Screens(run);
  EXPECT_TRUE(bbs.Posts().empty()) << "nothing under a post's name while it is written";
  EXPECT_TRUE(bbs.HasLeftovers());
  run.Child().CallerClose();
  // Nothing shows that the kit has seen the hang-up while the ending is held
  // off: its line watch looks once a second, so a second and a half is sure
  // to include a look. Then the save goes on, and the held ending follows.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  close(hold);
  const int64_t released = TestNowMs();
  EXPECT_EQ(run.Wait(), 0) << Screens(run);
  EXPECT_LT(TestNowMs() - released, 5000) << "the held ending follows the save at once";
  ASSERT_EQ(bbs.Posts(), std::vector<std::string>{"post-00001.txt"});
  const std::string post = bbs.Read("post-00001.txt");
  EXPECT_EQ(post.substr(0, 20), "Saved all the same\r\n") << post;
  EXPECT_EQ(post.substr(post.size() - 18), "every word of it\r\n") << post;
  EXPECT_FALSE(bbs.HasLeftovers());
}

// The threads of a process.
size_t ThreadsOf(pid_t pid) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task"))
    ++n;
  return n;
}

// A node hung holding the board's lock (the test holds it) and an empty
// post-99999.txt another user planted: the caller's post is refused after the
// door's wait, kept, tried again on T, kept for the next post on ENTER, and
// saved as post-00001.txt once the lock is free. The tries share one waiting
// thread.
TEST(Bulletins, APostThatCannotBeSavedIsKeptAndTriedAgain) {
  BbsDirectory bbs;
  bbs.Dir.Write("bulletins/post-99999.txt", "");
  const std::string lockPath = bbs.Board() + "/posts.lock";
  const int held = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0664);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  NodeDirectory node;
  node.DoorSys();
  DoorRun run(BulletinsOn(bbs, node, 2));
  ASSERT_TRUE(run.WaitForCaller("Leave")) << Screens(run);
  const size_t threads = ThreadsOf(run.Child().Pid());
  StartPost(run, "Kept title", "kept text");
  ASSERT_TRUE(run.WaitForCaller("kept text")) << Screens(run);
  run.Child().CallerSend(kCtrlZ);
  ASSERT_TRUE(run.WaitForCaller("tries again", 20000)) << Screens(run);
  EXPECT_TRUE(ScreenShows(run.Caller, "the board is busy on another node")) << Screens(run);
  EXPECT_EQ(ThreadsOf(run.Child().Pid()), threads + 1) << "one thread waits for the lock";
  size_t mark = run.Child().CallerBytes.size();
  run.Child().CallerSend("t");
  ASSERT_TRUE(run.WaitUntil([&] { return Since(run, mark).find("tries again") != std::string::npos; }, 20000))
      << Screens(run);
  EXPECT_EQ(ThreadsOf(run.Child().Pid()), threads + 1) << "the second try waited on the same thread";
  EXPECT_TRUE(bbs.Posts() == std::vector<std::string>{"post-99999.txt"});
  // ENTER: back to the list, the text kept; the next post starts from it.
  run.Child().CallerSend("\r");
  ASSERT_TRUE(run.WaitForCaller("Leave")) << Screens(run);
  run.Child().CallerSend("p");
  ASSERT_TRUE(run.WaitForCaller("Title:")) << Screens(run);
  EXPECT_TRUE(ScreenShows(run.Caller, "Title: Kept title")) << Screens(run);
  run.Child().CallerSend("\r");
  ASSERT_TRUE(run.WaitForCaller("Your bulletin")) << Screens(run);
  EXPECT_TRUE(ScreenShows(run.Caller, "kept text")) << Screens(run);
  ASSERT_EQ(flock(held, LOCK_UN), 0);
  run.Child().CallerSend(kCtrlZ);
  ASSERT_TRUE(run.WaitForCaller("is on the board")) << Screens(run);
  run.Child().CallerSend("\r");
  ASSERT_TRUE(run.WaitForCaller("Leave")) << Screens(run);
  run.Child().CallerSend("q");
  EXPECT_EQ(run.Wait(), 0) << Screens(run);
  close(held);
  EXPECT_EQ(bbs.Posts(), (std::vector<std::string>{"post-00001.txt", "post-99999.txt"}));
  const std::string post = bbs.Read("post-00001.txt");
  EXPECT_EQ(post.substr(0, 12), "Kept title\r\n") << post;
  EXPECT_NE(post.find("\r\n\r\nkept text\r\n"), std::string::npos) << post;
}

TEST(Bulletins, EightNodesPostingAtOnceLoseNothing) {
  constexpr int kNodes = 8;
  BbsDirectory bbs;
  std::vector<std::unique_ptr<NodeDirectory>> nodes;
  std::vector<std::unique_ptr<DoorRun>> runs;
  for (int n = 1; n <= kNodes; ++n) {
    nodes.push_back(std::make_unique<NodeDirectory>());
    nodes.back()->DoorSys("Caller " + std::to_string(n), "60", "GR", std::to_string(n));
    runs.push_back(std::make_unique<DoorRun>(BulletinsOn(bbs, *nodes.back(), n, false)));
  }
  for (int n = 1; n <= kNodes; ++n) {
    StartPost(*runs[n - 1], "Post from node " + std::to_string(n), "text of node " + std::to_string(n));
    ASSERT_TRUE(runs[n - 1]->WaitForCaller("text of node " + std::to_string(n))) << Screens(*runs[n - 1]);
  }
  // Every node has its text typed before any saves: the saves start together.
  for (auto& run : runs) run->Child().CallerSend(kCtrlZ);
  for (auto& run : runs) {
    ASSERT_TRUE(run->WaitForCaller("is on the board", 60000)) << Screens(*run);
    run->Child().CallerSend("\r");
    ASSERT_TRUE(run->WaitForCaller("Leave")) << Screens(*run);
    run->Child().CallerSend("q");
  }
  for (auto& run : runs) EXPECT_EQ(run->Wait(30000), 0) << Screens(*run);

  const std::vector<std::string> posts = bbs.Posts();
  ASSERT_EQ(posts.size(), static_cast<size_t>(kNodes));
  std::set<int> from;
  for (int i = 1; i <= kNodes; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "post-%05d.txt", i);
    EXPECT_EQ(posts[i - 1], name);
    const std::string post = bbs.Read(posts[i - 1]);
    int n = 0;
    ASSERT_EQ(std::sscanf(post.c_str(), "Post from node %d\r\n", &n), 1) << post;
    const std::string text = "\r\n\r\ntext of node " + std::to_string(n) + "\r\n";
    EXPECT_EQ(post.substr(post.size() - text.size()), text) << "the post ends with its node's text, whole\n" << post;
    EXPECT_NE(post.find("By Caller " + std::to_string(n) + ","), std::string::npos) << post;
    from.insert(n);
  }
  EXPECT_EQ(from.size(), static_cast<size_t>(kNodes)) << "one post from every node";
  EXPECT_FALSE(bbs.HasLeftovers());
}

TEST(Bulletins, APlainCallerGetsTheSameDoorLineByLine) {
  BbsDirectory bbs;
  bbs.Dir.Write("bulletins/news.txt", LongBulletin());
  bbs.Dir.Write("bulletins/logo.ans", "\x1b[1;33mLogo art\r\n\x1a" + Sauce("Logo Art"));
  NodeDirectory node;
  node.DoorSys("John Quincy Public", "60", "NG");
  DoorRun run(BulletinsOn(bbs, node, 2));
  ASSERT_TRUE(run.WaitForCaller("Leave")) << Screens(run);
  EXPECT_TRUE(ScreenShows(run.Caller, "News of the week")) << Screens(run);
  EXPECT_FALSE(ScreenShows(run.Caller, "Logo Art")) << "ANSI art is not offered to a plain terminal";

  // The first item by its number; the viewer's pause, then Quit.
  run.Child().CallerSend("1\r");
  ASSERT_TRUE(run.WaitForCaller("More")) << Screens(run);
  run.Child().CallerSend("q");
  ASSERT_TRUE(run.WaitForCaller("for the list")) << Screens(run);
  run.Child().CallerSend("\r");

  // A post, its text typed line by line and saved with /S.
  size_t mark = run.Child().CallerBytes.size();
  ASSERT_TRUE(run.WaitUntil([&] { return Since(run, mark).find("Leave") != std::string::npos; })) << Screens(run);
  run.Child().CallerSend("p\r");
  ASSERT_TRUE(run.WaitUntil([&] { return Since(run, mark).find("Title:") != std::string::npos; })) << Screens(run);
  run.Child().CallerSend("Plain post\r");
  ASSERT_TRUE(run.WaitUntil([&] { return Since(run, mark).find("/S") != std::string::npos; })) << Screens(run);
  run.Child().CallerSend("typed on a teletype\r/S\r");
  ASSERT_TRUE(run.WaitUntil([&] { return Since(run, mark).find("is on the board") != std::string::npos; }))
      << Screens(run);
  run.Child().CallerSend("\r");
  mark = run.Child().CallerBytes.size();
  ASSERT_TRUE(run.WaitUntil([&] { return Since(run, mark).find("Leave") != std::string::npos; })) << Screens(run);
  EXPECT_NE(Since(run, mark).find("Plain post"), std::string::npos) << Since(run, mark);
  run.Child().CallerSend("q\r");
  EXPECT_EQ(run.Wait(), 0) << Screens(run);

  EXPECT_EQ(bbs.Posts(), std::vector<std::string>{"post-00001.txt"});
  const std::string post = bbs.Read("post-00001.txt");
  EXPECT_EQ(post.substr(0, 12), "Plain post\r\n") << post;
  EXPECT_NE(post.find("\r\n\r\ntyped on a teletype\r\n"), std::string::npos) << post;
  EXPECT_EQ(run.Child().CallerBytes.find('\x1b'), std::string::npos) << "no escape sequence reaches a plain terminal";
}

TEST(Bulletins, AUtfEightCallersPostIsStoredInTheBoardsCodePage) {
  BbsDirectory bbs;
  NodeDirectory node;
  node.DoorSys();
  ChildOptions o = BulletinsOn(bbs, node, 2);
  o.Env = {{"PORTICO_CHARSET", "utf-8"}};
  DoorRun run(o);
  // "Café ─" and "naïve ½" as a UTF-8 terminal sends them.
  StartPost(run, "Caf\xc3\xa9 \xe2\x94\x80", "na\xc3\xafve \xc2\xbd");
  run.Child().CallerSend(kCtrlZ);
  ASSERT_TRUE(run.WaitUntil([&] { return run.Child().CallerBytes.find("is on the board") != std::string::npos; }))
      << Screens(run);
  const std::string post = bbs.Read("post-00001.txt");
  EXPECT_EQ(post.substr(0, 8), "Caf\x82 \xc4\r\n") << post;
  EXPECT_NE(post.find("\r\n\r\nna\x8bve \xab\r\n"), std::string::npos) << post;
  // The title comes back to the caller in UTF-8, in the menu too.
  run.Child().CallerSend("\r");
  const size_t saved = run.Child().CallerBytes.find("is on the board");
  ASSERT_TRUE(run.WaitUntil(
      [&] { return run.Child().CallerBytes.find("Caf\xc3\xa9 \xe2\x94\x80", saved) != std::string::npos; }))
      << Screens(run);
  run.Child().CallerSend("q");
  EXPECT_EQ(run.Wait(), 0) << Screens(run);
}

// Rows first..last of a screen as text, with every cell's colours: what a
// form shows, to compare before and after.
std::string RowsWithColours(const VTermScreenReader& screen, int first, int last) {
  std::string out;
  for (int y = first; y <= last; ++y) {
    out += screen.RowText(y) + "|";
    for (int x = 1; x <= 80; ++x) {
      const VTermCellView cell = screen.At(x, y);
      out += static_cast<char>('a' + cell.Fg);
      out += static_cast<char>('a' + cell.Bg);
    }
    out += "\n";
  }
  return out;
}

// DoorStart turns the warnings on: a caller idle in the menu hears, before the
// inactivity limit (a minute here, the shortest bulletins.cfg gives) ends the
// session, that it is coming; a key then keeps the door going. The warning is
// shown over the bottom row, so the menu's box and bar stay as they were on
// both screens, and the key gives the bottom row back.
TEST(Bulletins, ACallerIdleInTheMenuIsWarnedBeforeTheInactivityLimit) {
  BbsDirectory bbs;
  bbs.Dir.Write("bulletins.cfg", "Portico Test BBS\r\nSysop Name\r\ndoor.sys\r\n1\r\n");
  bbs.Dir.Write("bulletins/news.txt", "News\r\n");
  NodeDirectory node;
  node.DoorSys();
  DoorRun run(BulletinsOn(bbs, node, 2));
  ASSERT_TRUE(run.WaitForCaller("Leave")) << Screens(run);
  const int64_t idle = TestNowMs();
  // Both screens drawn whole before they are kept: the sysop's may come a
  // moment after the caller's.
  ASSERT_TRUE(run.WaitUntil([&] {
    if (!Highlighted(run.Caller, "News") || !Highlighted(run.Sysop, "News")) return false;
    for (int y = 1; y <= 24; ++y)
      if (run.Caller.RowText(y) != run.Sysop.RowText(y)) return false;
    return true;
  })) << Screens(run);
  const std::string callerMenu = RowsWithColours(run.Caller, 1, 24);
  const std::string sysopMenu = RowsWithColours(run.Sysop, 1, 24);
  ASSERT_TRUE(run.WaitForCaller("Are you still there?", 45000)) << Screens(run);
  EXPECT_GE(TestNowMs() - idle, 25000) << "not long before the ending: halfway through a one-minute limit";
  ASSERT_TRUE(run.WaitForSysop("Are you still there?")) << Screens(run);
  EXPECT_EQ(RowOf(run.Caller, "Are you still there?"), 24) << Screens(run);
  EXPECT_NE(run.Sysop.RowText(24).find("Are you still there?"), std::string::npos) << Screens(run);
  EXPECT_EQ(RowsWithColours(run.Caller, 1, 23), callerMenu.substr(0, callerMenu.rfind('\n', callerMenu.size() - 2) + 1))
      << Screens(run);
  EXPECT_EQ(RowsWithColours(run.Sysop, 1, 23), sysopMenu.substr(0, sysopMenu.rfind('\n', sysopMenu.size() - 2) + 1))
      << Screens(run);
  EXPECT_EQ(run.Caller.CursorY(), RowOf(run.Caller, "News")) << "the cursor stays on the bar";
  // Down and back up: the bar where it was, and every cell as before.
  run.Child().CallerSend(kDown);
  ASSERT_TRUE(run.WaitUntil([&] { return Highlighted(run.Caller, "Post a bulletin"); })) << Screens(run);
  run.Child().CallerSend(kUp);
  ASSERT_TRUE(run.WaitUntil([&] {
    return RowsWithColours(run.Caller, 1, 24) == callerMenu && RowsWithColours(run.Sysop, 1, 24) == sysopMenu;
  })) << Screens(run);
  run.Child().CallerSend("q");
  EXPECT_EQ(run.Wait(), 0) << Screens(run);
}

}  // namespace
