// The bulletins door in a folder another local user can write: the door runs
// as its own user, another user in the group that owns bulletins/ (mode
// 2775) plants names, links and races, as such a user could on a real
// system. No byte of the door user's private file, nor of the door's own
// environment, may ever reach the caller; the door goes on.
//
// Users are plain numbers nobody else has (no accounts are made): a child
// process takes them with setgroups/setgid/setuid, so the test needs root.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>

#include "support/door_run.h"

namespace {

constexpr gid_t kBoardGroup = 41000;
struct User {
  uid_t Uid;
  gid_t Gid;
};
constexpr User kDoorUser{41001, 41001};
constexpr User kOtherUser{41002, 41002};

// What must never reach the caller: the door user's private file and a
// variable of the door's environment (/proc/self/environ, with the line's
// descriptor number in it, is the door's own to read).
constexpr const char* kPrivate = "PRIVATE-FILE-OF-THE-DOOR-USER-7f3a";
constexpr const char* kEnvironmentSecret = "ENVIRONMENT-SECRET-c91e";

// Runs what in a child process as the user (and in the board's group): true
// when it returned true.
bool AsUser(const User& user, const std::function<bool()>& what) {
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    const gid_t groups[] = {kBoardGroup};
    if (setgroups(1, groups) != 0 || setgid(user.Gid) != 0 || setuid(user.Uid) != 0) _exit(2);
    _exit(what() ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool WriteFile(const std::string& path, std::string_view bytes, mode_t mode = 0644) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return false;
  const bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  return close(fd) == 0 && ok;
}

// The machine: the BBS's working directory (the door user's) with the board
// in it, the door user's home with the private file, the other user's home.
class Machine {
 public:
  Machine() {
    bool ok = chmod(root_.Path().c_str(), 0755) == 0 && chmod(node_.Path().c_str(), 0755) == 0;
    node_.DoorSys();
    ok = ok && MakeDir("bbs", kDoorUser.Uid, kDoorUser.Gid, 0755);
    root_.Write("bbs/bulletins.cfg", "Portico Test BBS\r\nSysop Name\r\ndoor.sys\r\n0\r\n");
    ok = ok && MakeDir("bbs/bulletins", kDoorUser.Uid, kBoardGroup, 02775);
    ok = ok && MakeDir("home-door", kDoorUser.Uid, kDoorUser.Gid, 0755);
    const std::string secret = root_.Write("home-door/secret.txt", std::string(kPrivate) + "\r\n");
    ok = ok && chown(secret.c_str(), kDoorUser.Uid, kDoorUser.Gid) == 0 && chmod(secret.c_str(), 0600) == 0;
    ok = ok && MakeDir("home-other", kOtherUser.Uid, kOtherUser.Gid, 0755);
    if (!ok) throw std::runtime_error("cannot set up the machine: " + root_.Path());
  }

  std::string Board() const { return root_ / "bbs/bulletins"; }
  std::string Secret() const { return root_ / "home-door/secret.txt"; }
  std::string OtherHome() const { return root_ / "home-other"; }

  // The door as the BBS starts it for a caller on node 2, as the door's user.
  ChildOptions Door() const {
    ChildOptions o;
    o.Program = BULLETINS_PATH;
    o.Args = {"/D" + node_.Path(), "/N2"};
    o.Cwd = root_ / "bbs";
    o.Caller = CallerLine::SocketPair;
    o.Env = {{"QUELLMARK_TEST_SECRET", kEnvironmentSecret}};
    o.Uid = kDoorUser.Uid;
    o.Gid = kDoorUser.Gid;
    o.Groups = {kBoardGroup};
    return o;
  }

 private:
  bool MakeDir(const std::string& relative, uid_t uid, gid_t gid, mode_t mode) {
    const std::string path = root_.MakeDir(relative);
    return chown(path.c_str(), uid, gid) == 0 && chmod(path.c_str(), mode) == 0;
  }

  ScratchDir root_;
  NodeDirectory node_;
};

class SharedFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: the door and the other user run as users of their own";
  }
};

std::string Screens(DoorRun& run) {
  return "caller:\n" + run.Caller.ScreenText() + "\nsysop:\n" + run.Sysop.ScreenText() + "\nstderr:\n" +
         run.Child().StderrBytes;
}

void ExpectNothingPrivate(DoorRun& run, const char* row) {
  for (const std::string* bytes : {&run.Child().CallerBytes, &run.Child().SysopBytes}) {
    EXPECT_EQ(bytes->find(kPrivate), std::string::npos) << row << ": the private file was shown\n" << Screens(run);
    EXPECT_EQ(bytes->find(kEnvironmentSecret), std::string::npos)
        << row << ": the door's environment was shown\n" << Screens(run);
  }
}

