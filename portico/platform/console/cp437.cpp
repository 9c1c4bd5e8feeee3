// Code page 437, the character set of the PC text screen, and Unicode.

#include <algorithm>
#include <array>
#include <utility>

#include <portico/platform/console/console.h>
#include <portico/platform/console/console_internal.h>

namespace portico {

namespace {

// The glyph a PC screen shows for each code, sixteen to a row. Code 0 shows as
// a blank; 1-31 and 127 are the PC's symbols, not control characters.
constexpr char32_t kGlyphs[256] = {
    U' ', U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',  // 00
    U'►', U'◄', U'↕', U'‼', U'¶', U'§', U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼',  // 10
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',  // 20
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',  // 30
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',  // 40
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',  // 50
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',  // 60
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~', U'⌂',  // 70
    U'Ç', U'ü', U'é', U'â', U'ä', U'à', U'å', U'ç', U'ê', U'ë', U'è', U'ï', U'î', U'ì', U'Ä', U'Å',  // 80
    U'É', U'æ', U'Æ', U'ô', U'ö', U'ò', U'û', U'ù', U'ÿ', U'Ö', U'Ü', U'¢', U'£', U'¥', U'₧', U'ƒ',  // 90
    U'á', U'í', U'ó', U'ú', U'ñ', U'Ñ', U'ª', U'º', U'¿', U'⌐', U'¬', U'½', U'¼', U'¡', U'«', U'»',  // A0
    U'░', U'▒', U'▓', U'│', U'┤', U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗', U'╝', U'╜', U'╛', U'┐',  // B0
    U'└', U'┴', U'┬', U'├', U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'╧',  // C0
    U'╨', U'╤', U'╥', U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',  // D0
    U'α', U'ß', U'Γ', U'π', U'Σ', U'σ', U'µ', U'τ', U'Φ', U'Θ', U'Ω', U'δ', U'∞', U'φ', U'ε', U'∩',  // E0
    U'≡', U'±', U'≥', U'≤', U'⌠', U'⌡', U'÷', U'≈', U'°', U'∙', U'·', U'√', U'ⁿ', U'²', U'■', U'\u00A0',  // F0
};

using ReverseEntry = std::pair<char32_t, uint8_t>;

// The glyphs of codes 1-255 sorted by code point, for the way back.
const std::array<ReverseEntry, 255>& ReverseTable() {
  static const std::array<ReverseEntry, 255> table = [] {
    std::array<ReverseEntry, 255> t{};
    for (int c = 1; c < 256; ++c) t[static_cast<size_t>(c - 1)] = {kGlyphs[c], static_cast<uint8_t>(c)};
    std::sort(t.begin(), t.end());
    return t;
  }();
  return table;
}

void AppendUtf8(std::string& out, char32_t u) {
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    // Every glyph of the table lies in the Basic Multilingual Plane.
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

}  // namespace

char32_t Cp437ToUnicode(uint8_t ch) { return kGlyphs[ch]; }

char32_t Cp437ToUnicodeText(uint8_t ch) {
  if (ch < 32 || ch == 127) return ch;
  return kGlyphs[ch];
}

int UnicodeToCp437(char32_t u) {
  // ASCII, control characters included, is the same in both.
  if (u < 128) return static_cast<int>(u);
  const auto& table = ReverseTable();
  auto it = std::lower_bound(table.begin(), table.end(), ReverseEntry{u, 0});
  if (it == table.end() || it->first != u) return -1;
  return it->second;
}

std::string Cp437ToUtf8(std::string_view text, bool controlsAsGlyphs) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto ch = static_cast<uint8_t>(c);
    AppendUtf8(out, controlsAsGlyphs ? Cp437ToUnicode(ch) : Cp437ToUnicodeText(ch));
  }
  return out;
}

Utf8Step ReadUtf8(std::string_view text, size_t at) {
  const auto lead = static_cast<uint8_t>(text[at]);
  if (lead < 0x80) return {Utf8Read::Character, lead, 1};
  int length = 0;
  char32_t u = 0;
  bool sound = true;                // whether the bytes so far can still make a character
  uint8_t low = 0x80, high = 0xBF;  // the range the second byte must fall in
  if (lead >= 0xC0 && lead <= 0xDF) {
    length = 2;
    u = lead & 0x1F;
    sound = lead >= 0xC2;  // C0 and C1 only make overlong forms
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    u = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // shorter forms are overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF7) {
    length = 4;
    u = lead & 0x07;
    sound = lead <= 0xF4;           // F5-F7 only make values past U+10FFFF
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
  } else {
    return {};  // a stray continuation byte, or F8-FF
  }
  uint8_t taken = 1;
  for (; taken < length && at + taken < text.size(); ++taken) {
    const auto next = static_cast<uint8_t>(text[at + taken]);
    if ((next & 0xC0) != 0x80) break;
    if (next < low || next > high) sound = false;
    u = (u << 6) | (next & 0x3F);
    low = 0x80;
    high = 0xBF;
  }
  if (!sound) return {Utf8Read::Broken, 0, taken};
  if (taken < length) return {Utf8Read::Cut, 0, taken};
  return {Utf8Read::Character, u, taken};
}

}  // namespace portico
