// The sysop's keyboard: what a terminal sends (xterm-256color, through curses
// on a pseudo-terminal) becomes the PC's key codes, and injected keys follow
// the same convention.

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/console/console.h"
#include "platform/console/console_internal.h"
#include "support/sysop_pty.h"

namespace {

using Codes = std::vector<int>;

class ConsoleKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TERM", "xterm-256color", 1);
    ConResetForTest();
    ConInitForTest(pty_.Slave());
    ASSERT_TRUE(ConStartTerminal());
    pty_.Received();
  }
  void TearDown() override { ConResetForTest(); }

  // Pumps the keyboard for about ms milliseconds, collecting key codes as
  // ConReadKey returns them.
  void Collect(Codes& codes, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{ConKeyboardFd(), POLLIN, 0};
      poll(&p, 1, 10);
      ConPumpKeyboard();
      uint8_t code;
      while (ConTakeKeyCode(code)) codes.push_back(code);
      pty_.Received(0);  // keep the terminal's output flowing
    }
  }

  // Types the bytes and returns the codes they give: waits for the expected
  // number, then a little longer for any extra.
  Codes Typed(const std::string& bytes, size_t expected) {
    pty_.Type(bytes);
    Codes codes;
    for (int i = 0; i < 100 && codes.size() < expected; ++i) Collect(codes, 10);
    Collect(codes, 120);
    return codes;
  }

  SysopPty pty_;
};

TEST_F(ConsoleKeys, TerminalBytesBecomePcKeyCodes) {
  const struct {
    const char* Name;
    std::string Bytes;
    Codes Expected;
  } cases[] = {
      {"letter", "a", {97}},
      {"Enter", "\r", {13}},
      {"Backspace as DEL", "\x7f", {8}},
      {"Backspace as BS", "\b", {8}},
      {"Ctrl-A", "\x01", {1}},
      {"Ctrl-C is code 3 here", "\x03", {3}},
      {"Tab", "\t", {9}},
      {"Ctrl-@ is the PC's Ctrl-2", std::string(1, '\0'), {0, 3}},
      {"F1", "\x1bOP", {0, 59}},
      {"F2", "\x1bOQ", {0, 60}},
      {"F4", "\x1bOS", {0, 62}},
      {"F5", "\x1b[15~", {0, 63}},
      {"F9", "\x1b[20~", {0, 67}},
      {"F10", "\x1b[21~", {0, 68}},
      {"Home", "\x1bOH", {0, 71}},
      {"Up", "\x1bOA", {0, 72}},
      {"PgUp", "\x1b[5~", {0, 73}},
      {"Left", "\x1bOD", {0, 75}},
      {"Right", "\x1bOC", {0, 77}},
      {"End", "\x1bOF", {0, 79}},
      {"Down", "\x1bOB", {0, 80}},
      {"PgDn", "\x1b[6~", {0, 81}},
      {"Ins", "\x1b[2~", {0, 82}},
      {"Del", "\x1b[3~", {0, 83}},
      {"ALT-C", "\x1b" "c", {0, 46}},
      {"ALT-H", "\x1bh", {0, 35}},
      {"ALT-Shift-C", "\x1b" "C", {0, 46}},
      {"ALT-Q", "\x1bq", {0, 16}},
      {"ALT-P", "\x1bp", {0, 25}},
      {"ALT-A", "\x1b" "a", {0, 30}},
      {"ALT-L", "\x1bl", {0, 38}},
      {"ALT-Z", "\x1bz", {0, 44}},
      {"ALT-M", "\x1bm", {0, 50}},
      {"ALT-1", "\x1b" "1", {0, 120}},
      {"ALT-9", "\x1b" "9", {0, 128}},
      {"ALT-0", "\x1b" "0", {0, 129}},
      {"ALT-minus", "\x1b-", {0, 130}},
      {"ALT-equals", "\x1b=", {0, 131}},
      {"lone ESC after the delay", "\x1b", {27}},
      {"two ESCs", "\x1b\x1b", {27, 27}},
      {"ESC before a key without an ALT code", "\x1b!", {27, 33}},
      {"UTF-8 with a place in code page 437", "\xC3\xA9\xE2\x96\x91", {130, 176}},
      {"UTF-8 without one is dropped", "\xE2\x82\xAC" "b", {98}},
      {"typed PC symbols are not control codes", "\xE2\x99\xA5" "c", {99}},
      {"a burst of keys", "ab\x1b" "cd\x1bOA", {97, 98, 0, 46, 100, 0, 72}},
  };
  for (const auto& c : cases) EXPECT_EQ(Typed(c.Bytes, c.Expected.size()), c.Expected) << c.Name;
}

TEST_F(ConsoleKeys, EscFollowedLateByAKeyIsNotAlt) {
  pty_.Type("\x1b");
  Codes codes;
  Collect(codes, 200);
  pty_.Type("h");
  Collect(codes, 150);
  EXPECT_EQ(codes, (Codes{27, 104}));
}

TEST_F(ConsoleKeys, InjectedKeysFollowThePcConvention) {
  ConInjectKeys(std::string("a\0H\0", 4));  // a, Up, then a lone code 0
  EXPECT_TRUE(ConKeyCodeWaiting());
  Codes codes;
  uint8_t code;
  while (ConTakeKeyCode(code)) codes.push_back(code);
  EXPECT_EQ(codes, (Codes{97, 0, 72, 0}));
  EXPECT_FALSE(ConKeyCodeWaiting());
}

TEST(ConsoleKeyTables, AltLettersFollowTheKeyboardRows) {
  const std::string rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  const int first[] = {16, 30, 44};
  for (int r = 0; r < 3; ++r)
    for (size_t i = 0; i < rows[r].size(); ++i)
      EXPECT_EQ(ConAltScanOf(static_cast<char32_t>(rows[r][i])), first[r] + static_cast<int>(i)) << rows[r][i];
  EXPECT_EQ(ConAltScanOf(U'!'), -1);
  EXPECT_EQ(ConAltScanOf(U'é'), -1);
}

}  // namespace
