// Shared files on their own: what a save refuses and leaves as it was (links
// planted at the file, its lock and its temporary names, a FIFO or a folder
// for the file, a file past its bound, a full disk), a lock held past the
// wait, bounded reads, numbered files that take the first free number and
// never replace a name, and eight processes saving at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <portico/door/setup/sharedfile.h>
#include "support/scratch_dir.h"

using namespace portico;

namespace {

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A regular file's bytes; nothing for anything else (a FIFO would wait).
std::string RegularBytes(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? FileBytes(path) : "";
}

bool IsLink(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename());
  return names;
}

// A change that adds a line, and notes that it ran.
SharedFileChange AddLine(const std::string& line, bool* ran = nullptr) {
  return [line, ran](Text& bytes, Text&) {
    if (ran != nullptr) *ran = true;
    bytes += line + "\n";
    return true;
  };
}

// A scene: a folder with scores.dat and, elsewhere, a file no save may touch.
struct Scene {
  ScratchDir Dir;
  ScratchDir Elsewhere;
  std::string Folder = Dir.MakeDir("node");
  std::string File = Folder + "/scores.dat";
  std::string Precious = Elsewhere.Write("precious", "the sysop's own file\n");
};

TEST(SharedFile, AnUpdateReadsChangesAndReplacesTheFileKeepingItsPermissions) {
  Scene s;
  bool ran = false;
  SharedFileResult r = DoorUpdateSharedFile(s.File, AddLine("first", &ran));
  ASSERT_EQ(r.Status, SharedFileStatus::Done) << r.Message;
  EXPECT_TRUE(ran);
  EXPECT_EQ(r.Message, "");
  EXPECT_EQ(FileBytes(s.File), "first\n");
  ASSERT_EQ(chmod(s.File.c_str(), 0640), 0);
  r = DoorUpdateSharedFile(s.File, AddLine("second"));
  ASSERT_EQ(r.Status, SharedFileStatus::Done) << r.Message;
  EXPECT_EQ(FileBytes(s.File), "first\nsecond\n");
  struct stat st {};
  ASSERT_EQ(stat(s.File.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Names(s.Folder), (std::set<std::string>{"scores.dat", "scores.dat.lock"}));
  r = DoorReadSharedFile(s.File);
  EXPECT_EQ(r.Status, SharedFileStatus::Done);
  EXPECT_EQ(r.Bytes, "first\nsecond\n");
}

struct RefusedCase {
  const char* Name;
  std::function<void(Scene&)> Plant;
  SharedFileStatus Status;
  const char* Message;
  SharedFileOptions Options = {};
  SharedFileChange Change = nullptr;  // AddLine("never") when null
};

// What a save refuses: the file, the folder and the file elsewhere are as
// they were, and no temporary file is left.
TEST(SharedFile, WhatAnUpdateRefusesItRefusesWithAMessageAndChangesNothing) {
  const RefusedCase cases[] = {
      {"a link at the file's name, to a file elsewhere",
       [](Scene& s) { ASSERT_EQ(symlink(s.Precious.c_str(), s.File.c_str()), 0); }, SharedFileStatus::Failed,
       "scores.dat is a link"},
      {"a link at the lock's name, to a file elsewhere",
       [](Scene& s) {
         s.Dir.Write("node/scores.dat", "kept\n");
         ASSERT_EQ(symlink(s.Precious.c_str(), (s.File + ".lock").c_str()), 0);
       },
       SharedFileStatus::Failed, "scores.dat.lock is a link"},
      {"a dangling link at the lock's name",
       [](Scene& s) {
         ASSERT_EQ(symlink((s.Elsewhere / "made-by-the-door").c_str(), (s.File + ".lock").c_str()), 0);
       },
       SharedFileStatus::Failed, "scores.dat.lock is a link"},
      {"a FIFO for the file", [](Scene& s) { ASSERT_EQ(mkfifo(s.File.c_str(), 0644), 0); },
       SharedFileStatus::Failed, "scores.dat is not a regular file"},
      {"a folder for the file", [](Scene& s) { s.Dir.MakeDir("node/scores.dat"); }, SharedFileStatus::Failed,
       "scores.dat is not a regular file"},
      {"a folder for the lock", [](Scene& s) { s.Dir.MakeDir("node/scores.dat.lock"); }, SharedFileStatus::Failed,
       "cannot open"},
      {"a file past the bound", [](Scene& s) { s.Dir.Write("node/scores.dat", std::string(17, 'x')); },
       SharedFileStatus::TooLarge, "is 17 bytes, more than the 16 bytes", {.MaxBytes = 16}},
      {"the door's change says no", [](Scene& s) { s.Dir.Write("node/scores.dat", "kept\n"); },
       SharedFileStatus::Declined, "the list is full", {},
       [](Text& bytes, Text& message) {
         bytes = "half-made";
         message = "the list is full";
         return false;
       }},
      {"no folder", [](Scene& s) { std::filesystem::remove(s.Folder); }, SharedFileStatus::Failed,
       "cannot open the folder of"},
  };
  for (const RefusedCase& c : cases) {
    Scene s;
    c.Plant(s);
    const bool hadFolder = std::filesystem::is_directory(s.Folder);
    const std::set<std::string> before = hadFolder ? Names(s.Folder) : std::set<std::string>{};
    const std::string fileBefore = RegularBytes(s.File);
    bool ran = false;
    const SharedFileResult r = DoorUpdateSharedFile(s.File, c.Change ? c.Change : AddLine("never", &ran), c.Options);
    EXPECT_EQ(r.Status, c.Status) << c.Name << ": " << r.Message;
    EXPECT_NE(r.Message.find(c.Message), std::string::npos) << c.Name << ": " << r.Message;
    EXPECT_FALSE(ran) << c.Name << ": the change runs only on a file that can be saved";
    EXPECT_EQ(FileBytes(s.Precious), "the sysop's own file\n") << c.Name;
    EXPECT_FALSE(Exists(s.Elsewhere / "made-by-the-door")) << c.Name;
    if (!hadFolder) continue;
    std::set<std::string> after = Names(s.Folder);
    if (!before.count("scores.dat.lock")) after.erase("scores.dat.lock");  // made once and kept
    EXPECT_EQ(after, before) << c.Name;
    EXPECT_EQ(RegularBytes(s.File), fileBefore) << c.Name;
  }
}

// Temporary files a node killed mid-save left, and links planted under their
// names: removed as names at the next save, nothing they point to touched.
TEST(SharedFile, LinksAndLeftoversAtTheTemporaryNamesAreRemovedNeverFollowed) {
  Scene s;
  s.Dir.Write("node/scores.dat", "kept\n");
  s.Dir.Write("node/scores.dat.new.123.deadbeef", "half a list");
  ASSERT_EQ(symlink(s.Precious.c_str(), (s.File + ".new.1").c_str()), 0);
  ASSERT_EQ(symlink((s.Elsewhere / "made-by-the-door").c_str(), (s.File + ".new." + std::to_string(getpid())).c_str()),
            0);
  const SharedFileResult r = DoorUpdateSharedFile(s.File, AddLine("added"));
  ASSERT_EQ(r.Status, SharedFileStatus::Done) << r.Message;
  EXPECT_EQ(FileBytes(s.File), "kept\nadded\n");
  EXPECT_FALSE(IsLink(s.File));
  EXPECT_EQ(Names(s.Folder), (std::set<std::string>{"scores.dat", "scores.dat.lock"}));
  EXPECT_EQ(FileBytes(s.Precious), "the sysop's own file\n");
  EXPECT_FALSE(Exists(s.Elsewhere / "made-by-the-door"));
}

// A full disk, as a limit on the size of the files the process writes
// (RLIMIT_FSIZE, SIGXFSZ ignored so a write past it fails instead of ending
// the process): the file is as it was and the half-written temporary file gone.
TEST(SharedFile, AWriteThatFailsLeavesTheFileAsItWas) {
  Scene s;
  s.Dir.Write("node/scores.dat", "kept\n");
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct sigaction ignore {}, previous{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous), 0);
  rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const SharedFileResult r = DoorUpdateSharedFile(s.File, AddLine(std::string(64 << 10, 'x')));
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &previous, nullptr);
  EXPECT_EQ(r.Status, SharedFileStatus::Failed);
  EXPECT_NE(r.Message.find("cannot write " + s.Folder + "/scores.dat.new."), std::string::npos) << r.Message;
  EXPECT_NE(r.Message.find("File too large"), std::string::npos) << r.Message;
  EXPECT_EQ(FileBytes(s.File), "kept\n");
  EXPECT_EQ(Names(s.Folder), (std::set<std::string>{"scores.dat", "scores.dat.lock"}));
}

