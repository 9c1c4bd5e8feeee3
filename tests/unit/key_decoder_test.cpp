// The caller's keys out of the bytes real terminals send: one row per form,
// each naming where its bytes come from, fed whole and cut at every byte (at
// each cut inside a key the decoder must say more is coming, so the reader
// waits for it instead of answering early). Then what is no key (reports,
// ALT and a letter, overlong and cut-short sequences), line ends and a pause.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <portico/door/input/key_decoder.h>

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

struct KeyForm {
  const char* Source;
  std::string Bytes;
  const char* Key;
};

const KeyForm kForms[] = {
    // VT100 and ANSI cursor keys (xterm ctlseqs, "normal" cursor keys mode).
    {"VT100 Up", "\x1b[A", "Up"},
    {"VT100 Down", "\x1b[B", "Down"},
    {"VT100 Right", "\x1b[C", "Right"},
    {"VT100 Left", "\x1b[D", "Left"},
    {"xterm Home (PC-style)", "\x1b[H", "Home"},
    {"xterm End (PC-style)", "\x1b[F", "End"},
    // Application cursor keys and VT100 PF1-PF4 (xterm ctlseqs, DECCKM set).
    {"xterm application Up", "\x1bOA", "Up"},
    {"xterm application Down", "\x1bOB", "Down"},
    {"xterm application Right", "\x1bOC", "Right"},
    {"xterm application Left", "\x1bOD", "Left"},
    {"xterm application Home", "\x1bOH", "Home"},
    {"xterm application End", "\x1bOF", "End"},
    {"xterm F1 (PF1)", "\x1bOP", "F1"},
    {"xterm F2 (PF2)", "\x1bOQ", "F2"},
    {"xterm F3 (PF3)", "\x1bOR", "F3"},
    {"xterm F4 (PF4)", "\x1bOS", "F4"},
    {"keypad ENTER, application mode", "\x1bOM", "Enter"},
    // VT220 editing keypad and function keys (xterm ctlseqs, Linux console terminfo).
    {"VT220 Home (Find)", "\x1b[1~", "Home"},
    {"VT220 Insert", "\x1b[2~", "Insert"},
    {"VT220 Delete", "\x1b[3~", "Delete"},
    {"VT220 End (Select)", "\x1b[4~", "End"},
    {"VT220 PageUp", "\x1b[5~", "PageUp"},
    {"VT220 PageDown", "\x1b[6~", "PageDown"},
    {"xterm F5", "\x1b[15~", "F5"},
    {"xterm F6", "\x1b[17~", "F6"},
    {"xterm F7", "\x1b[18~", "F7"},
    {"xterm F8", "\x1b[19~", "F8"},
    {"xterm F9", "\x1b[20~", "F9"},
    {"xterm F10", "\x1b[21~", "F10"},
    {"xterm F11", "\x1b[23~", "F11"},
    {"xterm F12", "\x1b[24~", "F12"},
    // xterm's modifiers (ctlseqs "PC-Style Function Keys"): the key, modifier dropped.
    {"xterm Ctrl-Up", "\x1b[1;5A", "Up"},
    {"xterm Shift-Left", "\x1b[1;2D", "Left"},
    {"xterm Alt-End", "\x1b[1;3F", "End"},
    {"xterm Shift-F1", "\x1b[1;2P", "F1"},
    {"xterm Ctrl-F4", "\x1b[1;5S", "F4"},
    {"xterm Ctrl-Delete", "\x1b[3;5~", "Delete"},
    {"xterm Shift-F12", "\x1b[24;2~", "F12"},
    {"old xterm Ctrl-Up in SS3", "\x1bO5A", "Up"},
    {"xterm BackTab", "\x1b[Z", "BackTab"},
    // rxvt (rxvt(7) "Key Codes").
    {"rxvt Home", "\x1b[7~", "Home"},
    {"rxvt End", "\x1b[8~", "End"},
    {"rxvt F1", "\x1b[11~", "F1"},
    {"rxvt F2", "\x1b[12~", "F2"},
    {"rxvt F3", "\x1b[13~", "F3"},
    {"rxvt F4", "\x1b[14~", "F4"},
    {"rxvt Shift-Insert", "\x1b[2$", "Insert"},
    {"rxvt Ctrl-Delete", "\x1b[3^", "Delete"},
    {"rxvt Ctrl-Shift-Home", "\x1b[7@", "Home"},
    {"rxvt Shift-F5", "\x1b[15$", "F5"},
    {"rxvt Shift-Up", "\x1b[a", "Up"},
    {"rxvt Shift-Left", "\x1b[d", "Left"},
    {"rxvt Ctrl-Down", "\x1bOb", "Down"},
    {"rxvt Ctrl-Right", "\x1bOc", "Right"},
    // The Linux console (terminfo "linux": kf1-kf5, kf6 and up as VT220).
    {"Linux console F1", "\x1b[[A", "F1"},
    {"Linux console F2", "\x1b[[B", "F2"},
    {"Linux console F3", "\x1b[[C", "F3"},
    {"Linux console F4", "\x1b[[D", "F4"},
    {"Linux console F5", "\x1b[[E", "F5"},
    // ANSI-BBS terminals: SyncTERM's cterm keyboard.
    {"SyncTERM Home", "\x1b[H", "Home"},
    {"SyncTERM End", "\x1b[K", "End"},
    {"SyncTERM PageUp", "\x1b[V", "PageUp"},
    {"SyncTERM PageDown", "\x1b[U", "PageDown"},
    {"SyncTERM Insert", "\x1b[@", "Insert"},
    {"SyncTERM F5", "\x1bOt", "F5"},
    {"SyncTERM F6", "\x1bOu", "F6"},
    {"SyncTERM F7", "\x1bOv", "F7"},
    {"SyncTERM F8", "\x1bOl", "F8"},
    {"SyncTERM F9", "\x1bOw", "F9"},
    {"SyncTERM F10", "\x1bOx", "F10"},
};

TEST(KeyDecoder, EveryFormWholeAndCutAtEveryByte) {
  for (const KeyForm& f : kForms) {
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
