// The caller's keys out of the bytes real terminals send: one row per form,
// each naming where its bytes come from, fed whole and cut at every byte (at
// each cut inside a key the decoder must say more is coming, so the reader
// waits for it instead of answering early). Then what is no key (reports,
// ALT and a letter, overlong and cut-short sequences), line ends and a pause.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <portico/door/input/key_decoder.h>
#include "support/key_forms.h"

using namespace portico;

namespace {

std::string KeyName(Key key) {
  static const char* const kNames[] = {"Char", "Control", "Enter", "Tab", "Backspace", "Escape", "Up", "Down",
                                       "Left", "Right", "Home", "End", "PageUp", "PageDown", "Insert", "Delete",
                                       "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
                                       "BackTab"};
  return kNames[static_cast<size_t>(key)];
}

// An event as the tables write it: the key's name, and for characters and
// controls the code ("Char 61", "Control 03").
std::string Show(const InputEvent& e) {
  std::string s = KeyName(e.key);
  if (e.key == Key::Char || e.key == Key::Control) {
    char hex[4];
    std::snprintf(hex, sizeof hex, " %02X", e.ch);
    s += hex;
  }
  return s;
}

// Feeds bytes as the reader does: a byte handed back is fed again.
void FeedAll(KeyDecoder& d, const std::string& bytes, std::vector<std::string>& out) {
  for (const char c : bytes) {
    for (KeyStep step = d.Feed(static_cast<uint8_t>(c));;) {
      if (step.HasEvent) out.push_back(Show(step.Event));
      if (!step.Unread) break;
      step = d.Feed(static_cast<uint8_t>(c));
    }
  }
}

std::vector<std::string> Decode(const std::string& bytes, bool pauseAtEnd = true) {
  KeyDecoder d;
  std::vector<std::string> out;
  FeedAll(d, bytes, out);
  if (pauseAtEnd) {
    const KeyStep step = d.Pause();
    if (step.HasEvent) out.push_back(Show(step.Event));
  }
  return out;
}

TEST(KeyDecoder, EveryFormWholeAndCutAtEveryByte) {
  for (const KeyForm& f : kKeyForms) {
    EXPECT_EQ(Decode(f.Bytes), std::vector<std::string>{f.Key}) << f.Source;
    for (size_t cut = 1; cut < f.Bytes.size(); ++cut) {
      KeyDecoder d;
      std::vector<std::string> out;
      FeedAll(d, f.Bytes.substr(0, cut), out);
      EXPECT_TRUE(out.empty()) << f.Source << ": answered after " << cut << " bytes";
      EXPECT_TRUE(d.MidSequence()) << f.Source << ": does not wait after " << cut << " bytes";
      FeedAll(d, f.Bytes.substr(cut), out);
      EXPECT_EQ(out, std::vector<std::string>{f.Key}) << f.Source << " cut after " << cut;
      EXPECT_FALSE(d.MidSequence()) << f.Source;
    }
    // Between two characters, so nothing around the key is lost or taken.
    EXPECT_EQ(Decode("a" + f.Bytes + "b"), (std::vector<std::string>{"Char 61", f.Key, "Char 62"})) << f.Source;
  }
}

struct BytesCase {
  const char* Name;
  std::string Bytes;
  std::vector<std::string> Events;
};

const BytesCase kSingleBytes[] = {
    {"CR LF is one Enter (telnet line end)", "\r\n", {"Enter"}},
    {"CR NUL is one Enter (telnet line end)", std::string("\r\0", 2), {"Enter"}},
    {"LF alone is Enter", "\n", {"Enter"}},
    {"CR CR are two", "\r\r\n", {"Enter", "Enter"}},
    {"LF LF are two", "\n\n", {"Enter", "Enter"}},
    {"CR then a key", "\rx\n", {"Enter", "Char 78", "Enter"}},
    {"BS and DEL are Backspace", "\b\x7f", {"Backspace", "Backspace"}},
    {"TAB", "\t", {"Tab"}},
    {"other controls", "\x01\x03\x1a", {"Control 01", "Control 03", "Control 1A"}},
    {"NUL alone is dropped", std::string("a\0b", 3), {"Char 61", "Char 62"}},
    {"code page 437 characters", "\x82\xc9\xff", {"Char 82", "Char C9", "Char FF"}},
    {"a lone ESC, once the pause passes", "\x1b", {"Escape"}},
    {"ESC ESC: the first alone", "\x1b\x1b[A", {"Escape", "Up"}},
    {"ESC then a control", "\x1b\x03", {"Escape", "Control 03"}},
    {"ESC then ENTER", "\x1b\r", {"Escape", "Enter"}},
    {"ESC then a character past ASCII", "\x1b\x82", {"Escape", "Char 82"}},
    {"ALT and a letter is dropped", "\x1bxy", {"Char 79"}},
    {"a sequence cut short by ENTER", "\x1b[1\r", {"Enter"}},
    {"a sequence cut short by ESC", "\x1b[1\x1b[B", {"Down"}},
    {"SS3 cut short by a control", "\x1bO\x03", {"Control 03"}},
    {"Linux console prefix cut short", "\x1b[[\ra", {"Enter", "Char 61"}},
    {"ESC [ left hanging is dropped at the pause", "\x1b[", {}},
    {"a cursor position report is no key", "\x1b[12;40R", {}},
    {"a device attributes reply is no key", "\x1b[?1;2c", {}},
    {"an SGR mouse report is no key", "\x1b[<0;10;5M", {}},
    {"bracketed paste markers go, the text stays", "\x1b[200~hi\x1b[201~", {"Char 68", "Char 69"}},
    {"modifyOtherKeys is no key", "\x1b[27;5;9~", {}},
    {"an unknown number", "\x1b[99~", {}},
    {"a letter with a number that is no modifier", "\x1b[5A", {}},
    {"a keypad 5 (Linux console)", "\x1b[G", {}},
    {"an intermediate byte", "\x1b[1 A", {}},
    {"an unknown SS3", "\x1bOz", {}},
    {"a huge number is no key and no overflow", "\x1b[99999999999999999999~", {}},
};

TEST(KeyDecoder, SingleBytesLineEndsAndWhatIsNoKey) {
  for (const BytesCase& c : kSingleBytes) EXPECT_EQ(Decode(c.Bytes), c.Events) << c.Name;
}

TEST(KeyDecoder, WithoutJoinedLineEndsEveryByteIsAKey) {
  // The line editor's and the hot key's way: LF is a control, CR LF two keys.
  KeyDecoder d(false);
  std::vector<std::string> out;
  FeedAll(d, std::string("\r\n\n\r\0a", 6), out);
  EXPECT_EQ(out, (std::vector<std::string>{"Enter", "Control 0A", "Control 0A", "Enter", "Char 61"}));
}

TEST(KeyDecoder, APauseEndsALineEnd) {
  // A LF that comes long after the CR is a key of its own.
  KeyDecoder d;
  std::vector<std::string> out;
  FeedAll(d, "\r", out);
  d.Pause();
  FeedAll(d, "\n", out);
  EXPECT_EQ(out, (std::vector<std::string>{"Enter", "Enter"}));
}

TEST(KeyDecoder, OverlongSequencesAreDroppedWholeAndNothingGrows) {
  for (const size_t length : {KeyDecoder::kMaxSequenceBytes - 3, KeyDecoder::kMaxSequenceBytes,
                              KeyDecoder::kMaxSequenceBytes + 1, size_t{100000}}) {
    KeyDecoder d;
    std::vector<std::string> out;
    FeedAll(d, "\x1b[", out);
    for (size_t i = 0; i < length; ++i) {
      FeedAll(d, i % 2 ? ";" : "1", out);
      ASSERT_LE(d.SequenceBytes(), KeyDecoder::kMaxSequenceBytes) << length;
    }
    FeedAll(d, "Aq", out);
    EXPECT_EQ(out, std::vector<std::string>{"Char 71"}) << "parameters: " << length;
  }
  // Intermediate bytes without end, then a byte that cannot continue: it is
  // read as itself.
  KeyDecoder d;
  std::vector<std::string> out;
  FeedAll(d, "\x1b[" + std::string(5000, ' ') + "\r", out);
  EXPECT_LE(d.SequenceBytes(), KeyDecoder::kMaxSequenceBytes);
  EXPECT_EQ(out, std::vector<std::string>{"Enter"});
}

TEST(KeyDecoder, ScanCodesOfTheLocalKeyboard) {
  struct Row {
    uint8_t Scan;
    const char* Key;
  };
  // The PC keyboard's scan codes, as the local console gives extended keys.
  const Row rows[] = {{72, "Up"},     {80, "Down"},   {75, "Left"},   {77, "Right"},   {71, "Home"},
                      {79, "End"},    {73, "PageUp"}, {81, "PageDown"}, {82, "Insert"}, {83, "Delete"},
                      {59, "F1"},     {60, "F2"},     {61, "F3"},     {62, "F4"},      {63, "F5"},
                      {64, "F6"},     {65, "F7"},     {66, "F8"},     {67, "F9"},      {68, "F10"},
                      {133, "F11"},   {134, "F12"},   {15, "BackTab"}};
  for (const Row& r : rows) {
    Key key = Key::Char;
    ASSERT_TRUE(KeyForScanCode(r.Scan, key)) << int(r.Scan);
    EXPECT_EQ(KeyName(key), r.Key) << int(r.Scan);
  }
  // ALT-C, ALT-H, ALT-X and the keypad's middle have no name.
  for (const uint8_t scan : {46, 35, 45, 76, 0}) {
    Key key = Key::Char;
    EXPECT_FALSE(KeyForScanCode(scan, key)) << int(scan);
  }
}

}  // namespace
