// The sysop chat, both flavours: a transcript with keys from both sides and a
// backspace, compared byte for byte on the caller's side and cell for cell on
// the local screen; and the word wrap.
#include <poll.h>
#include <unistd.h>

#include <thread>

#include <portico/platform/wait/wait.h>
#include "support/kit_fixture.h"

using namespace portico;

namespace {

const std::string kAltC("\0\x2e", 2);

class Chat : public FlavourTest {
 protected:
  void SetUp() override {
    FlavourTest::SetUp();
    KitTest::LocalSession();  // no caller unless one connects
    ConSetEchoToStderr(false);
    ConSetWindow(1, 1, 80, 24);
    DoorState.AnsiOn = true;
    DoorState.CurrentForeground = 7;
    DoorState.CurrentBackground = 0;
    DoorState.InactivityMinutes = 5;
    LocalAnsiReset();
    ConSetForeground(7);
  }
};

// Reads the caller's socket until `want` has arrived (or a few seconds pass).
bool CallerSees(int fd, std::string& seen, const std::string& want) {
  for (int i = 0; i < 300 && seen.find(want) == std::string::npos; ++i) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10) > 0) {
      char buf[4096];
      ssize_t n = read(fd, buf, sizeof buf);
      if (n > 0) seen.append(buf, static_cast<size_t>(n));
    }
  }
  return seen.find(want) != std::string::npos;
}

TEST_P(Chat, TranscriptFromBothSides) {
  KitTest::ConnectCaller();
  DoorWrite("Prompt> ");
  ConInjectKeys(kAltC);
  std::string seen;
  std::thread feeder([&] {
    const int fd = KitTest::CallerFd();
    if (!CallerSees(fd, seen, "ALT-C quits")) return;
    KitTest::CallerSends("cd");
    if (!CallerSees(fd, seen, "d")) return;
    ConInjectKeys("ef\b");
    PlatformWake();
    if (!CallerSees(fd, seen, "\b \b")) return;
    ConInjectKeys("\x1b");
    PlatformWake();
    if (!CallerSees(fd, seen, "later")) return;
    ConInjectKeys("z");
    PlatformWake();
  });
  const uint8_t key = DoorReadKey();
  feeder.join();
  EXPECT_EQ(key, GetParam() == Flavour::Dos ? 'z' : 0);
  seen += KitTest::CallerReceived();

  const std::string banner = "\x1b[40m\r\n\x1b[0;34m[\x1b[1;34mYou are now in CHAT, ALT-C quits\x1b[0;34m]\r\n\x1b[1;34m";
  std::string expected = "Prompt> " + banner;
  if (GetParam() == Flavour::Dos) {
    expected += "\x1b[1;31mcd\x1b[1;34mef\b \b\r\n\x1b[1;35mChat with ya later..\r\n\x1b[0;37m";
  } else {
    expected += "\x1b[1;31mc\x1b[1;31md\x1b[1;34me\x1b[1;34mf\x1b[1;34m\b \b\x1b[1;34m";
    expected += "\r\n\x1b[1;35mChat with you later!\r\n\x1b[0;37m\x1b[40m";
    // The line that was on screen when the chat began comes back, cursor where it stood.
    expected += "Prompt> " + std::string(71, ' ') + std::string(71, '\b') + "\x1b[0;37m\x1b[40m";
  }
  EXPECT_EQ(seen, expected);

  // The local screen shows the same, in each side's colour.
  EXPECT_EQ(KitTest::ScreenRow(2), "[You are now in CHAT, ALT-C quits]");
  EXPECT_EQ(KitTest::ScreenRow(3), "cde");
  EXPECT_EQ(ConCellAt(1, 3).Attr, 12);
  EXPECT_EQ(ConCellAt(3, 3).Attr, 9);
  EXPECT_EQ(KitTest::ScreenRow(4), GetParam() == Flavour::Dos ? "Chat with ya later.." : "Chat with you later!");
  EXPECT_EQ(ConCellAt(1, 4).Attr, 13);
  if (GetParam() == Flavour::Os2) {
    EXPECT_EQ(KitTest::ScreenRow(5), "Prompt>");
    EXPECT_EQ(ConWhereX(), 9);
  }
}

TEST_P(Chat, AWordTypedPastColumn78MovesToTheNextLine) {
  KitTest::ConnectCaller();
  ConInjectKeys(kAltC + std::string(69, 'x') + " abcdefghij" + "\x1b" + "z");
  DoorReadKey();
  EXPECT_EQ(KitTest::ScreenRow(3), std::string(69, 'x'));
  EXPECT_EQ(KitTest::ScreenRow(4), "abcdefghij");
  // The word (8 letters when the cursor passed column 78) is erased on both
  // screens: countdown's wrap column is after the blank, so the blank stays;
  // countdown2's is the blank's own column, so it is erased too.
  const std::string received = KitTest::CallerReceived();
  size_t erased = 0;
  for (size_t p = received.find("\b \b"); p != std::string::npos; p = received.find("\b \b", p + 1)) ++erased;
  EXPECT_EQ(erased, GetParam() == Flavour::Dos ? 8u : 9u);
  EXPECT_NE(received.find("\r\nabcdefgh"), std::string::npos);
}

TEST_P(Chat, ALongRunWithoutBlanksIsNeverMoved) {
  ConInjectKeys(kAltC + std::string(85, 'y') + "\x1b" + "z");
  DoorReadKey();
  // 21 or more characters: nothing is erased, the screen wraps where it wraps.
  EXPECT_EQ(KitTest::ScreenRow(3), std::string(80, 'y'));
  EXPECT_EQ(KitTest::ScreenRow(4).substr(0, 5), "yyyyy");
}

TEST(ChatDos, ForegroundBeforeTheChatComesBackAndTheBackgroundIsBlack) {
  KitTest::Fresh(Flavour::Dos);
  KitTest::LocalSession();  // no caller unless one connects
  ConSetEchoToStderr(false);
  DoorState.InactivityMinutes = 5;
  DoorState.AnsiOn = true;
  DoorSetColors(10, 1);
  ConInjectKeys(kAltC + "\x1b" + "z");
  DoorReadKey();
  EXPECT_EQ(DoorState.CurrentForeground, 10);
  EXPECT_EQ(DoorState.CurrentBackground, 0);
}

INSTANTIATE_TEST_SUITE_P(Flavours, Chat, ::testing::Values(Flavour::Dos, Flavour::Os2), FlavourName);

}  // namespace