bool LockIsFree(const std::string& lockPath) {
  const int fd = open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return free;
}

// Another node holds the lock (the test, on a descriptor of its own) past the
// wait: the save says so and changes nothing; once the lock is let go, the
// node that gave up does not take it (its waiting thread lets it go at once),
// and the next save goes through.
TEST(SharedFile, ALockHeldPastTheWaitIsBusyAndTheNodeThatGaveUpNeverHoldsIt) {
  Scene s;
  s.Dir.Write("node/scores.dat", "kept\n");
  const std::string lockPath = s.File + ".lock";
  const int held = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0664);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  bool ran = false;
  const auto start = std::chrono::steady_clock::now();
  const SharedFileResult r = DoorUpdateSharedFile(s.File, AddLine("never", &ran), {.LockWaitMs = 300});
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300)) << "it waited first";
  EXPECT_EQ(r.Status, SharedFileStatus::Busy);
  EXPECT_NE(r.Message.find("scores.dat.lock is held by another node for longer than 0.3 s"), std::string::npos)
      << r.Message;
  EXPECT_FALSE(ran);
  EXPECT_EQ(FileBytes(s.File), "kept\n");
  ASSERT_EQ(flock(held, LOCK_UN), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!LockIsFree(lockPath) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(LockIsFree(lockPath)) << "the node that gave up holds nothing";
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0) << "another node takes it at once";
  ASSERT_EQ(flock(held, LOCK_UN), 0);
  close(held);
  const SharedFileResult next = DoorUpdateSharedFile(s.File, AddLine("later"), {.LockWaitMs = 300});
  EXPECT_EQ(next.Status, SharedFileStatus::Done) << next.Message;
  EXPECT_EQ(FileBytes(s.File), "kept\nlater\n");
}

