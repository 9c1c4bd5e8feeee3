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

// What a typed key means to an answer routine.
enum class KeyMeaning : uint8_t { Character, Enter, RubOut };

struct TypedKey {
  KeyMeaning Meaning;
  uint8_t Ch;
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

// Skips the rest of an escape sequence whose ESC has been read: CSI
// (ESC "[" parameters, intermediates, a final byte 64-126), SS3 (ESC "O" and
// one byte) or a two-byte escape (ESC and one byte 32-126). A key that cannot
// belong to the sequence ends it and is handed back to be read as itself.
bool SkipEscapeSequence(uint8_t& next) {
  for (;;) {
    uint8_t k = DoorReadKey();
    if (k == kEsc) continue;  // ESC ESC: the first was a lone escape key
    if (k == '[') {
      for (;;) {
        k = DoorReadKey();
        if (k >= 0x40 && k <= 0x7E) return false;  // the final byte
        if (k < 0x20 || k > 0x3F) {               // not a parameter or intermediate
          next = k;
          return true;
        }
      }
    }
    if (k == 'O') {
      k = DoorReadKey();
      if (k >= 0x20 && k <= 0x7E) return false;
      next = k;
      return true;
    }
    if (k >= 0x20 && k <= 0x7E) return false;
    next = k;
    return true;
  }
}

// The next key that means something to an answer: a character (code page
// 437, 32-126 and 128-255), ENTER (CR) or a rub-out (BS, DEL, the local Delete
// key). Other control characters, LF included, local extended keys and whole
// escape sequences (a caller's cursor and function keys) are dropped.
TypedKey ReadTypedKey() {
  bool haveKey = false;
  uint8_t k = 0;
  for (;;) {
    if (!haveKey) k = DoorReadKey();
    haveKey = false;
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
        haveKey = SkipEscapeSequence(k);
        continue;
      default:
        if (k < 32) continue;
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
    if (key.Meaning == KeyMeaning::RubOut) continue;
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
