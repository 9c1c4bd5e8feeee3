// DoorPrint, DoorWriteText and the UTF-8 conversions: the exact bytes a code
// page 437 caller receives and the local screen's cells, for each flavour.
// The hostile arguments are what a caller can put in a name or a line: pipe
// codes, ANSI sequences (7-bit ESC [ and the 8-bit CSI), NUL and other
// controls, and bytes that are not UTF-8.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <portico/door/output/output.h>
#include <portico/door/output/print.h>
#include "support/door_output.h"
#include "support/kit_fixture.h"

using namespace portico;
using namespace std::string_literals;

namespace {

constexpr Flavour kFlavours[] = {Flavour::Dos, Flavour::Os2};

const char* NameOf(Flavour f) { return f == Flavour::Dos ? "countdown" : "countdown2"; }

// ---------------------------------------------------------------------------
// The conversions.

struct Conversion {
  const char* what;
  std::string utf8;
  std::string cp437;
};

TEST(Cp437FromUtf8, CharactersToTheirCodesAndBrokenSequencesToQuestionMarks) {
  const std::vector<Conversion> cases = {
      {"box lines and an accent", "╔═╗é", "\xc9\xcd\xbb\x82"},
      {"German", "Grüße", "Gr\x81\xe1" "e"},
      {"ASCII controls pass unchanged", "\x1b[0m\r\n\t\x7f"s, "\x1b[0m\r\n\t\x7f"},
      {"NUL passes unchanged", "a\0b"s, "a\0b"s},
      {"cent sign is 9B", "¢", "\x9b"},
      {"no-break space is FF", "\u00a0", "\xff"},
      {"euro sign: no place in the code page", "€", "?"},
      {"four-byte character", "😀x", "?x"},
      {"smiley's code is a control on the line", "☺", "?"},
      {"left arrow's code is ESC on the line", "←", "?"},
      {"house's code is DEL", "⌂", "?"},
      {"C1 control has no place", "\xc2\x9b", "?"},
      {"lone 8-bit CSI byte", "\x9b[31m", "?[31m"},
      {"stray continuation bytes", "a\x80\xbfz", "a??z"},
      {"lead byte cut short by ASCII", "\xc3(", "?("},
      {"lead byte at the end", "ab\xe2\x94", "ab?"},
      {"overlong slash, two bytes", "\xc0\xaf", "??"},
      {"overlong NUL, two bytes", "\xc0\x80", "??"},
      {"overlong slash, three bytes", "\xe0\x80\xaf", "???"},
      {"surrogate", "\xed\xa0\x80", "???"},
      {"past U+10FFFF", "\xf4\x90\x80\x80", "????"},
      {"F5-FF never appear", "\xf5\xff\xfe", "???"},
      {"valid after broken", "\xe2\x94\xe2\x94\x80", "?\xc4"},
  };
  for (const Conversion& c : cases) EXPECT_EQ(Cp437FromUtf8(c.utf8), c.cp437) << c.what;
}

TEST(Utf8FromCp437, CodesToCharactersControlsStay) {
  EXPECT_EQ(Utf8FromCp437("\xc9\xcd\xbb\x82"), "╔═╗é");
  EXPECT_EQ(Utf8FromCp437("\x1b\r\n\x7f"), "\x1b\r\n\x7f");
  EXPECT_EQ(Utf8FromCp437("\xb0\xdb\xfe\xff"), "░█■\u00a0");
}

// Every printable code of the page survives the way there and back.
TEST(Utf8FromCp437, EveryPrintableCodeComesBackFromUtf8) {
  std::string all;
  for (int c = 32; c < 256; ++c)
    if (c != 127) all += static_cast<char>(c);
  EXPECT_EQ(Cp437FromUtf8(Utf8FromCp437(all)), all);
}

// ---------------------------------------------------------------------------
// DoorPrint's arguments are text.

struct ArgumentCase {
  const char* what;
  std::string argument;
  std::string shown;  // code page 437, between the brackets, on both sides
};

// The session starts light grey on black; an argument never changes that.
TEST(DoorPrint, HostileArgumentsShowAsTypedCharacters) {
  const std::vector<ArgumentCase> cases = {
      {"pipe colour code", "|04red", "|04red"},
      {"pipe codes back to back", "||12|cr|CR", "||12|cr|CR"},
      {"countdown2's raw-mode code", "|\x0e\x0f|07", "|^N^O|07"},
      {"ANSI colour, ESC [", "\x1b[31mred", "^[[31mred"},
      {"clear screen and home", "\x1b[2J\x1b[H", "^[[2J^[[H"},
      {"8-bit CSI as UTF-8 (U+009B)", "\xc2\x9b" "31m", "^[[31m"},
      {"8-bit CSI byte alone: not UTF-8", "\x9b" "31m", "?31m"},
      {"other C1 control (NEL)", "\xc2\x85", "^[E"},
      {"NUL inside", "a\0b"s, "a^@b"},
      {"line ends", "one\r\ntwo", "one^M^Jtwo"},
      {"bell, backspace, tab", "\x07\x08\t", "^G^H^I"},
      {"DEL", "x\x7f", "x^?"},
      {"last C0 control", "\x1f", "^_"},
      {"overlong ESC", "\xc0\x9b", "??"},
      {"overlong slash", "\xe0\x80\xaf", "???"},
      {"left arrow would be ESC", "←", "?"},
      {"UTF-8 text (é is 0x82, a C1 control to a terminal not known to be a PC's)", "José ╔═╗", "Jose \xc9\xcd\xbb"},
  };
  for (Flavour flavour : kFlavours) {
    for (const ArgumentCase& c : cases) {
      SCOPED_TRACE(std::string(NameOf(flavour)) + ": " + c.what);
      OpenForOutput(flavour);
      DoorPrint("[{}]", c.argument);
      EXPECT_EQ(KitTest::CallerReceived(), "[" + c.shown + "]");
      EXPECT_EQ(KitTest::ScreenRow(1), "[" + c.shown + "]");
      EXPECT_EQ(RowAttrs(1, 1, static_cast<int>(c.shown.size()) + 2), SameAttr("07", static_cast<int>(c.shown.size()) + 2));
      EXPECT_EQ(DoorState.CurrentForeground, 7);
      EXPECT_EQ(DoorState.LineCount, 1);
      KitTest::TearDown();
    }
  }
}

// A pipe code lies wholly in the format: a "|" just before a field is the end
// of the format's text, and the argument's digits never complete it.
TEST(DoorPrint, FormatPipeBeforeAFieldNeverJoinsTheArgument) {
  for (Flavour flavour : kFlavours) {
    SCOPED_TRACE(NameOf(flavour));
    OpenForOutput(flavour);
    DoorPrint("|{}x", 4);
    DoorPrint("|{}", "12");
    EXPECT_EQ(KitTest::CallerReceived(), "|4x|12");
    EXPECT_EQ(KitTest::ScreenRow(1), "|4x|12");
    EXPECT_EQ(DoorState.CurrentForeground, 7);
    KitTest::TearDown();
  }
}

// ---------------------------------------------------------------------------
// The format: pipe codes, line breaks and format specs.

TEST(DoorPrint, PipeCodesInTheFormatAreColoursAroundTheArguments) {
  for (Flavour flavour : kFlavours) {
    SCOPED_TRACE(NameOf(flavour));
    OpenForOutput(flavour);
    DoorPrint("|12{}|07!|17{}", "|04x", 5);
    EXPECT_EQ(KitTest::CallerReceived(), "\x1b[1;31m|04x\x1b[0;37m!\x1b[44m5");
    EXPECT_EQ(KitTest::ScreenRow(1), "|04x!5");
    EXPECT_EQ(RowAttrs(1, 1, 6), "0C0C0C0C0717");
    KitTest::TearDown();
  }
}

// The format's text is exactly what DoorPipeWrite makes of it, flavour by
// flavour: the same caller bytes, the same cells, the same line count.
TEST(DoorPrint, FormatTextWorksAsDoorPipeWrite) {
  const std::vector<std::string> texts = {
      "|14Hello|07 there", "one|crtwo", "one|CRtwo", "|00|31x|24y", "| 5a|5b|", "a\r\nb", "|\x0e\x0f|07|\x0f\x0e|09z",
  };
  for (Flavour flavour : kFlavours) {
    for (const std::string& text : texts) {
      SCOPED_TRACE(std::string(NameOf(flavour)) + ": " + text);
      OpenForOutput(flavour);
      DoorPipeWrite(text);
      const std::string pipeBytes = KitTest::CallerReceived();
      const std::string row1 = KitTest::ScreenRow(1), row2 = KitTest::ScreenRow(2);
      const std::string attrs = RowAttrs(1, 1, 12);
      const auto lines = DoorState.LineCount;
      KitTest::TearDown();

      OpenForOutput(flavour);
      DoorPrint(fmt::runtime(text));
      EXPECT_EQ(KitTest::CallerReceived(), pipeBytes);
      EXPECT_EQ(KitTest::ScreenRow(1), row1);
      EXPECT_EQ(KitTest::ScreenRow(2), row2);
      EXPECT_EQ(RowAttrs(1, 1, 12), attrs);
      EXPECT_EQ(DoorState.LineCount, lines);
      KitTest::TearDown();
    }
  }
}

struct SpecCase {
  const char* what;
  std::function<void()> print;
  std::string caller;  // code page 437
};

TEST(DoorPrint, FormatSpecsWorkAsInFmt) {
  const std::vector<SpecCase> cases = {
      {"right-aligned number", [] { DoorPrint("[{:>5}]", 42); }, "[   42]"},
      {"left-aligned text then a lone pipe", [] { DoorPrint("{:<5}|", "ab"); }, "ab   |"},
      {"precision", [] { DoorPrint("{:.2f}", 3.14159); }, "3.14"},
      {"hexadecimal with prefix", [] { DoorPrint("{:#06x}", 255); }, "0x00ff"},
      {"sign and zero padding", [] { DoorPrint("{:+05}", -7); }, "-0007"},
      {"centred accent counts as one column", [] { DoorPrint("[{:^5}]", "é"); }, "[  e  ]"},
      {"box-line fill", [] { DoorPrint("╔{:═^8}╗", " Hi "); }, "\xc9\xcd\xcd Hi \xcd\xcd\xbb"},
      {"precision cuts text", [] { DoorPrint("{:.3}", "abcdef"); }, "abc"},
      {"explicit indexes", [] { DoorPrint("{1}{0}{1}", "a", "b"); }, "bab"},
      {"dynamic width and precision", [] { DoorPrint("[{:>{}.{}f}]", 2.5, 7, 2); }, "[   2.50]"},
      {"dynamic width by index", [] { DoorPrint("[{0:>{1}}]", "x", 3); }, "[  x]"},
      {"named argument", [] { DoorPrint("{who}:{n}", fmt::arg("who", "ann"), fmt::arg("n", 3)); }, "ann:3"},
      {"escaped braces", [] { DoorPrint("{{{}}}", 1); }, "{1}"},
      {"bool and char", [] { DoorPrint("{} {}", true, 'x'); }, "true x"},
      {"a control char argument", [] { DoorPrint("{}", '\x1b'); }, "^["},
      {"padding is counted before controls are shown", [] { DoorPrint("[{:>3}]", "\x1b"); }, "[  ^[]"},
      {"a wide fill escapes too", [] { DoorPrint("{:\x7f<3}", "a"); }, "a^?^?"},
  };
  for (Flavour flavour : kFlavours) {
    for (const SpecCase& c : cases) {
      SCOPED_TRACE(std::string(NameOf(flavour)) + ": " + c.what);
      OpenForOutput(flavour);
      c.print();
      EXPECT_EQ(KitTest::CallerReceived(), c.caller);
      EXPECT_EQ(KitTest::ScreenRow(1), c.caller);
      KitTest::TearDown();
    }
  }
}

// A width or precision can be a number the caller typed: past 65536 it
// counts as 65536, so no number makes the door build gigabytes of padding or
// digits (without the limit each of these takes seconds and gigabytes).
TEST(DoorPrint, HugeWidthsAndPrecisionsAreHeldToTheLimit) {
  struct Bounded {
    const char* what;
    std::function<void()> print;
    std::string caller;  // what {fmt} makes with the limit in place of the number
  };
  const std::vector<Bounded> cases = {
      {"dynamic width", [] { DoorPrint("{:>{}}", "x", 2000000000); }, fmt::format("{:>65536}", "x")},
      {"dynamic width, unsigned", [] { DoorPrint("{:>{}}", "x", 4000000000u); }, fmt::format("{:>65536}", "x")},
      {"dynamic width by name", [] { DoorPrint("{:>{w}}", "x", fmt::arg("w", 2147483647LL)); },
       fmt::format("{:>65536}", "x")},
      {"dynamic precision of a number", [] { DoorPrint("{:.{}f}", 1.0, 2000000000); }, fmt::format("{:.65536f}", 1.0)},
      {"literal width of a runtime format", [] { DoorPrint(fmt::runtime("{:<99999999999}|"), "x"); },
       fmt::format("{:<65536}|", "x")},
      {"the limit itself", [] { DoorPrint("{:>{}}", "x", 65536); }, fmt::format("{:>65536}", "x")},
      {"just below it", [] { DoorPrint("{:>{}}", "x", 65535); }, fmt::format("{:>65535}", "x")},
  };
  for (const Bounded& c : cases) {
    SCOPED_TRACE(c.what);
    OpenForOutput(Flavour::Os2);
    c.print();
    const std::string received = KitTest::CallerReceived();
    EXPECT_EQ(received.size(), c.caller.size());
    EXPECT_TRUE(received == c.caller);
    KitTest::TearDown();
  }
}

std::string Repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// A format chosen at run time that {fmt} refuses never throws: what it
// cannot format is shown as it stands, the rest as usual.
TEST(DoorPrint, RuntimeFormatErrorsShowTheFieldAsText) {
  const std::vector<SpecCase> cases = {
      {"missing argument", [] { DoorPrint(fmt::runtime("{} and {}"), 1); }, "1 and {}"},
      {"options that do not fit the type", [] { DoorPrint(fmt::runtime("<{:d}>"), "x"); }, "<{:d}>"},
      {"unclosed brace", [] { DoorPrint(fmt::runtime("a{b"), 1); }, "a{b"},
      {"lone closing brace", [] { DoorPrint(fmt::runtime("a}b")); }, "a}b"},
      {"index out of range", [] { DoorPrint(fmt::runtime("{5}|12!"), 1); }, "{5}\x1b[1;31m!"},
      {"a refused field's own controls are shown too", [] { DoorPrint(fmt::runtime("{\x1b}")); }, "{^[}"},
      {"unclosed braces before a field", [] { DoorPrint(fmt::runtime("{a{b{}"), 7); }, "{a{b7"},
      {"an unclosed brace around a field", [] { DoorPrint(fmt::runtime("{ {0} x"), 7); }, "{ 7 x"},
      {"a closing brace for an earlier field only", [] { DoorPrint(fmt::runtime("{x}{y"), 7); }, "{x}{y"},
      {"a field with a nested width after an unclosed brace", [] { DoorPrint(fmt::runtime("{a{:>{}}"), 7, 3); }, "{a  7"},
      {"thousands of unclosed braces, then a field",
       [] { DoorPrint(fmt::runtime(Repeated("{x", 20000) + "{}|12!"), 7); }, Repeated("{x", 20000) + "7\x1b[1;31m!"},
  };
  for (const SpecCase& c : cases) {
    SCOPED_TRACE(c.what);
    OpenForOutput(Flavour::Os2);
    c.print();
    EXPECT_EQ(KitTest::CallerReceived(), c.caller);
    KitTest::TearDown();
  }
}

// DoorPrintLn: a line end the kit counts, after the text, in the same send.
TEST(DoorPrintLn, EndsTheLineAndCountsIt) {
  for (Flavour flavour : kFlavours) {
    SCOPED_TRACE(NameOf(flavour));
    OpenForOutput(flavour);
    DoorPrintLn("|11{} files", 3);
    DoorPrintLn("{}", "\r\n");
    EXPECT_EQ(KitTest::CallerReceived(), "\x1b[1;36m3 files\r\n^M^J\r\n");
    EXPECT_EQ(KitTest::ScreenRow(1), "3 files");
    EXPECT_EQ(KitTest::ScreenRow(2), "^M^J");
    EXPECT_EQ(Cursor(), (CursorPos{1, 3}));
    EXPECT_EQ(DoorState.LineCount, 3);
    KitTest::TearDown();
  }
}

// In LocalMode nothing goes to the line; the local screen shows the same.
TEST(DoorPrint, LocalModeSendsNothingAndShowsTheText) {
  OpenForOutput(Flavour::Os2, true);
  KitTest::ConnectCaller();
  DoorState.LocalMode = true;
  DoorPrint("|10{}", "\x1b[2J|04");
  EXPECT_EQ(KitTest::CallerReceived(), "");
  EXPECT_EQ(KitTest::ScreenRow(1), "^[[2J|04");
  EXPECT_EQ(RowAttrs(1, 1, 1), "0A");
  KitTest::TearDown();
}

// ---------------------------------------------------------------------------
// DoorWriteText.

TEST(DoorWriteText, LineEndsKeptEverythingElseText) {
  const std::vector<ArgumentCase> cases = {
      {"LF is a line end", "one\ntwo", "one\r\ntwo"},
      {"CR LF is one line end", "one\r\ntwo\r\n", "one\r\ntwo\r\n"},
      {"lone CR is shown", "one\rtwo", "one^Mtwo"},
      {"pipe codes and ESC", "|04\x1b[2J", "|04^[[2J"},
      {"tab and NUL", "a\tb\0"s, "a^Ib^@"},
      {"UTF-8 and broken bytes", "é\xff╔", "e?\xc9"},
      {"empty lines", "\n\n", "\r\n\r\n"},
  };
  for (Flavour flavour : kFlavours) {
    for (const ArgumentCase& c : cases) {
      SCOPED_TRACE(std::string(NameOf(flavour)) + ": " + c.what);
      OpenForOutput(flavour);
      DoorWriteText(c.argument);
      EXPECT_EQ(KitTest::CallerReceived(), c.shown);
      EXPECT_EQ(DoorState.CurrentForeground, 7);
      KitTest::TearDown();
    }
  }
  OpenForOutput(Flavour::Os2);
  DoorWriteText("a\nb\r\nc");
  EXPECT_EQ(KitTest::ScreenRow(1), "a");
  EXPECT_EQ(KitTest::ScreenRow(2), "b");
  EXPECT_EQ(KitTest::ScreenRow(3), "c");
  EXPECT_EQ(DoorState.LineCount, 3);
  KitTest::TearDown();
}

}  // namespace