TEST(SharedFile, ReadsAreBoundedAndTakeOnlyARegularFile) {
  Scene s;
  s.Dir.Write("node/list.txt", "one\ntwo\nthree\nfour\n");  // 19 bytes
  s.Dir.Write("node/exact.txt", "0123456789");
  ASSERT_EQ(mkfifo((s.Folder + "/fifo").c_str(), 0644), 0);
  ASSERT_EQ(symlink(s.Precious.c_str(), (s.Folder + "/link").c_str()), 0);
  // Sparse: a gigabyte to the reader, next to nothing on the disk.
  const int fd = open((s.Folder + "/huge").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, "\nend one\nend two\n", 17, off_t{1} << 30), 17);
  close(fd);
  const struct {
    const char* Name;
    SharedFileOptions Options;
    SharedFileStatus Status;
    const char* Bytes;
    const char* Message;
  } cases[] = {
      {"list.txt", {.MaxBytes = 19}, SharedFileStatus::Done, "one\ntwo\nthree\nfour\n", ""},
      {"list.txt", {.MaxBytes = 18}, SharedFileStatus::TooLarge, "", "is 19 bytes, more than the 18 bytes"},
      {"list.txt", {.MaxBytes = 12, .FromEnd = true}, SharedFileStatus::Done, "three\nfour\n", ""},
      {"list.txt", {.MaxBytes = 11, .FromEnd = true}, SharedFileStatus::Done, "four\n", ""},
      {"exact.txt", {.MaxBytes = 10}, SharedFileStatus::Done, "0123456789", ""},
      {"huge", {.MaxBytes = 16, .FromEnd = true}, SharedFileStatus::Done, "end two\n", ""},
      {"huge", {}, SharedFileStatus::TooLarge, "", "more than the 1048576 bytes"},
      {"missing", {}, SharedFileStatus::Missing, "", "is not there yet"},
      {"no-folder/list.txt", {}, SharedFileStatus::Missing, "", "is not there yet"},
      {"fifo", {}, SharedFileStatus::Failed, "", "fifo is not a regular file"},
      {".", {}, SharedFileStatus::Failed, "", "is not a regular file"},
      {"link", {}, SharedFileStatus::Failed, "", "link is a link"},
  };
  for (const auto& c : cases) {
    const SharedFileResult r = DoorReadSharedFile(s.Folder + "/" + c.Name, c.Options);
    EXPECT_EQ(r.Status, c.Status) << c.Name << " " << c.Options.MaxBytes << ": " << r.Message;
    EXPECT_EQ(r.Bytes, c.Bytes) << c.Name << " " << c.Options.MaxBytes;
    EXPECT_NE(r.Message.find(c.Message), std::string::npos) << c.Name << ": " << r.Message;
  }
}

