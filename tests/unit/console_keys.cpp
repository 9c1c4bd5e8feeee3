// The sysop's keyboard: what a terminal sends (xterm-256color, through curses
// on a pseudo-terminal) becomes the PC's key codes, and injected keys follow
// the same convention. The keys of xterm, screen, tmux, the Linux console and
// rxvt decode as their real terminfo entries give them, and in the other
// common forms any of them may send.

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <portico/platform/console/console.h>
#include <portico/platform/console/console_internal.h>
#include "support/sysop_pty.h"
#include "support/terminfo_caps.h"

using namespace portico;

namespace {

using Codes = std::vector<int>;

class ConsoleKeys : public ::testing::Test {
 protected:
  void SetUp() override { StartOn("xterm-256color"); }
  void StartOn(const char* term) {
    setenv("TERM", term, 1);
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

struct PcKey {
  const char* Cap;  // terminfo name
  const char* Name;
  int Scan;
};
constexpr PcKey kPcKeys[] = {
    {"kcuu1", "Up", 72},     {"kcud1", "Down", 80},  {"kcub1", "Left", 75}, {"kcuf1", "Right", 77},
    {"khome", "Home", 71},   {"kend", "End", 79},    {"kich1", "Ins", 82},  {"kdch1", "Del", 83},
    {"kpp", "PgUp", 73},     {"knp", "PgDn", 81},    {"kf1", "F1", 59},     {"kf2", "F2", 60},
    {"kf3", "F3", 61},       {"kf4", "F4", 62},      {"kf5", "F5", 63},     {"kf6", "F6", 64},
    {"kf7", "F7", 65},       {"kf8", "F8", 66},      {"kf9", "F9", 67},     {"kf10", "F10", 68},
    {"kf11", "F11", 133},    {"kf12", "F12", 134},
};

// The forms a terminal may send whatever its type claims: cursor keys with
// and without application mode, the editing keys of xterm, VT220, rxvt and
// the Linux console, the function keys in VT100, VT220, rxvt and Linux
// console forms.
struct KeyForm {
  const char* Bytes;
  int Scan;
};
constexpr KeyForm kCommonForms[] = {
    {"\x1b[A", 72},   {"\x1bOA", 72},   {"\x1b[B", 80},   {"\x1bOB", 80},   {"\x1b[C", 77},   {"\x1bOC", 77},
    {"\x1b[D", 75},   {"\x1bOD", 75},   {"\x1b[H", 71},   {"\x1bOH", 71},   {"\x1b[1~", 71},  {"\x1b[7~", 71},
    {"\x1b[F", 79},   {"\x1bOF", 79},   {"\x1b[4~", 79},  {"\x1b[8~", 79},  {"\x1b[2~", 82},  {"\x1b[3~", 83},
    {"\x1b[5~", 73},  {"\x1b[6~", 81},  {"\x1bOP", 59},   {"\x1bOQ", 60},   {"\x1bOR", 61},   {"\x1bOS", 62},
    {"\x1b[11~", 59}, {"\x1b[12~", 60}, {"\x1b[13~", 61}, {"\x1b[14~", 62}, {"\x1b[[A", 59},  {"\x1b[[B", 60},
    {"\x1b[[C", 61},  {"\x1b[[D", 62},  {"\x1b[[E", 63},  {"\x1b[15~", 63}, {"\x1b[17~", 64}, {"\x1b[18~", 65},
    {"\x1b[19~", 66}, {"\x1b[20~", 67}, {"\x1b[21~", 68}, {"\x1b[23~", 133}, {"\x1b[24~", 134},
};

std::string Printable(const std::string& bytes) {
  std::string out;
  for (char c : bytes) out += c == '\x1b' ? std::string("ESC") : std::string(1, c);
  return out;
}

class ConsoleKeysByTerminal : public ConsoleKeys, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {}
};

TEST_P(ConsoleKeysByTerminal, EveryKeyOfTheDescriptionAndEveryCommonFormIsOnePcKey) {
  const char* term = GetParam();
  std::string typed;
  Codes expected;
  std::string names;
  for (const auto& key : kPcKeys) {
    const std::string bytes = TerminfoString(term, key.Cap);
    ASSERT_FALSE(bytes.empty()) << term << " lists no " << key.Cap;
    typed += bytes;
    expected.insert(expected.end(), {0, key.Scan});
    names += std::string(key.Name) + "=" + Printable(bytes) + " ";
  }
  for (const auto& form : kCommonForms) {
    typed += form.Bytes;
    expected.insert(expected.end(), {0, form.Scan});
    names += Printable(form.Bytes) + " ";
  }
  // A key this system has no place for is dropped whole; the letter after it
  // shows nothing of it leaked.
  typed += "\x1b[1;5Cz";
  expected.push_back('z');

  StartOn(term);
  EXPECT_EQ(Typed(typed, expected.size()), expected) << term << ": " << names;
}

INSTANTIATE_TEST_SUITE_P(RealTerminfo, ConsoleKeysByTerminal,
                         ::testing::Values("xterm", "xterm-256color", "screen", "tmux-256color", "linux", "rxvt"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           for (char& ch : name)
                             if (ch == '-') ch = '_';
                           return name;
                         });

TEST_F(ConsoleKeys, AnUnknownSequenceIsDroppedButATypedBracketIsNot) {
  const struct {
    const char* Name;
    std::string Bytes;
    Codes Expected;
  } cases[] = {
      {"ctrl-right, then a key", "\x1b[1;5Ca", {97}},
      {"ESC [ alone is what was typed", "\x1b[", {27, '['}},
      {"a sequence cut short: the control character after it stays", "\x1b[2\r", {13}},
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
