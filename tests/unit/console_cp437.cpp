// Code page 437 and Unicode: the glyphs a PC screen shows, the text forms
// that keep control characters, and the way back.

#include <gtest/gtest.h>

#include <cstdio>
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

// ---------------------------------------------------------------------------
// Reading UTF-8 one step at a time.

std::string NameOf(Utf8Read what) {
  switch (what) {
    case Utf8Read::Character: return "Character";
    case Utf8Read::Cut: return "Cut";
    case Utf8Read::Broken: return "Broken";
  }
  return "?";
}

TEST(Utf8Step, EachFormReadsAsACharacterACutStartOrABrokenPiece) {
  using enum Utf8Read;
  const struct {
    const char* What;
    std::string Text;
    Utf8Read Read;
    char32_t Value;
    int Length;
  } rows[] = {
      {"ASCII", "A", Character, U'A', 1},
      {"NUL", std::string(1, '\0'), Character, 0, 1},
      {"DEL", "\x7f", Character, 0x7F, 1},
      {"least two-byte form", "\xc2\x80", Character, 0x80, 2},
      {"two-byte letter", "\xc3\xa9x", Character, U'é', 2},
      {"greatest two-byte form", "\xdf\xbf", Character, 0x7FF, 2},
      {"least three-byte form", "\xe0\xa0\x80", Character, 0x800, 3},
      {"three-byte box line", "\xe2\x95\x94", Character, U'╔', 3},
      {"last before the surrogates", "\xed\x9f\xbf", Character, 0xD7FF, 3},
      {"first after the surrogates", "\xee\x80\x80", Character, 0xE000, 3},
      {"greatest three-byte form", "\xef\xbf\xbf", Character, 0xFFFF, 3},
      {"least four-byte form", "\xf0\x90\x80\x80", Character, 0x10000, 4},
      {"four-byte face", "\xf0\x9f\x98\x80", Character, 0x1F600, 4},
      {"greatest character", "\xf4\x8f\xbf\xbf", Character, 0x10FFFF, 4},
      {"overlong slash, two bytes", "\xc0\xaf", Broken, 0, 2},
      {"overlong, C1 lead", "\xc1\xbf", Broken, 0, 2},
      {"overlong slash, three bytes", "\xe0\x80\xaf", Broken, 0, 3},
      {"overlong, four bytes", "\xf0\x8f\xbf\xbf", Broken, 0, 4},
      {"first surrogate", "\xed\xa0\x80", Broken, 0, 3},
      {"last surrogate", "\xed\xbf\xbf", Broken, 0, 3},
      {"just past U+10FFFF", "\xf4\x90\x80\x80", Broken, 0, 4},
      {"F5 lead", "\xf5\x80\x80\x80", Broken, 0, 4},
      {"F7 lead", "\xf7\xbf\xbf\xbf", Broken, 0, 4},
      {"F8", "\xf8\x88\x80\x80\x80", Broken, 0, 1},
      {"FF", "\xff", Broken, 0, 1},
      {"FE", "\xfe\x80", Broken, 0, 1},
      {"stray continuation byte", "\x80", Broken, 0, 1},
      {"stray continuation byte before a letter", "\xbf" "a", Broken, 0, 1},
      {"lead byte at the end", "\xc3", Cut, 0, 1},
      {"two of three at the end", "\xe2\x95", Cut, 0, 2},
      {"three of four at the end", "\xf0\x9f\x98", Cut, 0, 3},
      {"cut by ASCII", "\xe2\x95z", Cut, 0, 2},
      {"cut by a new lead byte", "\xc3\xc3\xa9", Cut, 0, 1},
      {"overlong start at the end is broken, not cut", "\xe0\x80", Broken, 0, 2},
      {"surrogate start cut by ASCII", "\xed\xa0z", Broken, 0, 2},
      {"lone C0 at the end", "\xc0", Broken, 0, 1},
  };
  for (const auto& row : rows) {
    const Utf8Step step = ReadUtf8(row.Text, 0);
    EXPECT_EQ(NameOf(step.What), NameOf(row.Read)) << row.What;
    EXPECT_EQ(step.Value, row.Value) << row.What;
    EXPECT_EQ(step.Length, row.Length) << row.What;
  }
}

TEST(Utf8Step, ReadsFromTheGivenPositionAndStopsAtTheEnd) {
  const std::string text = "a\xc3\xa9\xe2\x95";
  EXPECT_EQ(ReadUtf8(text, 1).Value, U'é');
  EXPECT_EQ(ReadUtf8(text, 1).Length, 2);
  EXPECT_EQ(NameOf(ReadUtf8(text, 2).What), "Broken");  // the é's continuation byte on its own
  EXPECT_EQ(NameOf(ReadUtf8(text, 3).What), "Cut");
  EXPECT_EQ(ReadUtf8(text, 3).Length, 2);
}

// The three ways of counting what is not UTF-8, over the same texts. A row
// shows each fault as "?" and each character past ASCII as [hex].
TEST(Utf8Faults, EachRuleCountsTheBrokenPiecesItsWay) {
  const struct {
    const char* What;
    std::string Text;
    std::string PerSubpart, PerSequence, PerByte;
  } rows[] = {
      {"valid text", "a\xc3\xa9\xe2\x95\x94\xf0\x9f\x98\x80", "a[e9][2554][1f600]", "a[e9][2554][1f600]",
       "a[e9][2554][1f600]"},
      {"cut by ASCII", "\xe2\x95z", "?z", "?z", "??z"},
      {"cut at the end", "ab\xf0\x9f\x98", "ab?", "ab?", "ab???"},
      {"cut by a new lead", "\xe2\x94\xe2\x94\x80", "?[2500]", "?[2500]", "??[2500]"},
      {"overlong", "\xc0\xaf", "??", "?", "??"},
      {"overlong, three bytes", "\xe0\x80\xaf.", "???.", "?.", "???."},
      {"overlong start cut by ASCII", "\xe0\x80.", "??.", "?.", "??."},
      {"surrogate", "\xed\xa0\x80", "???", "?", "???"},
      {"past U+10FFFF", "\xf4\x90\x80\x80", "????", "?", "????"},
      {"F5 and three continuation bytes", "\xf5\x80\x80\x80", "????", "?", "????"},
      {"bytes UTF-8 never holds", "\xf8\xff\xfe", "???", "???", "???"},
      {"stray continuation bytes", "a\x80\xbfz", "a??z", "a??z", "a??z"},
  };
  const auto run = [](std::string_view text, Utf8Faults faults) {
    std::string out;
    ForEachUtf8(text, faults, [&](char32_t u) {
      char hex[16];
      if (u == kNotUtf8) out += '?';
      else if (u < 0x80) out += static_cast<char>(u);
      else out.append(hex, static_cast<size_t>(std::snprintf(hex, sizeof hex, "[%x]", static_cast<unsigned>(u))));
    });
    return out;
  };
  for (const auto& row : rows) {
    EXPECT_EQ(run(row.Text, Utf8Faults::PerSubpart), row.PerSubpart) << row.What;
    EXPECT_EQ(run(row.Text, Utf8Faults::PerSequence), row.PerSequence) << row.What;
    EXPECT_EQ(run(row.Text, Utf8Faults::PerByte), row.PerByte) << row.What;
  }
}

}  // namespace
