// Sending a file, both flavours: line ends, pipe codes, ANSI art without its
// SAUCE record and end-of-file mark, the .ANS or .ASC sibling by the caller's
// ANSI, the "more" pause, and missing or unreadable files as results.
#include <sys/stat.h>
#include <unistd.h>

#include "support/kit_fixture.h"
#include "support/scratch_dir.h"

namespace {

class SendFile : public CallerSessionTest {
 protected:
  ScratchDir dir_;
};

// A SAUCE record as art editors write it: "SAUCE00", title, author, group,
// date, sizes and types, then the comment count at byte 104.
std::string Sauce(uint8_t comments = 0) {
  std::string record = "SAUCE00";
  record += std::string(35, ' ') + std::string(20, ' ') + std::string(20, ' ') + "19971223";
  record += std::string(4, '\0') + "\x01\x01" + std::string(8, '\0');  // file size, data type, file type, tinfo
  record.push_back(static_cast<char>(comments));
  record += std::string(23, '\0');  // flags and font name
  return record;
}

struct FileCase {
  const char* Name;
  DoorFileKind Kind;
  std::string Bytes;
  std::string Received;
};

const std::string kArt = "\x1b[1;31m\xdb\xdb\x1b[0m\r\n\x1b[2C\xb0\r\x1b[1Cx";

std::vector<FileCase> FileCases() {
  return {
      {"text line ends", DoorFileKind::PlainText, "a\nb\r\nc\rd\r\n", "a\r\nb\r\nc\r\nd\r\n"},
      {"text without a last line end", DoorFileKind::PlainText, "a\nb", "a\r\nb"},
      {"text blank lines", DoorFileKind::PlainText, "\n\r\n\r", "\r\n\r\n\r\n"},
      {"text ends at Ctrl-Z", DoorFileKind::PlainText, "a\r\n\x1agarbage", "a\r\n"},
      {"pipe codes", DoorFileKind::PipeCodes, "|12Hi\n|07ok", "\x1b[1;31mHi\r\n\x1b[0;37mok"},
      {"art as it is, a lone CR kept", DoorFileKind::AnsiArt, kArt, kArt},
      {"art with LF only", DoorFileKind::AnsiArt, "\x1b[1mA\nB\n", "\x1b[1mA\r\nB\r\n"},
      {"art, EOF mark and SAUCE", DoorFileKind::AnsiArt, kArt + "\x1a" + Sauce(), kArt},
      {"art, SAUCE without an EOF mark", DoorFileKind::AnsiArt, kArt + Sauce(), kArt},
      {"art, SAUCE with comments", DoorFileKind::AnsiArt,
       kArt + "\x1a" + "COMNT" + std::string(64, 'c') + std::string(64, 'd') + Sauce(2), kArt},
      {"art, a SAUCE-like text inside is art", DoorFileKind::AnsiArt, "SAUCE00 is a word\r\n",
       "SAUCE00 is a word\r\n"},
      {"empty file", DoorFileKind::AnsiArt, "", ""},
  };
}

TEST_P(SendFile, TableOfFiles) {
  ASSERT_EQ(Sauce().size(), 128u) << "the record the tests use";
  for (const FileCase& c : FileCases()) {
    const std::string path = dir_.Write("screen", c.Bytes);
    EXPECT_EQ(DoorSendFile(path, c.Kind), DoorSendResult::Sent) << c.Name;
    EXPECT_EQ(KitTest::CallerReceived(), c.Received) << c.Name;
  }
}

TEST_P(SendFile, MissingAndUnreadableFilesAreResultsAndSendNothing) {
  dir_.MakeDir("a-directory");
  const std::string fifo = dir_ / "a-fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string big = dir_.Write("big.ans", std::string(4 * 1024 * 1024 + 1, 'x'));
  struct {
    std::string Path;
    DoorSendResult Result;
  } cases[] = {
      {dir_ / "no-such.ans", DoorSendResult::Missing},
      {dir_ / "no-such-dir/x.ans", DoorSendResult::Missing},
      {dir_ / "a-directory", DoorSendResult::Unreadable},
      {fifo, DoorSendResult::Unreadable},
      {big, DoorSendResult::Unreadable},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DoorSendFile(c.Path, DoorFileKind::AnsiArt), c.Result) << c.Path;
    EXPECT_EQ(DoorSendArt(c.Path), DoorSendResult::Missing) << c.Path;  // no .ANS or .ASC beside it
  }
  EXPECT_EQ(KitTest::CallerReceived(), "");
}

