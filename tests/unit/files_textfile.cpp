// Text files as a BBS writes them on Linux: DOS line ends, Ctrl-Z, 255-byte
// lines, "\" separators and names in either case.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include <portico/platform/files/textfile.h>
#include "support/scratch_dir.h"

using namespace portico;

namespace {

using Lines = std::vector<std::string>;
using namespace std::string_literals;

struct LineCase {
  const char* Name;
  std::string Bytes;
  Lines Expected;
};

TEST(ReadTextLines, SplitsLinesAsADosTextFileReads) {
  const std::string long300(300, 'x');
  const std::string exact255(255, 'y');
  const LineCase cases[] = {
      {"lf", "GR\nRIP\n", {"GR", "RIP"}},
      {"crlf", "GR\r\nRIP\r\n", {"GR", "RIP"}},
      {"lone cr", "GR\rRIP\r", {"GR", "RIP"}},
      {"mixed ends", "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"empty lines crlf", "a\r\n\r\nb\r\n", {"a", "", "b"}},
      {"lf then cr is two ends", "a\n\rb", {"a", "", "b"}},
      {"cr cr lf is two ends", "a\r\r\nb", {"a", "", "b"}},
      {"last line unterminated", "abc", {"abc"}},
      {"empty file", "", {}},
      {"ctrl-z ends the file", "a\r\nb\x1A\r\nc\r\n", {"a", "b"}},
      {"ctrl-z at the start", "\x1A" "a\r\n", {}},
      {"other bytes kept", "\0\x01\t \xFF\x84 |07\x1B[0m\n"s, {"\0\x01\t \xFF\x84 |07\x1B[0m"s}},
      {"blanks kept", "  name  \r\n", {"  name  "}},
      {"line cut at 255", long300 + "\r\nnext\r\n", {std::string(255, 'x'), "next"}},
      {"255 kept whole", exact255 + "\n", {exact255}},
  };
  ScratchDir dir;
  for (const auto& c : cases) {
    const std::string path = dir.Write("f.txt", c.Bytes);
    const auto lines = ReadTextLines(path, 100);
    ASSERT_TRUE(lines.has_value()) << c.Name;
    EXPECT_EQ(*lines, c.Expected) << c.Name;
  }
}

TEST(ReadTextLines, ReadsOnlyTheLinesAsked) {
  ScratchDir dir;
  const std::string path = dir.Write("f.txt", "1\r\n2\r\n3\r\n4\r\n5\r\n");
  EXPECT_EQ(*ReadTextLines(path, 3), (Lines{"1", "2", "3"}));
  EXPECT_EQ(*ReadTextLines(path, 0), Lines{});
  EXPECT_EQ(*ReadTextLines(path, 20), (Lines{"1", "2", "3", "4", "5"}));
}

TEST(ReadTextLines, CrLfSplitAcrossReadsIsOneLineEnd) {
  // The reader takes the file in blocks; a CR LF may straddle two of them.
  ScratchDir dir;
  for (size_t at : {size_t{4095}, size_t{4096}, size_t{8191}}) {
    std::string bytes(at, 'a');
    bytes += "\r\nb\r\n";
    const auto lines = ReadTextLines(dir.Write("f.txt", bytes), 5);
    ASSERT_TRUE(lines.has_value());
    EXPECT_EQ(*lines, (Lines{std::string(255, 'a'), "b"})) << "CR at " << at;
  }
}

TEST(ReadTextLines, HugeFileWithoutLineEndGivesOneCutLine) {
  // 100 MB of zero bytes (a sparse file), no line end anywhere.
  ScratchDir dir;
  const std::string path = dir.Write("huge.sys", "");
  ASSERT_EQ(truncate(path.c_str(), 100L * 1024 * 1024), 0);
  const auto lines = ReadTextLines(path, 20);
  ASSERT_TRUE(lines.has_value());
  EXPECT_EQ(*lines, (Lines{std::string(255, '\0')}));
}

TEST(ReadTextLines, OnlyRegularFilesAreOpened) {
  ScratchDir dir;
  dir.MakeDir("DOOR.SYS");
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(ReadTextLines(dir / "DOOR.SYS", 20).has_value()) << "directory";
  EXPECT_FALSE(ReadTextLines(fifo, 20).has_value()) << "FIFO without a writer must not block";
  EXPECT_FALSE(ReadTextLines("/dev/null", 20).has_value()) << "device";
  EXPECT_FALSE(ReadTextLines(dir / "missing", 20).has_value()) << "missing";
  EXPECT_FALSE(ReadTextLines("", 20).has_value()) << "empty name";
}

TEST(ReadTextLines, UnreadableFileIsNotOpened) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
  ScratchDir dir;
  const std::string path = dir.Write("door.sys", "COM1:\r\n");
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  EXPECT_FALSE(ReadTextLines(path, 20).has_value());
}

TEST(ReadTextLines, ReadErrorOtherThanEndOfFileThrows) {
  // A regular file whose first read fails: offset 0 of our own memory is unmapped.
  EXPECT_THROW(ReadTextLines("/proc/self/mem", 4), std::runtime_error);
}

class ResolveDosPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("node2/door.sys", "COM1:\r\n");
    dir_.Write("node2/dorinfo1.def", "BBS\r\n");
    dir_.Write("Node3/DOOR.SYS", "COM2:\r\n");
    dir_.Write("both/Door.sys", "");
    dir_.Write("both/door.sys", "");
  }
  ScratchDir dir_;
};

