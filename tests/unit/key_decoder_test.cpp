// The caller's keys out of the bytes real terminals send: one row per form,
// each naming where its bytes come from, fed whole and cut at every byte (at
// each cut inside a key the decoder must say more is coming, so the reader
// waits for it instead of answering early). Then what is no key (reports,
// a terminal's answer strings, mouse reports, overlong and cut-short
// sequences), ESC and the key after it, single bytes, and the cursor-position
// report the kit may ask for.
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

std::string Show(const KeyStep& step) {
  if (step.HasReport) return "Report " + std::to_string(step.Report.Row) + ";" + std::to_string(step.Report.Column);
  return Show(step.Event);
}

// Feeds bytes as the reader does: a byte handed back is fed again.
void FeedAll(KeyDecoder& d, const std::string& bytes, std::vector<std::string>& out) {
  for (const char c : bytes) {
    for (KeyStep step = d.Feed(static_cast<uint8_t>(c));;) {
      if (step.HasEvent || step.HasReport) out.push_back(Show(step));
      if (!step.Unread) break;
      step = d.Feed(static_cast<uint8_t>(c));
    }
  }
}

std::vector<std::string> Decode(const std::string& bytes, bool pauseAtEnd = true, bool reportAwaited = false) {
  KeyDecoder d;
  d.AwaitCursorReport(reportAwaited);
  std::vector<std::string> out;
  FeedAll(d, bytes, out);
  if (pauseAtEnd) {
    const KeyStep step = d.Pause();
    if (step.HasEvent) out.push_back(Show(step));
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
    // The line hands over a CR LF's or CR NUL's CR alone; what reaches the
    // decoder is one byte a key.
    {"CR is Enter", "\r", {"Enter"}},
    {"a lone LF is Enter", "\n", {"Enter"}},
    {"CR CR are two", "\r\r", {"Enter", "Enter"}},
    {"BS and DEL are Backspace", "\b\x7f", {"Backspace", "Backspace"}},
    {"TAB", "\t", {"Tab"}},
    {"other controls", "\x01\x03\x1a", {"Control 01", "Control 03", "Control 1A"}},
    {"NUL alone is dropped", std::string("a\0b", 3), {"Char 61", "Char 62"}},
    {"code page 437 characters", "\x82\xc9\xff", {"Char 82", "Char C9", "Char FF"}},
    {"code page 437's 0x9B and 0x9D are letters, no 8-bit CSI or OSC", "\x9b" "A\x9d", {"Char 9B", "Char 41", "Char 9D"}},
    {"a lone ESC, once the pause passes", "\x1b", {"Escape"}},
    {"ESC ESC: the first alone", "\x1b\x1b[A", {"Escape", "Up"}},
    {"ESC then a control", "\x1b\x03", {"Escape", "Control 03"}},
    {"ESC then ENTER", "\x1b\r", {"Escape", "Enter"}},
    {"ESC then a character past ASCII", "\x1b\x82", {"Escape", "Char 82"}},
    // ESC and a key in one piece (ALT and the key, or a slow link's packet):
    // both keys, unless the byte begins a sequence.
    {"ESC y at once is Escape, then y", "\x1by", {"Escape", "Char 79"}},
    {"ESC Y, ESC n", "\x1bY\x1bn", {"Escape", "Char 59", "Escape", "Char 6E"}},
    {"ESC then a digit, a blank, a tilde", "\x1b" "1\x1b \x1b~", {"Escape", "Char 31", "Escape", "Char 20", "Escape", "Char 7E"}},
    {"ESC then a backslash (ST with no string)", "\x1b\\", {"Escape", "Char 5C"}},
    {"ESC x then more keys", "\x1bxyz", {"Escape", "Char 78", "Char 79", "Char 7A"}},
    {"ESC O begins SS3 even with a letter it has no key for", "\x1bOy", {}},
    {"ESC [ begins CSI even with a letter it has no key for", "\x1b[y", {}},
    {"a sequence cut short by ENTER", "\x1b[1\r", {"Enter"}},
    {"a sequence cut short by ESC", "\x1b[1\x1b[B", {"Down"}},
    {"SS3 cut short by a control", "\x1bO\x03", {"Control 03"}},
    {"Linux console prefix cut short", "\x1b[[\ra", {"Enter", "Char 61"}},
    {"ESC [ left hanging is dropped at the pause", "\x1b[", {}},
    {"a cursor position report not awaited is no key", "\x1b[12;40R", {}},
    {"a cursor position report from row 1 not awaited is F3 with a modifier", "\x1b[1;40R", {"F3"}},
    {"a device attributes reply is no key", "\x1b[?1;2c", {}},
    {"an SGR mouse report is no key", "\x1b[<0;10;5M", {}},
    {"an urxvt mouse report is no key", "\x1b[32;10;5M", {}},
    {"bracketed paste markers go, the text stays", "\x1b[200~hi\x1b[201~", {"Char 68", "Char 69"}},
    {"modifyOtherKeys is no key", "\x1b[27;5;9~", {}},
    {"an unknown number", "\x1b[99~", {}},
    {"a letter with a number that is no modifier", "\x1b[5A", {}},
    {"a keypad 5 (Linux console)", "\x1b[G", {}},
    {"an intermediate byte", "\x1b[1 A", {}},
    {"an unknown SS3", "\x1bOz", {}},
    {"a huge number is no key and no overflow", "\x1b[99999999999999999999~", {}},
    // Strings end at ST or BEL, or are cut off; nothing of one is a key.
    {"an OSC string cut short by ENTER: the ENTER stays", "\x1b]11;rgb:00\r", {"Enter"}},
    {"an OSC string cancelled by CAN", "\x1b]11;rgb:00\x18q", {"Char 71"}},
    {"a DCS string cancelled by SUB", "\x1bP1$r0\x1aq", {"Char 71"}},
    {"an OSC string ended by a new sequence", "\x1b]11;rgb:00\x1b[A", {"Up"}},
    {"an OSC string ended by an ESC that is no ST", "\x1b]11;rgb:00\x1bq", {"Char 71"}},
    {"a string left hanging is dropped at the pause", "\x1b]11;rgb:0000/00", {}},
    {"a string holds code page 437 bytes and DEL", "\x1b_\x82\x7f\xff\x1b\\q", {"Char 71"}},
    {"an X10 mouse report cut short by ENTER", "\x1b[M \r", {"Enter"}},
    {"an X10 mouse report left hanging is dropped at the pause", "\x1b[M !", {}},
};

TEST(KeyDecoder, SingleBytesEscapeAndWhatIsNoKey) {
  for (const BytesCase& c : kSingleBytes) EXPECT_EQ(Decode(c.Bytes), c.Events) << c.Name;
}

struct ReplyCase {
  const char* Source;  // what asked for it, and where its bytes come from
  std::string Bytes;
};

// What terminals answer the queries a door (or the kit) may send, and a
// mouse click; without care their insides reach a field as typed text.
const ReplyCase kTerminalReplies[] = {
    // xterm ctlseqs, "Operating System Commands", OSC Ps ; ? : the colour as
    // the query would set it, ended as the query was (ST or BEL).
    {"OSC 11 background colour (xterm ctlseqs), ended by ST", "\x1b]11;rgb:0000/0000/0000\x1b\\"},
    {"OSC 11 background colour (xterm ctlseqs), ended by BEL", "\x1b]11;rgb:0000/0000/0000\x07"},
    // xterm ctlseqs, CSI > 0 q (XTVERSION): "DCS > | text ST".
    {"XTVERSION (xterm ctlseqs): DCS > | xterm(367) ST", "\x1bP>|xterm(367)\x1b\\"},
    // xterm ctlseqs, DCS $ q m ST (DECRQSS for SGR): "DCS 1 $ r Pt ST".
    {"DECRQSS SGR (xterm ctlseqs): DCS 1 $ r 0;1m ST", "\x1bP1$r0;1m\x1b\\"},
    // xterm ctlseqs, "X10 compatibility mode": CSI M Cb Cx Cy, each 32 more
    // than the button (0, the first), the column and the row (1, 1).
    {"X10 mouse, button 1 at column 1 row 1 (xterm ctlseqs)", "\x1b[M !!"},
    {"X10 mouse far right and down (bytes past 127)", "\x1b[M#\xdf\xb8"},
    // The other strings ECMA-48 names; kitty answers its graphics in APC.
    {"APC (kitty's graphics answer)", "\x1b_Gi=31;OK\x1b\\"},
    {"PM", "\x1b^private\x1b\\"},
    {"SOS", "\x1bXstart of string\x1b\\"},
    {"DCS ended by BEL", "\x1bP1$r0m\x07"},
};

TEST(KeyDecoder, TerminalRepliesAreReadWholeAndDropped) {
  for (const ReplyCase& r : kTerminalReplies) {
    EXPECT_EQ(Decode(r.Bytes), std::vector<std::string>{}) << r.Source;
    for (size_t cut = 1; cut < r.Bytes.size(); ++cut) {
      KeyDecoder d;
      std::vector<std::string> out;
      FeedAll(d, r.Bytes.substr(0, cut), out);
      EXPECT_TRUE(d.MidSequence()) << r.Source << ": does not wait after " << cut << " bytes";
      FeedAll(d, r.Bytes.substr(cut), out);
      EXPECT_TRUE(out.empty()) << r.Source << " cut after " << cut;
      EXPECT_FALSE(d.MidSequence()) << r.Source << " cut after " << cut;
    }
    // Between keys typed before and after it: only those.
    EXPECT_EQ(Decode("y" + r.Bytes + "es\r"), (std::vector<std::string>{"Char 79", "Char 65", "Char 73", "Enter"}))
        << r.Source;
  }
}

TEST(KeyDecoder, CursorPositionReportOnlyWhenAwaited) {
  // xterm's answer to ESC [ 6 n from row 1 column 40, and from row 12.
  EXPECT_EQ(Decode("\x1b[1;40R", true, true), std::vector<std::string>{"Report 1;40"});
  EXPECT_EQ(Decode("\x1b[12;40R", true, true), std::vector<std::string>{"Report 12;40"});
  EXPECT_EQ(Decode("\x1b[R", true, true), std::vector<std::string>{"Report 1;1"});
  // Not awaited: row 1's is xterm's F3 with a modifier, the rest no key.
  EXPECT_EQ(Decode("\x1b[1;40R"), std::vector<std::string>{"F3"});
  EXPECT_EQ(Decode("\x1b[12;40R"), std::vector<std::string>{});
  // One report per ask: the next is a key again, and keys before the report
  // (SS3 R is F3 too) stay keys.
  KeyDecoder d;
  d.AwaitCursorReport(true);
  std::vector<std::string> out;
  FeedAll(d, "\x1bOR" "a\x1b[1;40R\x1b[1;40R", out);
  EXPECT_EQ(out, (std::vector<std::string>{"F3", "Char 61", "Report 1;40", "F3"}));
  EXPECT_FALSE(d.CursorReportAwaited());
  // Withdrawn when none came.
  d.AwaitCursorReport(true);
  d.AwaitCursorReport(false);
  out.clear();
  FeedAll(d, "\x1b[1;2R", out);
  EXPECT_EQ(out, std::vector<std::string>{"F3"});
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

TEST(KeyDecoder, StringsOfAnyLengthAreDroppedWholeAndNothingGrows) {
  // A DCS string far past the bound: nothing of it is a key, the decoder
  // keeps count only up to the bound, and the key after its end (ST, BEL),
  // or after a pause when it never ends, is read.
  for (const size_t length : {KeyDecoder::kMaxSequenceBytes, size_t{100000}}) {
    for (const std::string& end : {std::string("\x1b\\"), std::string("\x07"), std::string()}) {
      KeyDecoder d;
      std::vector<std::string> out;
      FeedAll(d, "\x1bP", out);
      for (size_t i = 0; i < length; ++i) {
        FeedAll(d, i % 3 ? "q" : "\x9b", out);  // letters, and code page 437's 0x9B
        ASSERT_LE(d.SequenceBytes(), KeyDecoder::kMaxSequenceBytes) << length;
      }
      EXPECT_TRUE(d.MidSequence()) << length;
      FeedAll(d, end, out);
      if (end.empty()) d.Pause();
      FeedAll(d, "k", out);
      EXPECT_EQ(out, std::vector<std::string>{"Char 6B"}) << "length " << length << ", end " << end.size();
    }
  }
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