TEST_P(SendFile, ArtSiblingByTheCallersAnsi) {
  dir_.Write("welcome.ans", "\x1b[1mANSI\r\n\x1a" + Sauce());
  dir_.Write("welcome.asc", "ASCII\n\x1a" + Sauce());
  dir_.Write("asciionly.ASC", "only ASCII\n");
  dir_.Write("Mixed.Ans", "mixed\n");
  struct {
    bool AnsiOn;
    std::string Base;
    DoorFileOptions Options;
    DoorSendResult Result;
    std::string Received;
  } cases[] = {
      {true, "welcome", {}, DoorSendResult::Sent, "\x1b[1mANSI\r\n"},
      {false, "welcome", {}, DoorSendResult::Sent, "ASCII\r\n"},
      {true, "asciionly", {}, DoorSendResult::Sent, "only ASCII\r\n"},  // no .ANS: the ASCII screen is better than none
      // The base name as given; only a DOS path is matched in any case.
      {false, "ASCIIONLY", {}, DoorSendResult::Missing, ""},
      {false, "ASCIIONLY", {.DosPath = true}, DoorSendResult::Sent, "only ASCII\r\n"},
      {true, "Mixed", {}, DoorSendResult::Missing, ""},
      {true, "mixed", {.DosPath = true}, DoorSendResult::Sent, "mixed\r\n"},
  };
  for (const auto& c : cases) {
    DoorState.AnsiOn = c.AnsiOn;
    EXPECT_EQ(DoorSendArt(dir_ / c.Base, c.Options), c.Result) << c.Base;
    EXPECT_EQ(KitTest::CallerReceived(), c.Received) << c.Base << " AnsiOn " << c.AnsiOn;
  }
  DoorState.AnsiOn = false;
  EXPECT_EQ(DoorSendArt(dir_ / "ansionly"), DoorSendResult::Missing);
}

