// The caller's answers: a hot key out of a set, and a line typed into the line
// editor. Both read through DoorReadKey, so the hang-up, time and inactivity
// endings apply while they wait, and both echo through the output path, so
// the sysop sees what the caller types.
#include <string>

#include <portico/door/input/input.h>
#include <portico/door/input/events_internal.h>
#include <portico/door/input/input_internal.h>
#include <portico/door/input/warnings_internal.h>
#include <portico/door/output/caller_text.h>
#include <portico/door/output/output.h>
#include <portico/door/output/output_internal.h>

namespace portico {

namespace {

constexpr uint8_t kBackspace = 8;
constexpr uint8_t kCr = 13;
constexpr uint8_t kDel = 127;
constexpr std::string_view kRubOut = "\b \b";

// What a typed key means to an answer routine.
enum class KeyMeaning : uint8_t { Character, Control, Enter, RubOut };

struct TypedKey {
  KeyMeaning Meaning;
  uint8_t Ch;  // the key's code; 0 for the Delete key, which has none
};

// The next key that means something to an answer: a character (code page
// 437, 32-126 and 128-255), ENTER (CR, or a lone LF: the line never hands
// over the LF or NUL of a CR LF or CR NUL), a rub-out (BS, DEL, either side's
// Delete key) or another control character, ESC among them. The other named
// keys (cursor and function keys, whatever form the caller's terminal sends
// them in) are dropped. The sysop's extended keys come only where the flavour
// hands them to DoorReadKey, as they always did.
TypedKey ReadTypedKey() {
  for (;;) {
    const InputEvent event = ReadInputEvent(false);
    if (event.key == Key::Delete) return {KeyMeaning::RubOut, 0};
    if (event.key == Key::Enter) return {KeyMeaning::Enter, event.ch};
    if (event.ch == 0) continue;  // a named key with no code of its own
    switch (event.ch) {
      case kBackspace:
      case kDel:
        return {KeyMeaning::RubOut, event.ch};
      default:
        if (event.ch < 32) return {KeyMeaning::Control, event.ch};
        return {KeyMeaning::Character, event.ch};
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
  std::string shown(1, mask != 0 ? mask : static_cast<char>(c));
  MakeCallerTextSafe(shown);
  DoorWrite(shown);
}

}  // namespace

uint8_t DoorHotKey(std::string_view keys) {
  for (;;) {
    const TypedKey key = ReadTypedKey();
    if (key.Ch == 0) continue;  // the Delete key: no code to answer with
    if (const uint8_t match = MatchInSet(keys, key.Ch)) return match;
    // A lone LF is ENTER: it answers a set that lists CR.
    if (key.Meaning == KeyMeaning::Enter && key.Ch != kCr) {
      if (const uint8_t match = MatchInSet(keys, kCr)) return match;
    }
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
  const auto shown = [&] { return mask != 0 ? std::string(line.size(), mask) : CallerTextSafe(line); };
  // A warning on a line of its own shows the line so far again below it.
  const TypedLine typed(shown);
  DoorWrite(shown());

  for (;;) {
    const TypedKey key = ReadTypedKey();
    OutputLockGuard change;  // the text and its echo, with no warning between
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
