#include <gtest/gtest.h>

#include <portico/door/output/text.h>
#include <portico/door/setup/state_internal.h>

using namespace portico;

namespace {

struct NumberCase {
  const char* text;
  int32_t value;
  bool valid;
};

TEST(NumberReadingRule, ReadsDecimalHexSignsAndRejectsTheRest) {
  const NumberCase cases[] = {
      {"0", 0, true},
      {"42", 42, true},
      {"   42", 42, true},       // leading blanks are accepted
      {"42 ", 0, false},        // a trailing blank makes it invalid
      {"+7", 7, true},
      {"-7", -7, true},
      {"-", 0, false},          // a sign alone
      {"+", 0, false},
      {"", 0, false},
      {"   ", 0, false},
      {"$1F", 31, true},
      {"$ff", 255, true},
      {"-$10", -16, true},
      {"$", 0, false},
      {"$G", 0, false},
      {"1F", 0, false},         // hex digits need the "$"
      {"12a", 0, false},
      {"1 2", 0, false},        // a second number
      {"\t5", 0, false},        // a tab is not a blank
      {"2147483647", 2147483647, true},
      {"-2147483648", INT32_MIN, true},
      {"2147483648", 0, false},  // does not fit 32 signed bits
      {"-2147483649", 0, false},
      {"$7FFFFFFF", 2147483647, true},
      {"$80000000", 0, false},
      {"99999999999999999999", 0, false},
      {"007", 7, true},
  };
  for (const auto& c : cases) {
    const NumberReading r = ReadNumber(c.text);
    EXPECT_EQ(r.Valid, c.valid) << '"' << c.text << '"';
    EXPECT_EQ(r.Value, c.value) << '"' << c.text << '"';
    EXPECT_EQ(TextToInt(c.text), c.value) << '"' << c.text << '"';
  }
}

TEST(SplitFirst, CutsAtTheFirstDelimiterOnly) {
  struct Case {
    const char* in;
    const char* first;
    const char* rest;
  } cases[] = {
      {"John Smith", "John", "Smith"},
      {"John", "John", ""},
      {"", "", ""},
      {" John", "", "John"},
      {"John  Smith", "John", " Smith"},  // the second blank stays at the front
      {"A B C", "A", "B C"},
  };
  for (const auto& c : cases) {
    Text t = c.in;
    EXPECT_EQ(SplitFirst(' ', t), c.first) << c.in;
    EXPECT_EQ(t, c.rest) << c.in;
  }
}

TEST(Trim, RemovesBlanksOnlyAtTheEnds) {
  EXPECT_EQ(Trim(""), "");
  EXPECT_EQ(Trim(" "), "");
  EXPECT_EQ(Trim("     "), "");
  EXPECT_EQ(Trim("  a b  "), "a b");
  EXPECT_EQ(Trim("\tx"), "\tx");  // a leading tab is not a blank
  EXPECT_EQ(TrimLeft("  x  "), "x  ");
  EXPECT_EQ(TrimRight("  x  "), "  x");
}

TEST(VisibleLength, CountsThreeForEveryPipe) {
  EXPECT_EQ(VisibleLength("|09>> |15Paused Hit a Key |09<<"), 22u);
  EXPECT_EQ(VisibleLength("plain"), 5u);
  EXPECT_EQ(VisibleLength(""), 0u);
  EXPECT_EQ(VisibleLength("|10More |15now"), 8u);
}

// The helpers' old traps, one row each: texts cut at 255 characters, and a
// visible length counted in 8 bits that wrapped below 0 and stopped at 255.
TEST(TextHelpers, KeepWholeTextsAndNeverWrapTheVisibleLength) {
  const std::string x300(300, 'x'), X300(300, 'X');
  const std::string blanks(40, ' ');
  struct Case {
    const char* Name;
    std::string Got;
    std::string Expected;
  };
  const Case cases[] = {
      {"Trim of 380 characters", Trim(blanks + x300 + blanks), x300},
      {"TrimLeft of 340 characters", TrimLeft(blanks + x300), x300},
      {"TrimRight of 340 characters", TrimRight(blanks + x300 + blanks), blanks + x300},
      {"UpperCase of 300 characters", UpperCase(x300), X300},
      {"LowerCase of 300 characters", LowerCase(X300 + "Q"), x300 + "q"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.Got.size(), c.Expected.size()) << c.Name;
    EXPECT_TRUE(c.Got == c.Expected) << c.Name << ": the characters differ";
  }

  struct LengthCase {
    const char* Name;
    std::string Text;
    size_t Expected;
  };
  const LengthCase lengths[] = {
      {"a pipe alone", "|", 0},
      {"as many code characters as the text has", "a|b", 0},
      {"pipes only", "||||||", 0},
      {"exactly the codes", "|07|15", 0},
      {"300 plain characters", x300, 300},
      {"a pipe code after 260 characters", std::string(260, 'a') + "|15z", 261},
      {"a pipe code in the first 255, more after", "|15" + std::string(300, 'a'), 300},
  };
  for (const LengthCase& c : lengths) EXPECT_EQ(VisibleLength(c.Text), c.Expected) << c.Name;
}

TEST(CaseChanges, TouchOnlyAsciiLetters) {
  const std::string high = "\x84\x8e\xe1";
  EXPECT_EQ(UpperCase("abc xyz 123 !?" + high), "ABC XYZ 123 !?" + high);
  EXPECT_EQ(LowerCase("ABC XYZ 123 !?" + high), "abc xyz 123 !?" + high);
  EXPECT_EQ(UpperCase(""), "");
}

TEST(NumberText, WritesFullDecimalWithMinus) {
  EXPECT_EQ(IntToText(0), "0");
  EXPECT_EQ(IntToText(-32768), "-32768");
  EXPECT_EQ(IntToText(32767), "32767");
  EXPECT_EQ(IntToText(INT32_MIN), "-2147483648");
  EXPECT_EQ(IntToText(730120), "730120");
  EXPECT_EQ(UnsignedToText(65535), "65535");
  EXPECT_EQ(UnsignedToText(0), "0");
}

TEST(ShortText, CutsAt255) {
  EXPECT_EQ(ShortText(std::string(300, 'x')), std::string(255, 'x'));
  EXPECT_EQ(ShortText("short"), "short");
}

}  // namespace