// A path is a name as the door gives it: a "\" is part of a name and the
// letter case counts, unless the door says it is a DOS path.
TEST_P(SendFile, PathsAreUsedAsGivenUnlessTheDoorSaysTheyAreDosPaths) {
  dir_.Write("a\\b.txt", "the file named with a backslash\n");
  dir_.Write("a/b.txt", "the file in the folder a\n");
  dir_.Write("NEWS.TXT", "news\n");
  struct {
    std::string Path;
    bool DosPath;
    DoorSendResult Result;
    std::string Received;
  } cases[] = {
      {dir_ / "a\\b.txt", false, DoorSendResult::Sent, "the file named with a backslash\r\n"},
      {dir_ / "a\\b.txt", true, DoorSendResult::Sent, "the file in the folder a\r\n"},
      {dir_ / "news.txt", false, DoorSendResult::Missing, ""},
      {dir_ / "news.txt", true, DoorSendResult::Sent, "news\r\n"},
      {dir_ / "A\\B.TXT", true, DoorSendResult::Sent, "the file in the folder a\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DoorSendFile(c.Path, DoorFileKind::PlainText, {.DosPath = c.DosPath}), c.Result) << c.Path;
    EXPECT_EQ(KitTest::CallerReceived(), c.Received) << c.Path << " DosPath " << c.DosPath;
  }
}

// A name of a folder others can write: shown only if it is a regular file
// beneath the folder, never through a link. The kit's routines all take the
// option; the rows of what is refused are the platform's own table.
TEST_P(SendFile, AFolderNameIsShownOnlyFromTheFolderAndNeverThroughALink) {
  dir_.Write("board/news.txt", "news\n");
  dir_.Write("board/art/logo.asc", "logo\n");
  const std::string secret = dir_.Write("secret.txt", "private\n");
  ASSERT_EQ(symlink(secret.c_str(), (dir_ / "board/link.txt").c_str()), 0);
  ASSERT_EQ(symlink(secret.c_str(), (dir_ / "board/art/link.asc").c_str()), 0);
  const std::string board = dir_ / "board";
  const DoorFileOptions inBoard{.Folder = board};
  EXPECT_EQ(DoorSendFile("news.txt", DoorFileKind::PlainText, inBoard), DoorSendResult::Sent);
  EXPECT_EQ(KitTest::CallerReceived(), "news\r\n");
  EXPECT_EQ(DoorSendArt("art/logo", inBoard), DoorSendResult::Sent);
  EXPECT_EQ(KitTest::CallerReceived(), "logo\r\n");
  KitTest::CallerSends("q");
  EXPECT_EQ(DoorViewFile("news.txt", DoorFileKind::PlainText, inBoard), DoorSendResult::Sent);
  EXPECT_EQ(KitTest::CallerReceived(), "news\r\n");
  EXPECT_EQ(DoorReadKey(), 'q') << "the viewer did not stop: the file is shorter than a screen";

  EXPECT_EQ(DoorSendFile("link.txt", DoorFileKind::PlainText, inBoard), DoorSendResult::Unreadable);
  EXPECT_EQ(DoorSendFile("../secret.txt", DoorFileKind::PlainText, inBoard), DoorSendResult::Unreadable);
  EXPECT_EQ(DoorSendFile(secret, DoorFileKind::PlainText, inBoard), DoorSendResult::Unreadable);
  EXPECT_EQ(DoorSendArt("art/link", inBoard), DoorSendResult::Unreadable);
  EXPECT_EQ(DoorViewFile("link.txt", DoorFileKind::PlainText, inBoard), DoorSendResult::Unreadable);
  EXPECT_EQ(DoorSendFile("gone.txt", DoorFileKind::PlainText, inBoard), DoorSendResult::Missing);
  EXPECT_EQ(KitTest::CallerReceived(), "");
  // Without a folder the path is the door's own, and a link the sysop made is followed.
  EXPECT_EQ(DoorSendFile(board + "/link.txt", DoorFileKind::PlainText), DoorSendResult::Sent);
  EXPECT_EQ(KitTest::CallerReceived(), "private\r\n");
}

TEST_P(SendFile, MorePauseStopsAtEachFullScreen) {
  std::string text;
  for (int i = 1; i <= 30; ++i) text += "line " + std::to_string(i) + "\n";
  const std::string path = dir_.Write("long.txt", text);
  DoorState.LineCount = 1;
  KitTest::CallerSends("\n \r");  // LF does not end a pause; the blank does, and the CR is left over
  ASSERT_EQ(DoorSendFile(path, DoorFileKind::PlainText, true), DoorSendResult::Sent);
  const std::string received = KitTest::CallerReceived();
  const size_t prompt = received.find("Paused Hit a Key");
  ASSERT_NE(prompt, std::string::npos) << received;
  EXPECT_NE(received.rfind("line 23\r\n", prompt), std::string::npos);
  EXPECT_EQ(received.find("line 24"), received.find("line 24", prompt)) << "line 24 comes after the pause";
  EXPECT_NE(received.find("line 30\r\n"), std::string::npos);
  EXPECT_EQ(received.find("Paused", prompt + 1), std::string::npos) << "one pause in 30 lines";
  EXPECT_FALSE(DoorState.PagePauseOn) << "the door's own setting is back";
  EXPECT_EQ(DoorReadKey(), '\r');

  // Without the pause the same file goes through at once.
  DoorState.LineCount = 1;
  ASSERT_EQ(DoorSendFile(path, DoorFileKind::PlainText), DoorSendResult::Sent);
  EXPECT_EQ(KitTest::CallerReceived().find("Paused"), std::string::npos);
}

TEST_P(SendFile, HangUpInTheMorePauseEndsTheDoor) {
  std::string text;
  for (int i = 1; i <= 30; ++i) text += "line\n";
  const std::string path = dir_.Write("long.txt", text);
  KitTest::CallerHangsUp();
  EXPECT_EXIT(
      {
        KitTest::EchoToStderr();
        if (KitFlavour == Flavour::Os2) StartStatusThread();
        DoorSendFile(path, DoorFileKind::PlainText, true);
        std::fprintf(stderr, "the send returned\n");
        _exit(3);
      },
      ::testing::ExitedWithCode(0), "User Hung up!  Returning to BBS!");
}

TEST_P(SendFile, FileIsMirroredOnTheSysopsScreen) {
  ConClearScreen();
  const std::string path = dir_.Write("WELCOME.ANS", "\x1b[2CHello\r\nWorld\r\n");
  ASSERT_EQ(DoorSendFile(dir_ / "welcome.ans", DoorFileKind::AnsiArt, {.DosPath = true}), DoorSendResult::Sent);
  EXPECT_EQ(KitTest::ScreenRow(1), "  Hello");
  EXPECT_EQ(KitTest::ScreenRow(2), "World");
}

INSTANTIATE_TEST_SUITE_P(Flavours, SendFile, ::testing::Values(Flavour::Dos, Flavour::Os2), FlavourName);

}  // namespace
