// Reading the sysop's keyboard through the console operations: key checks and
// reads, line input with its editing keys and length limits, delays, and
// Ctrl-C, which ends countdown and is an ordinary key for countdown2.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/kit_fixture.h"
#include "support/screen_dump.h"
#include "support/sysop_pty.h"
#include "support/vterm_screen.h"

namespace {

using ConsoleRead = FlavourTest;

TEST_P(ConsoleRead, KeyPressedConsumesNothingAndExtendedKeysReadAsZeroThenScanCode) {
  EXPECT_FALSE(ConKeyPressed());
  ConInjectKeys(std::string("a\0H", 3));
  EXPECT_TRUE(ConKeyPressed());
  EXPECT_TRUE(ConKeyPressed());
  EXPECT_EQ(ConReadKey(), 'a');
  EXPECT_EQ(ConReadKey(), 0);
  EXPECT_TRUE(ConKeyPressed());  // the scan code waits
  EXPECT_EQ(ConReadKey(), 72);
  EXPECT_FALSE(ConKeyPressed());
}

TEST_P(ConsoleRead, ReadLineEditsAndEchoes) {
  const struct {
    const char* Name;
    std::string Keys;
    std::string Line;
    std::string Shown;  // row 1 afterwards
  } cases[] = {
      {"Enter ends", "abc\r", "abc", "abc"},
      {"Backspace erases one", "abc\b\bd\r", "ad", "ad"},
      {"Backspace on an empty line", "\b\bq\r", "q", "q"},
      {"Esc erases the line", "abc\x1bxy\r", "xy", "xy"},
      {"extended keys are not taken", std::string("a\0Hb\r", 5), "ab", "ab"},
      {"control keys are not taken", "a\tb\x01\r", "ab", "ab"},
      {"code page 437 letters are", "\x82t\xE1\r", "\x82t\xE1", "\x82t\xE1"},
      {"Enter alone", "\r", "", ""},
      {"no keyboard: the line ends with the keys", "abc", "abc", "abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ConResetForTest();
    ConInjectKeys(c.Keys);
    EXPECT_EQ(ConReadLine(), c.Line);
    EXPECT_EQ(KitTest::ScreenRow(1), c.Shown);
    EXPECT_EQ(ConWhereX(), 1);  // the line end was written
    EXPECT_EQ(ConWhereY(), 2);
    EXPECT_FALSE(ConKeyPressed());
  }
}

TEST_P(ConsoleRead, ReadLineTakesNoMoreThanItsLimit) {
  const size_t limit = GetParam() == Flavour::Dos ? 126 : 255;
  ConInjectKeys(std::string(300, 'x') + "\b" + "\r");
  const Text line = ConReadLine();
  EXPECT_EQ(line, std::string(limit - 1, 'x'));
  std::string shown;
  for (int y = 1; y <= 5; ++y) shown += KitTest::ScreenRow(y);
  EXPECT_EQ(shown, std::string(limit - 1, 'x'));
}

TEST_P(ConsoleRead, CtrlCIsCtrlBreakForCountdownOnly) {
  switch (GetParam()) {
    case Flavour::Dos:
      EXPECT_EXIT(
          {
            DumpScreenAtExit();
            ConWrite("prompt ");
            ConInjectKeys("ab\x03");
            ConKeyPressed();
          },
          ::testing::ExitedWithCode(255), Exactly("07|prompt ^C\n"));
      EXPECT_EXIT(
          {
            DumpScreenAtExit();
            ConInjectKeys("\x03");
            ConReadKey();
          },
          ::testing::ExitedWithCode(255), Exactly("07|^C\n"));
      break;
    case Flavour::Os2:
      ConInjectKeys("\x03");
      EXPECT_TRUE(ConKeyPressed());
      EXPECT_EQ(ConReadKey(), 3);
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(BothFlavours, ConsoleRead, ::testing::Values(Flavour::Dos, Flavour::Os2), FlavourName);

// With a real terminal the reads block in the kit's wait until the sysop types.
class ConsoleReadTerminal : public ConsoleRead {
 protected:
  void SetUp() override {
    ConsoleRead::SetUp();
    setenv("TERM", "xterm-256color", 1);
    ConInitForTest(pty_.Slave());
  }
  void TearDown() override {
    ConResetForTest();
    ConsoleRead::TearDown();
  }
  SysopPty pty_;
};

TEST_P(ConsoleReadTerminal, ReadLineWaitsForTheSysopAndEchoesOnTheTerminal) {
  VTermScreenReader vt;
  ConWrite("Name> ");
  std::thread sysop([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    pty_.Type("Sysop Q\x7f" "Bob");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pty_.Type("\r");
  });
  const Text line = ConReadLine();
  sysop.join();
  EXPECT_EQ(line, "Sysop Bob");
  ConRefresh();
  vt.Feed(pty_.Received());
  EXPECT_EQ(vt.RowText(1), "Name> Sysop Bob");
  EXPECT_EQ(vt.CursorY(), 2);
  EXPECT_EQ(vt.CursorX(), 1);
}

TEST_P(ConsoleReadTerminal, ReadKeyWaitsForAKey) {
  // Taken before the typist starts its 100 ms: the key cannot come sooner.
  const auto start = std::chrono::steady_clock::now();
  std::thread sysop([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pty_.Type("\x1bOP");
  });
  EXPECT_EQ(ConReadKey(), 0);
  EXPECT_EQ(ConReadKey(), 59);  // F1
  sysop.join();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
}

TEST_P(ConsoleReadTerminal, DelayLastsAtLeastItsTimeAndDrawsTheScreen) {
  ConWrite("before the delay");
  const auto start = std::chrono::steady_clock::now();
  ConDelay(120);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(120));
  VTermScreenReader vt;
  vt.Feed(pty_.Received());
  EXPECT_EQ(vt.RowText(1), "before the delay");
}

INSTANTIATE_TEST_SUITE_P(BothFlavours, ConsoleReadTerminal, ::testing::Values(Flavour::Dos, Flavour::Os2),
                         FlavourName);

}  // namespace