const NumberedFileNames kPosts{"post-", ".txt", 5};

NumberedFileContents PostOf(const std::string& text, size_t* filesThere = nullptr) {
  return [text, filesThere](size_t there, Text& bytes, Text&) {
    if (filesThere != nullptr) *filesThere = there;
    bytes = text;
    return true;
  };
}

// The first free number, whatever holds the others (a file, a link, a name
// planted at the top of the range), and a name taken while the new file is
// written (by a program that takes no lock) is stepped over, never replaced.
TEST(SharedFile, ANumberedFileTakesTheFirstFreeNumberAndReplacesNothing) {
  Scene s;
  const std::string board = s.Dir / "board";  // made by the first post
  size_t there = 99;
  SharedFileResult r = DoorAddNumberedFile(board, kPosts, PostOf("first\n", &there));
  ASSERT_EQ(r.Status, SharedFileStatus::Done) << r.Message;
  EXPECT_EQ(r.FileName, "post-00001.txt");
  EXPECT_EQ(there, 0u);
  s.Dir.Write("board/post-00003.txt", "by hand\n");
  s.Dir.Write("board/post-99999.txt", "");
  ASSERT_EQ(symlink((s.Elsewhere / "made-by-the-door").c_str(), (board + "/post-00004.txt").c_str()), 0);
  s.Dir.Write("board/post-1.txt", "not a numbered name\n");

  r = DoorAddNumberedFile(board, kPosts, PostOf("second\n", &there));
  ASSERT_EQ(r.Status, SharedFileStatus::Done) << r.Message;
  EXPECT_EQ(r.FileName, "post-00002.txt");
  EXPECT_EQ(there, 4u) << "post-00001, -00003, -00004 and -99999";

  // While this post is written, another program puts a file under the next
  // free number.
  r = DoorAddNumberedFile(board, kPosts, [&](size_t, Text& bytes, Text&) {
    s.Dir.Write("board/post-00005.txt", "taken meanwhile\n");
    bytes = "third\n";
    return true;
  });
  ASSERT_EQ(r.Status, SharedFileStatus::Done) << r.Message;
  EXPECT_EQ(r.FileName, "post-00006.txt");

  EXPECT_EQ(FileBytes(board + "/post-00001.txt"), "first\n");
  EXPECT_EQ(FileBytes(board + "/post-00002.txt"), "second\n");
  EXPECT_EQ(FileBytes(board + "/post-00003.txt"), "by hand\n");
  EXPECT_TRUE(IsLink(board + "/post-00004.txt"));
  EXPECT_FALSE(Exists(s.Elsewhere / "made-by-the-door"));
  EXPECT_EQ(FileBytes(board + "/post-00005.txt"), "taken meanwhile\n");
  EXPECT_EQ(FileBytes(board + "/post-00006.txt"), "third\n");
  EXPECT_EQ(Names(board), (std::set<std::string>{"post-00001.txt", "post-00002.txt", "post-00003.txt",
                                                  "post-00004.txt", "post-00005.txt", "post-00006.txt",
                                                  "post-99999.txt", "post-1.txt", "post-lock"}));
}

