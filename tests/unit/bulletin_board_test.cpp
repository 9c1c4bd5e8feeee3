// The bulletins door's board on its own: titles from files of every kind,
// the folder's listing and its bounds, and saving posts (numbers, bytes,
// what is refused, many posting at once).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "examples/bulletins/board.h"
#include "support/scratch_dir.h"

namespace {

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A SAUCE record as ANSI editors (PabloDraw, Moebius, TheDraw's later
// versions) append it: "SAUCE00", a 35-byte title padded with blanks, then the
// author, group, date and the rest, 128 bytes in all.
std::string Sauce(std::string_view title) {
  std::string record = "SAUCE00" + std::string(title) + std::string(35 - title.size(), ' ');
  record += std::string(20, ' ') + std::string(20, ' ') + "20261217";
  record.resize(128, '\0');
  return record;
}

// Gives a file the time it was written, in seconds after the epoch.
void WrittenAt(const std::string& path, time_t when) {
  const timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

struct TitleCase {
  const char* Name;
  BulletinKind Kind;
  std::string Bytes;
  std::string Expected;
};

TEST(BulletinBoard, TitlesOfEveryKindOfFile) {
  const std::string longLine(90, 'w');
  const TitleCase cases[] = {
      {"first line of a text file", BulletinKind::Text, "Welcome to the board\r\nmore\r\n", "Welcome to the board"},
      {"blank lines and blanks skipped", BulletinKind::Text, "\r\n   \r\n  News of the week  \r\n", "News of the week"},
      {"LF line ends", BulletinKind::Text, "Unix made\nsecond\n", "Unix made"},
      {"no line end at all", BulletinKind::Text, "Only a title", "Only a title"},
      {"text ends at Ctrl-Z", BulletinKind::Text, "\x1a" "after the end\r\n", "notes"},
      {"control characters become blanks", BulletinKind::Text, "a\x1b[5mb\x07" "c\r\n", "a [5mb c"},
      {"a long first line is cut", BulletinKind::Text, longLine + "\r\n", std::string(60, 'w')},
      {"an empty file is named by its file", BulletinKind::Text, "", "notes"},
      {"pipe codes left out", BulletinKind::PipeCodes, "|15Rules |07of the |12board|\r\n", "Rules of the board|"},
      {"a line of pipe codes only is skipped", BulletinKind::PipeCodes, "|08|15\r\n|11Real title\r\n", "Real title"},
      {"pipe codes in a text file are text", BulletinKind::Text, "|15Rules\r\n", "|15Rules"},
      {"ANSI: SAUCE title", BulletinKind::Ansi, "\x1b[2J\x1b[1;33mLogo\r\n\x1a" + Sauce("Art Show"), "Art Show"},
      {"ANSI: no SAUCE, escape sequences left out", BulletinKind::Ansi, "\x1b[0;1;44m  Hello\x1b[K \x1b[33mthere\r\n",
       "Hello there"},
      {"ANSI: blank SAUCE title falls back to the art", BulletinKind::Ansi, "\x1b[1mArt\r\n\x1a" + Sauce(""), "Art"},
      {"ANSI: lines of sequences only", BulletinKind::Ansi, "\x1b[2J\x1b[1;1H\r\n\x1b[40m\r\n", "notes"},
      {"a SAUCE record means nothing to a text file", BulletinKind::Text, "Typed\r\n" + Sauce("Forged"), "Typed"},
  };
  for (const TitleCase& c : cases) {
    const std::string tail = c.Bytes.size() >= 128 ? c.Bytes.substr(c.Bytes.size() - 128) : "";
    EXPECT_EQ(TitleOf(c.Bytes, tail, c.Kind, "notes.txt"), c.Expected) << c.Name;
  }
}

TEST(BulletinBoard, KindsOfNames) {
  const struct {
    const char* Name;
    bool IsBulletin;
    BulletinKind Kind;
  } cases[] = {
      {"news.txt", true, BulletinKind::Text},     {"NEWS.TXT", true, BulletinKind::Text},
      {"rules.Pip", true, BulletinKind::PipeCodes}, {"logo.ans", true, BulletinKind::Ansi},
      {".hidden.txt", false, {}},                  {".txt", false, {}},
      {"posts.lock", false, {}},                   {"logo.asc", false, {}},
      {"news.txt~", false, {}},                    {"news", false, {}},
  };
  for (const auto& c : cases) {
    BulletinKind kind = BulletinKind::Text;
    ASSERT_EQ(KindOfName(c.Name, kind), c.IsBulletin) << c.Name;
    if (c.IsBulletin) {
      EXPECT_EQ(kind, c.Kind) << c.Name;
    }
  }
}

TEST(BulletinBoard, ListsTheSysopsBulletinsByNameThenPostsNewestFirstAndNothingElse) {
  ScratchDir dir;
  dir.Write("b/welcome.ans", "\x1b[1mWelcome\r\n");
  dir.Write("b/Rules.pip", "|12House rules\r\n");
  dir.Write("b/news.txt", "News\r\n");
  // Posts by the time they were written: a post saved in a number the sysop
  // freed is the newest.
  WrittenAt(dir.Write("b/post-00001.txt", "First post\r\nBy A, 2026\r\n"), 1000);
  WrittenAt(dir.Write("b/post-00010.txt", "Tenth post\r\n"), 3000);
  WrittenAt(dir.Write("b/post-00002.txt", "Second post\r\n"), 2000);
  WrittenAt(dir.Write("b/post-00003.txt", "Newest post\r\n"), 4000);
  dir.Write("b/post-1.txt", "Not a numbered post\r\n");  // a sysop's file, by its name
  dir.Write("b/.post.new.1.abc", "half a post");
  dir.Write("b/posts.lock", "");
  dir.Write("b/notes.doc", "not a bulletin\r\n");
  dir.MakeDir("b/folder.txt");
  ASSERT_EQ(mkfifo((dir / "b/fifo.txt").c_str(), 0644), 0);
  ASSERT_EQ(symlink((dir / "b/news.txt").c_str(), (dir / "b/link.txt").c_str()), 0);

  std::vector<Bulletin> list;
  std::string reason;
  ASSERT_TRUE(ListBulletins(dir / "b", list, reason)) << reason;
  std::vector<std::string> shown;
  for (const Bulletin& b : list) shown.push_back(b.FileName + "=" + b.Title + (b.IsPost ? " (post)" : ""));
  const std::vector<std::string> expected = {
      "Rules.pip=House rules",
      "news.txt=News",
      "post-1.txt=Not a numbered post",
      "welcome.ans=Welcome",
      "post-00003.txt=Newest post (post)",
      "post-00010.txt=Tenth post (post)",
      "post-00002.txt=Second post (post)",
      "post-00001.txt=First post (post)",
  };
  EXPECT_EQ(shown, expected);
}

TEST(BulletinBoard, NoFolderIsAnEmptyBoardAndAFileForAFolderIsAnError) {
  ScratchDir dir;
  std::vector<Bulletin> list{Bulletin{}};
  std::string reason;
  EXPECT_TRUE(ListBulletins(dir / "missing", list, reason)) << reason;
  EXPECT_TRUE(list.empty());
  dir.Write("file", "x");
  EXPECT_FALSE(ListBulletins(dir / "file", list, reason));
  EXPECT_NE(reason.find("cannot open the folder"), std::string::npos) << reason;
}

TEST(BulletinBoard, TheMenuListsAtMostItsBoundDroppingTheOldestPosts) {
  ScratchDir dir;
  dir.Write("b/welcome.txt", "Welcome\r\n");
  char name[32];
  for (int i = 1; i <= static_cast<int>(kMostListed) + 5; ++i) {
    std::snprintf(name, sizeof name, "b/post-%05d.txt", i);
    WrittenAt(dir.Write(name, "Post " + std::to_string(i) + "\r\n"), 1000 + i);
  }
  std::vector<Bulletin> list;
  std::string reason;
  ASSERT_TRUE(ListBulletins(dir / "b", list, reason)) << reason;
  ASSERT_EQ(list.size(), kMostListed);
  EXPECT_EQ(list.front().Title, "Welcome");
  EXPECT_EQ(list[1].Title, "Post " + std::to_string(kMostListed + 5));
  EXPECT_EQ(list.back().Title, "Post 7");
}

TEST(BulletinBoard, APostIsSavedWholeUnderTheNextNumberWithItsTextCleaned) {
  ScratchDir dir;
  const std::string folder = dir / "bulletins";  // not there yet: the first post makes it
  Post post{.Title = "  Hello |12\x1b[31mworld  ",
            .Author = "John\tQuincy",
            .When = "2026-12-17 15:00",
            .Lines = {"first line", std::string(100, 'x'), "", "last\x07"}};
  std::string name, reason;
  ASSERT_TRUE(SavePost(folder, post, name, reason)) << reason;
  EXPECT_EQ(name, "post-00001.txt");
  EXPECT_EQ(FileBytes(folder + "/" + name),
            "Hello |12 [31mworld\r\nBy John Quincy, 2026-12-17 15:00\r\n\r\nfirst line\r\n" + std::string(79, 'x') +
                "\r\n\r\nlast \r\n");

  // A post takes the first free number, whatever else is there: an empty
  // post-99999.txt another user planted does not use the numbers up. What a
  // node killed in the middle of a save left is cleared away.
  dir.Write("bulletins/post-00002.txt", "by hand\r\n");
  dir.Write("bulletins/post-00041.txt", "by hand\r\n");
  dir.Write("bulletins/post-99999.txt", "");
  dir.Write("bulletins/.post.new.123.deadbeef", "half");
  post.Lines.assign(kMostPostLines + 50, "many");
  ASSERT_TRUE(SavePost(folder, Post{.Title = "", .Lines = post.Lines}, name, reason)) << reason;
  EXPECT_EQ(name, "post-00003.txt");
  const std::string bytes = FileBytes(folder + "/" + name);
  EXPECT_EQ(bytes.substr(0, 14), "(no title)\r\nBy");
  size_t lines = 0;
  for (size_t at = bytes.find("many\r\n"); at != std::string::npos; at = bytes.find("many\r\n", at + 1)) ++lines;
  EXPECT_EQ(lines, kMostPostLines);
  EXPECT_FALSE(std::filesystem::exists(folder + "/.post.new.123.deadbeef"));
  for (const auto& e : std::filesystem::directory_iterator(folder))
    EXPECT_EQ(e.path().filename().string().find(".post.new."), std::string::npos) << e.path();
}

TEST(BulletinBoard, WhatIsRefusedIsRefusedWithAReasonAndLeavesTheFolderAsItWas) {
  const struct {
    const char* Name;
    std::string (*Plant)(const ScratchDir&);  // returns the folder
    const char* Reason;
  } cases[] = {
      {"a link at the lock's name",
       [](const ScratchDir& d) {
         d.Write("b/news.txt", "News\r\n");
         EXPECT_EQ(symlink((d / "precious").c_str(), (d / "b/posts.lock").c_str()), 0);
         return d / "b";
       },
       "posts.lock is a link"},
      {"a folder at the lock's name",
       [](const ScratchDir& d) {
         d.MakeDir("b/posts.lock");
         return d / "b";
       },
       "cannot open"},
      {"the board full of posts",
       [](const ScratchDir& d) {
         char name[32];
         for (size_t i = 1; i <= kMostPosts; ++i) {
           std::snprintf(name, sizeof name, "b/post-%05zu.txt", i);
           d.Write(name, "p\r\n");
         }
         return d / "b";
       },
       "the board is full (1000 posts"},
      {"a file for a folder",
       [](const ScratchDir& d) { return d.Write("b", "not a folder"); },
       "cannot open the folder"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    const std::string folder = c.Plant(dir);
    std::set<std::string> before;
    if (std::filesystem::is_directory(folder))
      for (const auto& e : std::filesystem::directory_iterator(folder)) before.insert(e.path().filename());
    std::string name, reason;
    EXPECT_FALSE(SavePost(folder, Post{.Title = "t", .Lines = {"x"}}, name, reason)) << c.Name;
    EXPECT_NE(reason.find(c.Reason), std::string::npos) << c.Name << ": " << reason;
    std::set<std::string> after;
    if (std::filesystem::is_directory(folder))
      for (const auto& e : std::filesystem::directory_iterator(folder)) after.insert(e.path().filename());
    if (!before.count("posts.lock")) after.erase("posts.lock");  // the lock is made once and kept
    EXPECT_EQ(after, before) << c.Name;
    EXPECT_FALSE(std::filesystem::exists(dir / "precious")) << c.Name;
  }
}

// True when /proc/locks shows this process waiting for a flock.
bool WaitingForAFlock() {
  std::ifstream in("/proc/locks");
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string number, arrow, kind, advisory, mode;
    pid_t holder = 0;
    if (fields >> number >> arrow >> kind >> advisory >> mode >> holder && arrow == "->" && kind == "FLOCK" &&
        holder == getpid()) {
      return true;
    }
  }
  return false;
}

// The lock held elsewhere (another node in the middle of its save): the post
// waits for it and is saved the moment it is let go, not before.
TEST(BulletinBoard, APostWaitsForTheLockAndIsSavedWhenItIsLetGo) {
  ScratchDir dir;
  const std::string folder = dir.MakeDir("b");
  const int held = open((folder + "/posts.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0664);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  std::string name, reason;
  bool saved = false;
  std::thread poster([&] { saved = SavePost(folder, Post{.Title = "waited", .Lines = {"x"}}, name, reason); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!WaitingForAFlock() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_TRUE(WaitingForAFlock()) << "the post waits for the lock";
  EXPECT_FALSE(std::filesystem::exists(folder + "/post-00001.txt")) << "nothing is saved while another holds it";
  ASSERT_EQ(flock(held, LOCK_UN), 0);
  poster.join();
  close(held);
  EXPECT_TRUE(saved) << reason;
  EXPECT_EQ(name, "post-00001.txt");
  EXPECT_EQ(FileBytes(folder + "/" + name).substr(0, 8), "waited\r\n");
}

// The threads of this process.
size_t Threads() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

bool ThreadsComeBackTo(size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (Threads() != count && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return Threads() == count;
}

// A hung node holds the lock: each attempt gives up after its patience, and
// the caller may try again as often as they like. The attempts share one
// waiting thread; a later attempt gets the lock the moment it is let go, and
// a wait nobody is on any more lets it go the moment it has it.
TEST(BulletinBoard, AttemptsWhileTheLockIsHeldShareOneWait) {
  using namespace std::chrono_literals;
  ScratchDir dir;
  const std::string folder = dir.MakeDir("b");
  const std::string lockPath = folder + "/posts.lock";
  const int held = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0664);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  // A thread started and ended first: a sanitizer's run time starts a thread
  // of its own with the process's first one, which is then counted in before.
  std::thread([] {}).join();
  const size_t before = Threads();
  const Post post{.Title = "patient", .Lines = {"x"}};
  std::string name, reason;
  for (int attempt = 1; attempt <= 3; ++attempt) {
    EXPECT_FALSE(SavePost(folder, post, name, reason, 100ms)) << attempt;
    EXPECT_NE(reason.find("the board is busy"), std::string::npos) << reason;
    EXPECT_EQ(Threads(), before + 1) << "attempt " << attempt << ": one thread waits for the lock";
  }
  bool saved = false;
  std::thread poster([&] { saved = SavePost(folder, post, name, reason, 10s); });
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(Threads(), before + 2) << "the poster, and still the one wait";
  EXPECT_FALSE(std::filesystem::exists(folder + "/post-00001.txt"));
  ASSERT_EQ(flock(held, LOCK_UN), 0);
  poster.join();
  EXPECT_TRUE(saved) << reason;
  EXPECT_EQ(name, "post-00001.txt");
  EXPECT_TRUE(ThreadsComeBackTo(before)) << Threads() << " threads: the wait ended with its save";

  // Given up, and then the lock is let go with no attempt on the wait.
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  EXPECT_FALSE(SavePost(folder, post, name, reason, 100ms));
  ASSERT_EQ(flock(held, LOCK_UN), 0);
  EXPECT_TRUE(ThreadsComeBackTo(before)) << Threads() << " threads";
  const int other = open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0);
  EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0) << "the node that gave up holds nothing";
  close(other);
  close(held);
}

TEST(BulletinBoard, EightWritersPostingAtOnceEachGetANumberOfTheirOwn) {
  // Each thread opens the lock for itself, so they take turns exactly as
  // separate nodes do.
  constexpr int kWriters = 8;
  constexpr int kPostsEach = 6;
  ScratchDir dir;
  const std::string folder = dir / "b";
  std::vector<std::thread> writers;
  std::vector<std::vector<std::string>> names(kWriters);
  std::vector<std::string> failures(kWriters);
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int p = 0; p < kPostsEach; ++p) {
        std::string name, reason;
        const Post post{.Title = "writer " + std::to_string(w) + " post " + std::to_string(p),
                        .Author = "W" + std::to_string(w),
                        .Lines = {std::string(70, static_cast<char>('a' + w))}};
        if (SavePost(folder, post, name, reason)) names[w].push_back(name);
        else failures[w] += reason + "\n";
      }
    });
  }
  for (std::thread& t : writers) t.join();
  std::set<std::string> all;
  for (int w = 0; w < kWriters; ++w) {
    EXPECT_EQ(failures[w], "") << w;
    all.insert(names[w].begin(), names[w].end());
  }
  EXPECT_EQ(all.size(), static_cast<size_t>(kWriters * kPostsEach)) << "every post has a file of its own";
  std::vector<Bulletin> list;
  std::string reason;
  ASSERT_TRUE(ListBulletins(folder, list, reason)) << reason;
  ASSERT_EQ(list.size(), static_cast<size_t>(kWriters * kPostsEach));
  EXPECT_EQ(list.front().FileName, "post-00048.txt");
  EXPECT_EQ(list.back().FileName, "post-00001.txt");
  std::set<std::string> titles;
  for (const Bulletin& b : list) {
    titles.insert(b.Title);
    const std::string bytes = FileBytes(folder + "/" + b.FileName);
    EXPECT_EQ(bytes.substr(bytes.size() - 72, 70).find_first_not_of(bytes[bytes.size() - 3]), std::string::npos)
        << b.FileName << " is whole";
  }
  EXPECT_EQ(titles.size(), list.size());
}

}  // namespace
