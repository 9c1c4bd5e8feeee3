// The caller's answers: a hot key out of a set, and a line typed into the line
// editor. Both read through DoorReadKey, so the hang-up, time and inactivity
// endings apply while they wait, and both echo through the output path, so
// the sysop sees what the caller types.
#include <string>

#include <portico/door/input/input.h>
#include <portico/door/input/input_internal.h>
#include <portico/door/output/output.h>
#include <portico/door/output/output_internal.h>

namespace portico {

namespace {

constexpr uint8_t kBackspace = 8;
constexpr uint8_t kCr = 13;
constexpr uint8_t kEsc = 27;
constexpr uint8_t kDel = 127;
// The local Delete key's second code.
constexpr uint8_t kDeleteScan = 83;
constexpr std::string_view kRubOut = "\b \b";

// How long a caller's ESC waits for the rest of an escape sequence, and each
// byte of a sequence for the next. A terminal sends a key's sequence in one
// write, so its bytes come together, or split by the network or a slow line a
// few tens of milliseconds apart (at 300 bps a byte takes 33 ms); a caller who
// presses ESC alone has it taken a quarter of a second later, quick enough
// not to feel slow.
constexpr uint32_t kEscapePauseMs = 250;

// What a typed key means to an answer routine.
enum class KeyMeaning : uint8_t { Character, Control, Enter, RubOut };

struct TypedKey {
  KeyMeaning Meaning;
  uint8_t Ch;  // the key's code; 0 for the local Delete key, which has none
};

// The second code of a local extended key whose code 0 DoorReadKey just
// returned, when the flavour hands it over; 0 when it does not.
uint8_t ExtendedSecondCode() {
  switch (KitFlavour) {
    case Flavour::Dos:
      // The held-back code always comes with the next read, without waiting.
      if (DoorState.PendingKeyValid) return DoorReadKey();
      return 0;
    case Flavour::Os2:
      // Held back for good unless the door asked for extended keys.
      if (DoorState.ExtendedKeysOn && DoorState.PendingKeyValid) return DoorReadKey();
      return 0;
  }
  return 0;
}

// The next byte of the caller's escape sequence, when the caller sends one
// within the pause. Nothing in time, or a key of the sysop's (handed back to
// be read as itself), ends the sequence.
bool NextSequenceByte(uint8_t& b) {
  if (!DoorWaitForKey(kEscapePauseMs)) return false;
  b = DoorReadKey();
  if (DoorState.LastKeyRemote) return true;
  DoorUnreadKey(b, false);
  return false;
}

// After an ESC from the caller, reads the rest of an escape sequence: CSI
// (ESC "[" parameters, intermediates, a final byte 64-126), SS3 (ESC "O" and
// one byte) or a two-byte escape (ESC and one byte 32-126), each byte within
// the pause after the one before. Returns false when a sequence was read: it
// is dropped, whole or as far as it came. Returns true when the ESC was a key
// of its own: nothing followed it within the pause, or what followed cannot
// continue an escape sequence (another ESC, a control character). A byte that
// does not belong to the sequence is handed back to be read as itself.
bool LoneEscape() {
  uint8_t b = 0;
  if (!NextSequenceByte(b)) return true;
  if (b == '[') {
    for (;;) {
      if (!NextSequenceByte(b)) return false;
      if (b >= 0x40 && b <= 0x7E) return false;  // the final byte
      if (b < 0x20 || b > 0x3F) {                // not a parameter or intermediate
        DoorUnreadKey(b, true);
        return false;
      }
    }
  }
  if (b == 'O') {
    if (!NextSequenceByte(b)) return false;
    if (b < 0x20 || b > 0x7E) DoorUnreadKey(b, true);
    return false;
  }
  if (b >= 0x20 && b <= 0x7E) return false;
  DoorUnreadKey(b, true);
  return true;
}

// The next key that means something to an answer: a character (code page
// 437, 32-126 and 128-255), ENTER (CR), a rub-out (BS, DEL, the local Delete
// key) or another control character, ESC among them. The sysop's other
// extended keys and whole escape sequences (a caller's cursor and function
// keys) are dropped. The sysop's ESC is a key at once (the console has told it
// from a sequence already); the caller's only when no sequence follows it.
TypedKey ReadTypedKey() {
  for (;;) {
    const uint8_t k = DoorReadKey();
    switch (k) {
      case 0:
        if (ExtendedSecondCode() == kDeleteScan) return {KeyMeaning::RubOut, 0};
        continue;
      case kCr:
        return {KeyMeaning::Enter, k};
      case kBackspace:
      case kDel:
        return {KeyMeaning::RubOut, k};
      case kEsc:
        if (DoorState.LastKeyRemote && !LoneEscape()) continue;
        return {KeyMeaning::Control, k};
      default:
        if (k < 32) return {KeyMeaning::Control, k};
        return {KeyMeaning::Character, k};
    }
  }
}

uint8_t UpperLetter(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 'a' + 'A') : c; }

// c's place in a hot-key set, letters matched without regard to case: the
// set's own character, or 0 when c is not in it.
uint8_t MatchInSet(std::string_view set, uint8_t c) {
  for (const char s : set) {
    const auto ch = static_cast<uint8_t>(s);
    if (UpperLetter(ch) == UpperLetter(c)) return ch;
  }
  return 0;
}

bool Printable(uint8_t c) { return c >= 32 && c != kDel; }

void EchoCharacter(uint8_t c, char mask) {
  const char shown = mask != 0 ? mask : static_cast<char>(c);
  DoorWrite(std::string_view(&shown, 1));
}

}  // namespace

uint8_t DoorHotKey(std::string_view keys) {
  for (;;) {
    const TypedKey key = ReadTypedKey();
    if (key.Ch == 0) continue;  // the local Delete key: no code to answer with
    if (const uint8_t match = MatchInSet(keys, key.Ch)) return match;
  }
}

Text DoorInputLine(int maxLength, std::string_view allowed, char mask, std::string_view initial) {
  const size_t longest = maxLength > 0 ? static_cast<size_t>(maxLength) : 0;
  const auto accepted = [&](uint8_t c) {
    return Printable(c) && (allowed.empty() || allowed.find(static_cast<char>(c)) != std::string_view::npos);
  };
  Text line;
  for (const char c : initial) {
    if (line.size() >= longest) break;
    if (accepted(static_cast<uint8_t>(c))) line.push_back(c);
  }
  if (mask != 0) DoorWrite(std::string(line.size(), mask));
  else DoorWrite(line);

  for (;;) {
    const TypedKey key = ReadTypedKey();
    switch (key.Meaning) {
      case KeyMeaning::Enter:
        DoorNewLine();
        return line;
      case KeyMeaning::RubOut:
        if (!line.empty()) {
          line.pop_back();
          DoorWrite(kRubOut);
        }
        break;
      case KeyMeaning::Control:
        break;  // ESC, TAB and the rest are no part of a line
      case KeyMeaning::Character:
        if (line.size() < longest && accepted(key.Ch)) {
          line.push_back(static_cast<char>(key.Ch));
          EchoCharacter(key.Ch, mask);
        }
        break;
    }
  }
}

}  // namespace portico
