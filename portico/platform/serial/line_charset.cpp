#include <portico/platform/serial/line_charset.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include <portico/platform/console/console.h>
#include <portico/platform/console/console_internal.h>

namespace portico {

namespace {
// The start of a character that the last read cut off: at most three bytes.
std::string g_cut;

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
}  // namespace

void CharsetOpen() { g_cut.clear(); }

void CharsetInput(std::string_view utf8, std::string& toDoor) {
  std::string joined;
  std::string_view text = utf8;
  if (!g_cut.empty()) {
    joined = g_cut;
    joined += utf8;
    text = joined;
    g_cut.clear();
  }
  for (size_t at = 0; at < text.size();) {
    if (static_cast<uint8_t>(text[at]) < 0x80) {  // what a caller types is mostly ASCII
      toDoor.push_back(text[at++]);
      continue;
    }
    const Utf8Step step = ReadUtf8(text, at);
    if (step.What == Utf8Read::Cut && at + step.Length == text.size()) {
      g_cut.assign(text.substr(at));  // the next read may finish it
      return;
    }
    // Anything that is not a whole character is dropped; the byte after a
    // broken lead may start a character of its own.
    if (step.What == Utf8Read::Character) Deliver(step.Value, toDoor);
    at += step.What == Utf8Read::Broken ? 1 : step.Length;
  }
}

void CharsetOutput(std::string_view cp437, std::string& toLine) { toLine += Cp437ToUtf8(cp437, false); }

}  // namespace portico