TEST_F(ResolveDosPathTest, FindsNamesWithoutRegardToCaseOneLevelAtATime) {
  const std::string& root = dir_.Path();
  struct Case {
    std::string In, Out;
  } cases[] = {
      {root + "/node2/door.sys", root + "/node2/door.sys"},
      {root + "/node2/DOOR.SYS", root + "/node2/door.sys"},
      {root + "/NODE2/DORINFO1.DEF", root + "/node2/dorinfo1.def"},
      {root + "\\NODE2\\DOOR.SYS", root + "/node2/door.sys"},
      {root + "\\node3\\door.sys", root + "/Node3/DOOR.SYS"},
      {root + "/NODE2\\", root + "/node2/"},
      {root + "/./NODE2/../node3//Door.Sys", root + "/./node2/../Node3/DOOR.SYS"},
      // The name as written wins over other spellings; among those, the smallest.
      {root + "/both/door.sys", root + "/both/door.sys"},
      {root + "/both/DOOR.SYS", root + "/both/Door.sys"},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolveDosPath(c.In), c.Out) << c.In;
}

TEST_F(ResolveDosPathTest, UpperCasedAbsolutePathFindsTheDirectory) {
  // countdown upper-cases its /D value, the whole path included.
  std::string upper = dir_.Path() + "\\NODE2\\DOOR.SYS";
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  EXPECT_EQ(ResolveDosPath(upper), dir_.Path() + "/node2/door.sys");
}

TEST_F(ResolveDosPathTest, NothingMatchingGivesThePathWithSeparatorsTurned) {
  EXPECT_EQ(ResolveDosPath(dir_.Path() + "\\NODE9\\DOOR.SYS"), dir_.Path() + "/NODE9/DOOR.SYS");
  EXPECT_EQ(ResolveDosPath(dir_.Path() + "\\node2\\DORINFO2.DEF"), dir_.Path() + "/node2/DORINFO2.DEF");
  EXPECT_EQ(ResolveDosPath("no\\such\\file"), "no/such/file");
  EXPECT_EQ(ResolveDosPath(""), "");
}

TEST_F(ResolveDosPathTest, DriveLetterIsDropped) {
  EXPECT_EQ(ResolveDosPath("C:" + dir_.Path() + "\\NODE2\\DOOR.SYS"), dir_.Path() + "/node2/door.sys");
  EXPECT_EQ(ResolveDosPath("c:" + dir_.Path() + "/node3/door.sys"), dir_.Path() + "/Node3/DOOR.SYS");
}

TEST_F(ResolveDosPathTest, RelativeNamesResolveFromTheCurrentDirectory) {
  const auto saved = std::filesystem::current_path();
  std::filesystem::current_path(dir_.Path());
  const std::string a = ResolveDosPath("NODE2\\DOOR.SYS");
  const std::string b = ResolveDosPath("D:node3\\door.sys");
  const std::string c = ResolveDosPath("node2\\");
  std::filesystem::current_path(saved);
  EXPECT_EQ(a, "node2/door.sys");
  EXPECT_EQ(b, "Node3/DOOR.SYS");
  EXPECT_EQ(c, "node2/");
}

}  // namespace
