// Code page 437 and Unicode: the glyphs a PC screen shows, the text forms
// that keep control characters, and the way back.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include <portico/platform/console/console.h>
#include <portico/platform/console/console_internal.h>

using namespace portico;

namespace {

TEST(Cp437, GlyphsOfLandmarkCodes) {
  const struct {
    uint8_t Code;
    char32_t Glyph;
  } cases[] = {
      {0, U' '},    {1, U'☺'},   {3, U'♥'},   {7, U'•'},   {10, U'◙'},   {13, U'♪'},  {27, U'←'},  {31, U'▼'},
      {32, U' '},   {65, U'A'},  {126, U'~'}, {127, U'⌂'}, {128, U'Ç'},  {158, U'₧'}, {169, U'⌐'}, {176, U'░'},
      {179, U'│'},  {196, U'─'}, {201, U'╔'}, {219, U'█'}, {224, U'α'},  {225, U'ß'}, {227, U'π'}, {230, U'µ'},
      {249, U'∙'},  {250, U'·'}, {254, U'■'}, {255, U'\u00A0'},
  };
  for (const auto& c : cases) EXPECT_EQ(Cp437ToUnicode(c.Code), c.Glyph) << "code " << int(c.Code);
}

TEST(Cp437, ControlCodesShowAsThePcSymbols) {
  std::string codes;
  for (int c = 1; c < 32; ++c) codes += static_cast<char>(c);
  EXPECT_EQ(Cp437ToUtf8(codes, /*controlsAsGlyphs=*/true), "☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼");
  EXPECT_EQ(Cp437ToUtf8(std::string("\0\x7F", 2), true), " ⌂");
}

TEST(Cp437, TextFormKeepsControlCharacters) {
  for (int c = 0; c < 256; ++c) {
    const auto code = static_cast<uint8_t>(c);
    const char32_t expected = (c < 32 || c == 127) ? static_cast<char32_t>(c) : Cp437ToUnicode(code);
    EXPECT_EQ(Cp437ToUnicodeText(code), expected) << "code " << c;
  }
  EXPECT_EQ(Cp437ToUtf8("\x1b[1m\x82t\r\n\x7f", /*controlsAsGlyphs=*/false), "\x1b[1m\xC3\xA9t\r\n\x7f");
}

TEST(Cp437, EveryCodeComesBackFromItsGlyph) {
  std::set<char32_t> seen;
  for (int c = 1; c < 256; ++c) {
    const char32_t glyph = Cp437ToUnicode(static_cast<uint8_t>(c));
    EXPECT_TRUE(seen.insert(glyph).second) << "glyph of code " << c << " used twice";
    EXPECT_EQ(UnicodeToCp437(glyph), c) << "code " << c;
    EXPECT_EQ(UnicodeToCp437(Cp437ToUnicodeText(static_cast<uint8_t>(c))), c) << "text form of code " << c;
  }
}

TEST(Cp437, UnicodeWithoutAPlaceIsMinusOne) {
  const struct {
    char32_t Unicode;
    int Code;
  } cases[] = {
      {U'\0', 0},   {U'\r', 13},  {U'\x1b', 27}, {U'a', 97},    {U'\x7f', 127}, {U'é', 130},  {U'╬', 206},
      {U'€', -1},   {U'\u4E00', -1}, {U'\U0001F600', -1},       {U'\u00AD', -1}, {U'\uFFFD', -1},
  };
  for (const auto& c : cases) EXPECT_EQ(UnicodeToCp437(c.Unicode), c.Code) << "U+" << std::hex << int(c.Unicode);
}

TEST(Cp437, Utf8EncodingOfEveryGlyph) {
  // Each glyph encodes to its UTF-8 form: one byte for ASCII, two below
  // U+0800, three above; decoding the bytes back gives the glyph.
  for (int c = 0; c < 256; ++c) {
    const std::string bytes = Cp437ToUtf8(std::string(1, static_cast<char>(c)), true);
    const char32_t u = Cp437ToUnicode(static_cast<uint8_t>(c));
    ASSERT_FALSE(bytes.empty());
    const auto b0 = static_cast<uint8_t>(bytes[0]);
    char32_t decoded = 0;
    if (bytes.size() == 1) {
      decoded = b0;
    } else if (bytes.size() == 2) {
      decoded = ((b0 & 0x1Fu) << 6) | (static_cast<uint8_t>(bytes[1]) & 0x3Fu);
    } else {
      ASSERT_EQ(bytes.size(), 3u) << "code " << c;
      decoded = ((b0 & 0x0Fu) << 12) | ((static_cast<uint8_t>(bytes[1]) & 0x3Fu) << 6) |
                (static_cast<uint8_t>(bytes[2]) & 0x3Fu);
    }
    EXPECT_EQ(decoded, u) << "code " << c;
    EXPECT_EQ(bytes.size(), u < 0x80 ? 1u : u < 0x800 ? 2u : 3u) << "code " << c;
  }
}

}  // namespace
