#include <portico/platform/serial/line_charset.h>

#include <cstdint>

#include <portico/platform/console/console.h>
#include <portico/platform/console/console_internal.h>

namespace portico {

namespace {
// A UTF-8 sequence being read (RFC 3629): the code point so far, the
// continuation bytes still to come and the least value its length may carry.
struct Utf8Record {
  char32_t Value = 0;
  int Missing = 0;
  char32_t Least = 0;
};

Utf8Record g_utf8;

// A whole character from the caller. ASCII passes as it is; anything else
// counts only where code page 437 has it among its printable characters (a
// caller typing the smiley must not send the door a control code).
void Deliver(char32_t u, std::string& toDoor) {
  if (u < 0x80) {
    toDoor.push_back(static_cast<char>(u));
    return;
  }
  const int ch = UnicodeToCp437(u);
  if (ch >= 128) toDoor.push_back(static_cast<char>(ch));
}

bool Valid(char32_t u, char32_t least) { return u >= least && u <= 0x10FFFF && (u < 0xD800 || u > 0xDFFF); }
}  // namespace

void CharsetOpen() { g_utf8 = Utf8Record{}; }

void CharsetInput(std::string_view utf8, std::string& toDoor) {
  Utf8Record& s = g_utf8;
  for (const char c : utf8) {
    const auto b = static_cast<uint8_t>(c);
    if ((b & 0xC0) == 0x80) {  // a continuation byte
      if (s.Missing == 0) continue;  // nothing to continue: dropped
      s.Value = (s.Value << 6) | (b & 0x3F);
      if (--s.Missing == 0 && Valid(s.Value, s.Least)) Deliver(s.Value, toDoor);
      continue;
    }
    // Anything else starts afresh; a sequence it cuts short is dropped.
    s = Utf8Record{};
    if (b < 0x80) {
      Deliver(b, toDoor);
    } else if ((b & 0xE0) == 0xC0) {
      s = {static_cast<char32_t>(b & 0x1F), 1, 0x80};
    } else if ((b & 0xF0) == 0xE0) {
      s = {static_cast<char32_t>(b & 0x0F), 2, 0x800};
    } else if ((b & 0xF8) == 0xF0) {
      s = {static_cast<char32_t>(b & 0x07), 3, 0x10000};
    }
    // 0xF8-0xFF never appear in UTF-8: dropped.
  }
}

void CharsetOutput(std::string_view cp437, std::string& toLine) { toLine += Cp437ToUtf8(cp437, false); }

}  // namespace portico
