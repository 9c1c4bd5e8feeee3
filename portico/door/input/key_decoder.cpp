// The caller's keys out of the caller's bytes, and the sysop's extended keys
// by scan code. Each mapping is a table; the state machine only collects a
// sequence's parameters and looks its final byte up.
#include <portico/door/input/key_decoder.h>

#include <algorithm>
#include <iterator>

namespace portico {

namespace {

constexpr uint8_t kNul = 0;
constexpr uint8_t kBel = 7;
constexpr uint8_t kBs = 8;
constexpr uint8_t kTab = 9;
constexpr uint8_t kLf = 10;
constexpr uint8_t kCr = 13;
constexpr uint8_t kCan = 24;
constexpr uint8_t kSub = 26;
constexpr uint8_t kEsc = 27;
constexpr uint8_t kDel = 127;

// The bytes after ESC that begin a control string (ECMA-48 8.3.89 OSC, 8.3.27
// DCS, 8.3.128 SOS, 8.3.94 PM, 8.3.2 APC), which a terminal's answers come in.
constexpr uint8_t kStringIntroducers[] = {']', 'P', 'X', '^', '_'};

bool IsStringIntroducer(uint8_t b) {
  return std::find(std::begin(kStringIntroducers), std::end(kStringIntroducers), b) != std::end(kStringIntroducers);
}

// An X10 mouse report: CSI M and three bytes, the button and the column and
// row, each 32 more than the number (xterm ctlseqs, "X10 compatibility mode").
constexpr size_t kMouseReportBytes = 3;

constexpr int kLargestParameter = 9999;

struct ByteKey {
  uint8_t Final;
  Key Name;
};

// CSI with no number, or 1 and a modifier (xterm: CSI 1 ; 5 A is Ctrl-Up).
constexpr ByteKey kCsiLetterKeys[] = {
    {'A', Key::Up},       {'B', Key::Down},     {'C', Key::Right},   {'D', Key::Left},  // VT100, ANSI
    {'H', Key::Home},     {'F', Key::End},                                              // xterm, PC-style
    {'Z', Key::BackTab},                                                                // xterm, ECMA-48 CBT
    {'K', Key::End},      {'U', Key::PageDown}, {'V', Key::PageUp},  {'@', Key::Insert},  // ANSI-BBS, SyncTERM
    {'a', Key::Up},       {'b', Key::Down},     {'c', Key::Right},   {'d', Key::Left},  // rxvt, Shift held
};

// F1-F4 with a modifier: xterm sends CSI 1 ; 2 P for Shift-F1.
constexpr ByteKey kCsiModifiedPfKeys[] = {
    {'P', Key::F1}, {'Q', Key::F2}, {'R', Key::F3}, {'S', Key::F4},
};

// SS3 and one byte.
constexpr ByteKey kSs3Keys[] = {
    {'A', Key::Up},   {'B', Key::Down}, {'C', Key::Right}, {'D', Key::Left},  // application cursor keys
    {'H', Key::Home}, {'F', Key::End},                                        // xterm, application mode
    {'P', Key::F1},   {'Q', Key::F2},   {'R', Key::F3},    {'S', Key::F4},    // VT100 PF1-PF4, xterm F1-F4
    {'a', Key::Up},   {'b', Key::Down}, {'c', Key::Right}, {'d', Key::Left},  // rxvt, Ctrl held
    {'t', Key::F5},   {'u', Key::F6},   {'v', Key::F7},    {'l', Key::F8},    // SyncTERM
    {'w', Key::F9},   {'x', Key::F10},
    {'M', Key::Enter},                                                        // keypad ENTER
};

struct NumberKey {
  int Number;
  Key Name;
};

// CSI n ~ (VT220, xterm, the Linux console, PuTTY); rxvt ends the same
// numbers with $, ^ or @ for Shift, Ctrl or both.
constexpr NumberKey kCsiNumberKeys[] = {
    {1, Key::Home},    {2, Key::Insert},   {3, Key::Delete},  {4, Key::End},    {5, Key::PageUp},
    {6, Key::PageDown},
    {7, Key::Home},    {8, Key::End},                                           // rxvt
    {11, Key::F1},     {12, Key::F2},      {13, Key::F3},     {14, Key::F4},    // rxvt, PuTTY, VT220 style
    {15, Key::F5},     {17, Key::F6},      {18, Key::F7},     {19, Key::F8},    {20, Key::F9},
    {21, Key::F10},    {23, Key::F11},     {24, Key::F12},
};

// ESC [ [ and a letter: the Linux console's F1-F5.
constexpr ByteKey kLinuxFunctionKeys[] = {
    {'A', Key::F1}, {'B', Key::F2}, {'C', Key::F3}, {'D', Key::F4}, {'E', Key::F5},
};

// PC scan codes of the extended keys, as the local keyboard gives them.
struct ScanKey {
  uint8_t Scan;
  Key Name;
};
constexpr ScanKey kScanKeys[] = {
    {72, Key::Up},     {80, Key::Down},     {75, Key::Left},   {77, Key::Right},  {71, Key::Home},
    {79, Key::End},    {73, Key::PageUp},   {81, Key::PageDown}, {82, Key::Insert}, {83, Key::Delete},
    {59, Key::F1},     {60, Key::F2},       {61, Key::F3},     {62, Key::F4},     {63, Key::F5},
    {64, Key::F6},     {65, Key::F7},       {66, Key::F8},     {67, Key::F9},     {68, Key::F10},
    {133, Key::F11},   {134, Key::F12},     {15, Key::BackTab},
};

template <class Table, class Value>
bool Find(const Table& table, Value value, Key& key) {
  for (const auto& row : table) {
    if constexpr (requires { row.Final; }) {
      if (row.Final == value) return key = row.Name, true;
    } else if constexpr (requires { row.Number; }) {
      if (row.Number == value) return key = row.Name, true;
    } else {
      if (row.Scan == value) return key = row.Name, true;
    }
  }
  return false;
}

bool IsParameterByte(uint8_t b) { return b >= 0x30 && b <= 0x3F; }
bool IsIntermediateByte(uint8_t b) { return b >= 0x20 && b <= 0x2F; }
bool IsFinalByte(uint8_t b) { return b >= 0x40 && b <= 0x7E; }

// The character a named key stands for, where it has one.
uint8_t CharacterOf(Key key) {
  switch (key) {
    case Key::Enter:
      return kCr;
    case Key::Tab:
      return kTab;
    case Key::Escape:
      return kEsc;
    default:
      return 0;
  }
}

}  // namespace

InputEvent KeyForByte(uint8_t byte) {
  switch (byte) {
    case kCr:
    case kLf:
      return {Key::Enter, byte, KeySide::Caller};
    case kBs:
    case kDel:
      return {Key::Backspace, byte, KeySide::Caller};
    case kTab:
      return {Key::Tab, byte, KeySide::Caller};
    case kEsc:
      return {Key::Escape, byte, KeySide::Caller};
    default:
      if (byte < 32) return {Key::Control, byte, KeySide::Caller};
      return {Key::Char, byte, KeySide::Caller};
  }
}

bool KeyForScanCode(uint8_t scan, Key& key) { return Find(kScanKeys, scan, key); }

void KeyDecoder::Reset() {
  state_ = State::Ground;
  reportAwaited_ = false;
  length_ = 0;
}

KeyStep KeyDecoder::Done(Key key, uint8_t ch) {
  state_ = State::Ground;
  length_ = 0;
  KeyStep step;
  step.HasEvent = true;
  step.Event = InputEvent{key, ch != 0 ? ch : CharacterOf(key), KeySide::Caller};
  return step;
}

KeyStep KeyDecoder::Dropped() {
  state_ = State::Ground;
  length_ = 0;
  return {};
}

// A byte that cannot belong to the sequence under way ends it: what came is
// dropped and the byte is read again as itself.
KeyStep KeyDecoder::CutShort() {
  KeyStep step = Dropped();
  step.Unread = true;
  return step;
}

KeyStep KeyDecoder::Feed(uint8_t byte) {
  switch (state_) {
    case State::Ground:
    case State::Discard:
      break;
    case State::String:
    case State::StringEscape:
      // A string is dropped however long it is: its bytes are counted only
      // up to the bound, never kept.
      if (length_ < kMaxSequenceBytes) ++length_;
      break;
    default:
      if (length_ >= kMaxSequenceBytes) state_ = State::Discard;
      else ++length_;
      break;
  }
  switch (state_) {
    case State::Ground:
      return Ground(byte);
    case State::Escape:
      return AfterEscape(byte);
    case State::Csi:
      if (length_ == 3 && byte == '[') {  // ESC [ [
        state_ = State::LinuxFunction;
        return {};
      }
      if (length_ == 3 && byte == 'M') {  // ESC [ M: an X10 mouse report follows
        state_ = State::Mouse;
        return {};
      }
      return Parameter(byte);
    case State::Ss3:
      return Parameter(byte);
    case State::LinuxFunction: {
      Key key;
      if (Find(kLinuxFunctionKeys, byte, key)) return Done(key);
      if (IsFinalByte(byte)) return Dropped();
      return CutShort();
    }
    case State::Discard:
      // Too long to be a key: everything up to its final byte goes.
      if (IsParameterByte(byte) || IsIntermediateByte(byte)) return {};
      if (IsFinalByte(byte)) return Dropped();
      return CutShort();
    case State::String:
      return InString(byte);
    case State::StringEscape:
      return AfterStringEscape(byte);
    case State::Mouse:
      return InMouseReport(byte);
  }
  return Dropped();
}

KeyStep KeyDecoder::AfterEscape(uint8_t byte) {
  if (byte == '[' || byte == 'O') {
    state_ = byte == '[' ? State::Csi : State::Ss3;
    params_[0] = params_[1] = -1;
    paramCount_ = 0;
    private_ = intermediate_ = false;
    return {};
  }
  if (IsStringIntroducer(byte)) {
    state_ = State::String;
    return {};
  }
  // Anything else: the ESC was a key of its own (pressed alone, or with ALT
  // and a key), and the byte is read again as itself. A second ESC starts
  // what may be a sequence in turn.
  KeyStep step = Done(Key::Escape);
  step.Unread = true;
  return step;
}

KeyStep KeyDecoder::InString(uint8_t byte) {
  switch (byte) {
    case kBel:  // xterm ends OSC with BEL as well as ST; it ends the others here too
    case kCan:  // CAN and SUB cancel a string (ECMA-48 8.3.6, 8.3.148)
    case kSub:
      return Dropped();
    case kEsc:
      state_ = State::StringEscape;
      return {};
    default:
      // A terminal's answer holds no other control: one means the string
      // was cut off, and the control is the caller's key.
      if (byte < 0x20) return CutShort();
      return {};
  }
}

KeyStep KeyDecoder::AfterStringEscape(uint8_t byte) {
  if (byte == '\\') return Dropped();  // ST (ECMA-48 8.3.143)
  // ESC that is no ST ends the string, and may begin a sequence of its own.
  if (byte == '[' || byte == 'O' || IsStringIntroducer(byte)) {
    length_ = 2;
    return AfterEscape(byte);
  }
  return CutShort();
}

KeyStep KeyDecoder::InMouseReport(uint8_t byte) {
  // Every byte of a report is 32 or more: a control is the caller's key.
  if (byte < 0x20) return CutShort();
  if (length_ < 3 + kMouseReportBytes) return {};
  return Dropped();
}

KeyStep KeyDecoder::Ground(uint8_t byte) {
  switch (byte) {
    case kEsc:
      state_ = State::Escape;
      length_ = 1;
      return {};
    case kNul:
      // Dropped: padding, line noise.
      return {};
    default: {
      const InputEvent event = KeyForByte(byte);
      return Done(event.key, event.ch);
    }
  }
}

// A byte of a CSI or SS3 sequence after its introducer.
KeyStep KeyDecoder::Parameter(uint8_t byte) {
  if (byte >= '0' && byte <= '9' && !intermediate_) {
    if (paramCount_ == 0) paramCount_ = 1;
    if (paramCount_ <= 2) {
      int& p = params_[paramCount_ - 1];
      p = std::min(kLargestParameter, std::max(p, 0) * 10 + (byte - '0'));
    }
    return {};
  }
  if (byte == ';' || byte == ':') {
    if (paramCount_ == 0) paramCount_ = 1;
    if (paramCount_ < 255) ++paramCount_;
    return {};
  }
  if (IsParameterByte(byte)) {  // < = > ?: a report or a private form, no key
    private_ = true;
    return {};
  }
  // rxvt ends Shift and an editing or function key with $, which in other
  // sequences is an intermediate byte.
  if (byte == '$' && state_ == State::Csi && paramCount_ > 0 && !private_ && !intermediate_) return FinishCsi(byte);
  if (IsIntermediateByte(byte)) {
    intermediate_ = true;
    return {};
  }
  if (IsFinalByte(byte)) return state_ == State::Csi ? FinishCsi(byte) : FinishSs3(byte);
  return CutShort();
}

KeyStep KeyDecoder::FinishCsi(uint8_t final) {
  if (private_ || intermediate_) return Dropped();
  if (final == 'R' && reportAwaited_ && paramCount_ <= 2) {
    // The cursor-position report (DSR 6's answer, ECMA-48 8.3.14 CPR); an
    // absent number is 1.
    reportAwaited_ = false;
    KeyStep step = Dropped();
    step.HasReport = true;
    step.Report.Row = static_cast<uint16_t>(std::max(params_[0], 1));
    step.Report.Column = static_cast<uint16_t>(std::max(params_[1], 1));
    return step;
  }
  Key key;
  switch (final) {
    case '~':
    case '$':
    case '^':
      if (Find(kCsiNumberKeys, params_[0], key)) return Done(key);
      return Dropped();
    case '@':
      if (paramCount_ == 0) return Done(Key::Insert);  // SyncTERM's Insert
      if (Find(kCsiNumberKeys, params_[0], key)) return Done(key);  // rxvt, Ctrl and Shift held
      return Dropped();
    default:
      break;
  }
  // A letter: no number, or 1 before a modifier.
  const bool plain = paramCount_ == 0 || (params_[0] <= 1 && paramCount_ <= 2);
  if (!plain) return Dropped();
  if (Find(kCsiLetterKeys, final, key)) return Done(key);
  if (paramCount_ == 2 && Find(kCsiModifiedPfKeys, final, key)) return Done(key);
  return Dropped();
}

KeyStep KeyDecoder::FinishSs3(uint8_t final) {
  if (private_ || intermediate_) return Dropped();
  // Old xterms put a modifier before the letter (SS3 5 A): the key all the same.
  Key key;
  if (Find(kSs3Keys, final, key)) return Done(key);
  return Dropped();
}

KeyStep KeyDecoder::Pause() {
  if (state_ == State::Escape) return Done(Key::Escape);
  return Dropped();
}

}  // namespace portico
