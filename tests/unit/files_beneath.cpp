// Opening a name beneath a folder others can write: only there, never through
// a link, and what is read decided on the opened file. Both ways of opening
// (openat2, and the walk a kernel without it gets) answer every row alike.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <portico/platform/files/wholefile.h>
#include "support/scratch_dir.h"

using namespace portico;

namespace {

constexpr size_t kMost = 64;

struct BeneathCase {
  const char* Name;
  std::string Path;  // beneath the folder f/
  bool AnyCase;
  FileReadStatus Status;
  std::string Bytes;
};

const char* StatusName(FileReadStatus s) {
  switch (s) {
    case FileReadStatus::Read: return "Read";
    case FileReadStatus::Missing: return "Missing";
    case FileReadStatus::Unreadable: return "Unreadable";
  }
  return "?";
}

WholeFile Read(OpenedName opened) {
  if (opened.Fd < 0) return {opened.Status, {}};
  return ReadOpenedFile(opened.Fd, kMost);
}

TEST(OpenBeneath, TableOfNames) {
  ScratchDir dir;
  const std::string secret = dir.Write("secret.txt", "private");
  dir.Write("f/plain.txt", "plain");
  dir.Write("f/sub/deep.txt", "deep");
  dir.Write("f/a\\b.txt", "a backslash is part of a name");
  dir.Write("f/Mixed/Case.TXT", "mixed case");
  dir.Write("f/big.txt", std::string(kMost + 1, 'x'));
  dir.Write("f/full.txt", std::string(kMost, 'y'));
  dir.MakeDir("f/dir");
  ASSERT_EQ(mkfifo((dir / "f/fifo").c_str(), 0600), 0);
  ASSERT_EQ(symlink("../../secret.txt", (dir / "f/sub/link.txt").c_str()), 0);
  ASSERT_EQ(symlink("/proc/self/environ", (dir / "f/environ.txt").c_str()), 0);
  ASSERT_EQ(symlink("sub", (dir / "f/linkdir").c_str()), 0);
  ASSERT_EQ(symlink(dir.Path().c_str(), (dir / "f/up").c_str()), 0);

  const BeneathCase cases[] = {
      {"plain name", "plain.txt", false, FileReadStatus::Read, "plain"},
      {"in a subfolder", "sub/deep.txt", false, FileReadStatus::Read, "deep"},
      {"a backslash is part of the name", "a\\b.txt", false, FileReadStatus::Read, "a backslash is part of a name"},
      {"exactly the bound", "full.txt", false, FileReadStatus::Read, std::string(kMost, 'y')},
      {"up and out", "../secret.txt", false, FileReadStatus::Unreadable, ""},
      {"up and back in", "sub/../plain.txt", false, FileReadStatus::Unreadable, ""},
      {"absolute", secret, false, FileReadStatus::Unreadable, ""},
      {"empty", "", false, FileReadStatus::Unreadable, ""},
      {"empty part", "sub//deep.txt", false, FileReadStatus::Unreadable, ""},
      {"ends in a slash", "sub/", false, FileReadStatus::Unreadable, ""},
      {"a link at the end", "sub/link.txt", false, FileReadStatus::Unreadable, ""},
      {"a link to /proc/self/environ", "environ.txt", false, FileReadStatus::Unreadable, ""},
      {"a link in the middle", "linkdir/deep.txt", false, FileReadStatus::Unreadable, ""},
      {"a link out in the middle", "up/secret.txt", false, FileReadStatus::Unreadable, ""},
      {"a FIFO (no writer: must not wait)", "fifo", false, FileReadStatus::Unreadable, ""},
      {"a directory", "dir", false, FileReadStatus::Unreadable, ""},
      {"too large", "big.txt", false, FileReadStatus::Unreadable, ""},
      {"missing", "none.txt", false, FileReadStatus::Missing, ""},
      {"missing folder on the way", "nodir/x.txt", false, FileReadStatus::Missing, ""},
      {"a file on the way", "plain.txt/x", false, FileReadStatus::Missing, ""},
      {"letter case counts as given", "mixed/case.txt", false, FileReadStatus::Missing, ""},
      {"any case", "MIXED/case.txt", true, FileReadStatus::Read, "mixed case"},
      {"any case, DOS separators", "mixed\\CASE.TXT", true, FileReadStatus::Read, "mixed case"},
      {"any case, up and out", "..\\secret.txt", true, FileReadStatus::Unreadable, ""},
      {"any case, DOS absolute", "\\secret.txt", true, FileReadStatus::Unreadable, ""},
      {"any case, a link at the end", "SUB/LINK.TXT", true, FileReadStatus::Unreadable, ""},
      {"any case, a link in the middle", "LINKDIR\\DEEP.TXT", true, FileReadStatus::Unreadable, ""},
      {"any case, missing", "sub\\none.txt", true, FileReadStatus::Missing, ""},
  };
  const int folder = open((dir / "f").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  for (const auto& opener : {&OpenBeneath, &OpenBeneathByWalk}) {
    const char* how = opener == &OpenBeneath ? "openat2" : "walk";
    for (const BeneathCase& c : cases) {
      const WholeFile file = Read(opener(folder, c.Path, c.AnyCase));
      EXPECT_STREQ(StatusName(file.Status), StatusName(c.Status)) << how << ": " << c.Name;
      EXPECT_EQ(file.Bytes, c.Bytes) << how << ": " << c.Name;
    }
  }
  // The folder's descriptor is the caller's, left open and where it was.
  struct stat st {};
  EXPECT_EQ(fstat(folder, &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  close(folder);
}

// A file may hold more than its size said (a /proc file says 0, a file
// another user appends to grows): no more than the bound and a byte are
// read, and a file past the bound is refused, not cut.
TEST(ReadOpenedFile, ReadsAtMostTheBoundWhateverTheSizeSaid) {
  const int small = open("/proc/self/environ", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(small, 0);
  EXPECT_EQ(ReadOpenedFile(small, 8).Status, FileReadStatus::Unreadable);
  const int whole = open("/proc/self/environ", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(whole, 0);
  const WholeFile environ = ReadOpenedFile(whole, 1 << 20);
  EXPECT_EQ(environ.Status, FileReadStatus::Read);
  EXPECT_GT(environ.Bytes.size(), 8u);
}

// The routine the kit's screens read through: the folder itself may be a
// link (the sysop's), a name beneath it never leads through one, and without
// a folder the door's own path is followed as it is.
TEST(ReadWholeFile, FolderAndDosPathLookups) {
  ScratchDir dir;
  dir.Write("boards/main/news.txt", "news");
  dir.Write("Art/LOGO.ANS", "logo");
  const std::string secret = dir.Write("secret.txt", "private");
  ASSERT_EQ(symlink("boards/main", (dir / "board").c_str()), 0);
  ASSERT_EQ(symlink(secret.c_str(), (dir / "boards/main/link.txt").c_str()), 0);
  const std::string board = dir / "board";
  const std::string dosArt = dir / "art";
  const std::string none = dir / "none";
  const struct {
    const char* Name;
    std::string Path;
    FileLookup Lookup;
    FileReadStatus Status;
    std::string Bytes;
  } cases[] = {
      {"through the sysop's folder link", "news.txt", {.Folder = board}, FileReadStatus::Read, "news"},
      {"a link beneath it", "link.txt", {.Folder = board}, FileReadStatus::Unreadable, ""},
      {"no such folder", "news.txt", {.Folder = none}, FileReadStatus::Missing, ""},
      {"a DOS folder and name", "logo.ans", {.Folder = dosArt, .DosPath = true}, FileReadStatus::Read, "logo"},
      {"the door's own path, through the link", board + "/link.txt", {}, FileReadStatus::Read, "private"},
      {"the door's own path as given", dir / "art/logo.ans", {}, FileReadStatus::Missing, ""},
      {"the door's own DOS path", dir / "art\\logo.ans", {.DosPath = true}, FileReadStatus::Read, "logo"},
  };
  for (const auto& c : cases) {
    const WholeFile file = ReadWholeFile(c.Path, kMost, c.Lookup);
    EXPECT_STREQ(StatusName(file.Status), StatusName(c.Status)) << c.Name;
    EXPECT_EQ(file.Bytes, c.Bytes) << c.Name;
  }
}

}  // namespace