TEST(SharedFile, ANumberedFileRefusedAddsNothing) {
  Scene s;
  const std::string board = s.Dir.MakeDir("board");
  s.Dir.Write("board/n-1.txt", "one\n");
  const struct {
    const char* Name;
    NumberedFileNames Names;
    NumberedFileContents Contents;
    SharedFileStatus Status;
    const char* Message;
  } cases[] = {
      {"the door says the board is full", {"n-", ".txt", 1},
       [](size_t there, Text&, Text& message) {
         message = "the board is full (" + std::to_string(there) + " posts)";
         return false;
       },
       SharedFileStatus::Declined, "the board is full (1 posts)"},
      {"no digits", {"n-", ".txt", 0}, PostOf("x"), SharedFileStatus::Failed, "1 to 9 digits"},
      {"ten digits", {"n-", ".txt", 10}, PostOf("x"), SharedFileStatus::Failed, "1 to 9 digits"},
      {"a folder in the prefix", {"../n-", ".txt", 3}, PostOf("x"), SharedFileStatus::Failed, "no \"/\""},
  };
  for (const auto& c : cases) {
    std::set<std::string> before = Names(board);
    before.erase("n-lock");  // made once and kept
    const SharedFileResult r = DoorAddNumberedFile(board, c.Names, c.Contents);
    EXPECT_EQ(r.Status, c.Status) << c.Name << ": " << r.Message;
    EXPECT_NE(r.Message.find(c.Message), std::string::npos) << c.Name << ": " << r.Message;
    EXPECT_EQ(r.FileName, "") << c.Name;
    std::set<std::string> after = Names(board);
    after.erase("n-lock");
    EXPECT_EQ(after, before) << c.Name;
  }
  // Nine files, 1 to 9, fill one digit's numbers.
  for (char n = '2'; n <= '9'; ++n) s.Dir.Write(std::string("board/n-") + n + ".txt", "");
  const SharedFileResult full = DoorAddNumberedFile(board, {"n-", ".txt", 1}, PostOf("x"));
  EXPECT_EQ(full.Status, SharedFileStatus::Failed);
  EXPECT_NE(full.Message.find("no free number"), std::string::npos) << full.Message;
}

// Eight processes, as eight nodes: every update of the one file is kept, and
// every numbered file gets a number of its own.
TEST(SharedFile, EightProcessesAtOnceLoseNothing) {
  constexpr int kNodes = 8;
  constexpr int kEach = 25;
  Scene s;
  const std::string board = s.Dir / "board";
  std::vector<pid_t> nodes;
  for (int n = 0; n < kNodes; ++n) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int failures = 0;
      for (int i = 0; i < kEach; ++i) {
        const std::string line = "node " + std::to_string(n) + " line " + std::to_string(i);
        if (DoorUpdateSharedFile(s.File, AddLine(line)).Status != SharedFileStatus::Done) ++failures;
        if (DoorAddNumberedFile(board, kPosts, PostOf(line + "\n")).Status != SharedFileStatus::Done) ++failures;
      }
      _exit(failures == 0 ? 0 : 1);
    }
    nodes.push_back(pid);
  }
  for (const pid_t pid : nodes) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a node's save failed: " << status;
  }
  std::map<std::string, int> seen;
  std::istringstream in(FileBytes(s.File));
  for (std::string line; std::getline(in, line);) ++seen[line];
  EXPECT_EQ(seen.size(), static_cast<size_t>(kNodes * kEach));
  for (int n = 0; n < kNodes; ++n)
    for (int i = 0; i < kEach; ++i)
      EXPECT_EQ(seen["node " + std::to_string(n) + " line " + std::to_string(i)], 1) << n << " " << i;
  std::set<std::string> posts;
  for (int number = 1; number <= kNodes * kEach; ++number) {
    char name[32];
    std::snprintf(name, sizeof name, "post-%05d.txt", number);
    posts.insert(FileBytes(board + "/" + name));
  }
  EXPECT_EQ(posts.size(), static_cast<size_t>(kNodes * kEach)) << "numbers 1 to 200, each a post of its own";
  EXPECT_EQ(Names(board).size(), static_cast<size_t>(kNodes * kEach) + 1) << "the posts and the lock, nothing left";
}

}  // namespace