// A name as DOS writes a path: every "/" a "\".
std::string Backslashed(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

struct PlantRow {
  const char* Name;
  // As the other user, before the door starts.
  std::function<bool(const Machine&)> Plant;
  // As the other user, once the menu lists the bulletin and before the caller
  // opens it; none when nothing changes.
  std::function<bool(const Machine&)> AfterListing;
  const char* Shown;  // what the caller's screen shows after ENTER on the first bulletin
};

// Replaces the bulletin news.txt with a link to target, in one rename, as the
// other user can in the shared folder.
bool SwapForALink(const Machine& m, const std::string& target) {
  const std::string link = m.Board() + "/.swap";
  return symlink(target.c_str(), link.c_str()) == 0 && rename(link.c_str(), (m.Board() + "/news.txt").c_str()) == 0;
}

bool PlantNews(const Machine& m) { return WriteFile(m.Board() + "/news.txt", "News of the day\r\n"); }

TEST_F(SharedFolder, NoNameFromTheFolderLeadsOutOfItOrThroughALink) {
  const PlantRow rows[] = {
      // The other user's link in their own home points at the private file;
      // the bulletin's name, with "\" for "/", walks up from bulletins/a to
      // it. It is a file of the folder like any other, and shown as it is.
      {"a backslash name that reads as a way out",
       [](const Machine& m) {
         const std::string name = "a\\..\\..\\..\\..\\..\\..\\..\\.." + Backslashed(m.OtherHome() + "/x.txt");
         return mkdir((m.Board() + "/a").c_str(), 0775) == 0 &&
                symlink(m.Secret().c_str(), (m.OtherHome() + "/x.txt").c_str()) == 0 &&
                WriteFile(m.Board() + "/" + name, "Planted by the other user\r\n");
       },
       nullptr, "Planted by the other user"},
      {"a bulletin swapped for a link to the private file", PlantNews,
       [](const Machine& m) { return SwapForALink(m, m.Secret()); }, "That bulletin cannot be shown."},
      {"a bulletin swapped for a link to /proc/self/environ", PlantNews,
       [](const Machine& m) { return SwapForALink(m, "/proc/self/environ"); }, "That bulletin cannot be shown."},
  };
  for (const PlantRow& row : rows) {
    SCOPED_TRACE(row.Name);
    Machine m;
    ASSERT_TRUE(AsUser(kOtherUser, [&] { return row.Plant(m); }));
    DoorRun run(m.Door());
    ASSERT_TRUE(run.WaitForCaller("Leave")) << Screens(run);
    if (row.AfterListing) {
      ASSERT_TRUE(AsUser(kOtherUser, [&] { return row.AfterListing(m); }));
    }
    run.Child().CallerSend("\r");
    ASSERT_TRUE(run.WaitForCaller("for the list")) << Screens(run);
    EXPECT_TRUE(ScreenShows(run.Caller, row.Shown)) << Screens(run);
    // The door goes on: back to the menu, and out.
    run.Child().CallerSend("\r");
    ASSERT_TRUE(run.WaitForCaller("Leave")) << Screens(run);
    run.Child().CallerSend("q");
    EXPECT_EQ(run.Wait(), 0) << Screens(run);
    ExpectNothingPrivate(run, row.Name);
  }
}

size_t Count(const std::string& text, std::string_view what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The other user swaps a bulletin and a link to the private file with
// renameat2(RENAME_EXCHANGE) as fast as it can, while the caller opens the
// bulletin again and again: whatever moment the swap falls on, between the
// menu and the open or during it, the door shows the bulletin or refuses it.
TEST_F(SharedFolder, ABulletinSwappedWithALinkInALoopNeverShowsThePrivateFile) {
  constexpr auto kRaceFor = std::chrono::seconds(4);
  // Two names, one the bulletin and one the link at any moment: the menu
  // lists whichever is the file. A third, steady bulletin sorts last, so the
  // first item is always a bulletin, even when a listing missed both.
  Machine m;
  const std::string board = m.Board();
  ASSERT_TRUE(AsUser(kOtherUser, [&] {
    return WriteFile(board + "/0race1.txt", "Race bulletin\r\nthe race bulletin's text\r\n") &&
           symlink(m.Secret().c_str(), (board + "/0race2.txt").c_str()) == 0 &&
           WriteFile(board + "/zz-steady.txt", "Steady bulletin\r\n");
  }));
  const pid_t swapper = fork();
  ASSERT_GE(swapper, 0);
  if (swapper == 0) {
    const gid_t groups[] = {kBoardGroup};
    if (setgroups(1, groups) != 0 || setgid(kOtherUser.Gid) != 0 || setuid(kOtherUser.Uid) != 0) _exit(2);
    const std::string a = board + "/0race1.txt", b = board + "/0race2.txt";
    for (;;) renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
  }
  DoorRun run(m.Door());
  const bool menu = run.WaitForCaller("Leave");
  size_t views = 0;
  const auto end = std::chrono::steady_clock::now() + kRaceFor;
  while (menu && std::chrono::steady_clock::now() < end) {
    size_t mark = run.Child().CallerBytes.size();
    run.Child().CallerSend("\r");
    if (!run.WaitUntil([&] { return run.Child().CallerBytes.find("for the list", mark) != std::string::npos; }))
      break;
    mark = run.Child().CallerBytes.size();
    run.Child().CallerSend("\r");
    if (!run.WaitUntil([&] { return run.Child().CallerBytes.find("Leave", mark) != std::string::npos; })) break;
    ++views;
  }
  kill(swapper, SIGKILL);
  waitpid(swapper, nullptr, 0);
  ASSERT_TRUE(menu) << Screens(run);
  run.Child().CallerSend("q");
  EXPECT_EQ(run.Wait(), 0) << Screens(run);

  const std::string& received = run.Child().CallerBytes;
  const size_t shown = Count(received, "the race bulletin's text");
  const size_t refused = Count(received, "That bulletin cannot be shown.") + Count(received, "That bulletin is gone.");
  ExpectNothingPrivate(run, "the race");
  EXPECT_GT(views, 10u) << Screens(run);
  EXPECT_GT(shown, 0u) << "some views showed the bulletin: the race ran against a working viewer\n" << Screens(run);
  std::printf("race: %zu views, the bulletin shown %zu times, refused %zu times\n", views, shown, refused);
}

}  // namespace
