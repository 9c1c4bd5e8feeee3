// A caller on a UTF-8 terminal: the door's code page 437 goes out as UTF-8,
// what the caller types comes in as code page 437, and a line without the
// setting carries the door's bytes as they are.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <portico/door/setup/state.h>
#include <portico/door/setup/state_internal.h>
#include <portico/platform/serial/line_filter.h>
#include <portico/platform/serial/serial.h>
#include "support/door_side.h"

using namespace portico;

namespace {
constexpr LineFilterMode kUtf8{false, true};

std::string Out(LineFilterMode mode, std::string_view cp437) {
  std::string line;
  LineFilterOpen(mode, line);
  line.clear();
  LineFilterOutput(cp437, line);
  return line;
}

std::string In(LineFilterMode mode, const std::vector<std::string>& chunks) {
  std::string line, door;
  LineFilterOpen(mode, line);
  line.clear();  // telnet's offers
  for (const auto& chunk : chunks) LineFilterInput(chunk, door, line);
  EXPECT_EQ(line, "") << "nothing here asks for an answer";
  return door;
}

TEST(Utf8Output, CodePage437GoesOutAsThePcShowsIt) {
  const struct {
    const char* What;
    std::string Cp437, Utf8;
  } rows[] = {
      {"the indicator's lines", "\xb3/\xc4\\", "\u2502/\u2500\\"},
      {"the status dot", "\xfa", "\u00b7"},
      {"box corners", "\xc9\xcd\xbb\xc8\xbc", "\u2554\u2550\u2557\u255a\u255d"},
      {"blocks", "\xb0\xb1\xb2\xdb", "\u2591\u2592\u2593\u2588"},
      {"accents and symbols", "\x82\x9c\xe1\xf8\xfd", "\u00e9\u00a3\u00df\u00b0\u00b2"},
      {"255", "\xff", "\u00a0"},
      {"ASCII and controls stay", "\x1b[1;33mHi\r\n\x07\x08\x09\x0c\x7f", "\x1b[1;33mHi\r\n\x07\x08\x09\x0c\x7f"},
      {"NUL and 1-31 are not glyphs", std::string("\0\x01\x1f", 3), std::string("\0\x01\x1f", 3)},
  };
  for (const auto& row : rows) EXPECT_EQ(Out(kUtf8, row.Cp437), row.Utf8) << row.What;
}

TEST(Utf8Input, CharactersWithAPlaceInCodePage437ComeIn) {
  const struct {
    const char* What;
    std::string Utf8, Cp437;
  } rows[] = {
      {"ASCII and controls", "Ab1\r\x1b[A\x08", "Ab1\r\x1b[A\x08"},
      {"two-byte letters", "\u00e9\u00fc\u00f1", "\x82\x81\xa4"},
      {"three-byte box lines", "\u2502\u2500\u2588", "\xb3\xc4\xdb"},
      {"no place in code page 437", "a\u20acb\u0161c", "abc"},
      {"glyphs of control codes are not keys", "a\u263a\u2302\u2190b", "ab"},
      {"four-byte characters", "x\U0001F600y", "xy"},
      {"a stray continuation byte", "a\x80\xbf" "b", "ab"},
      {"bytes UTF-8 never holds", "a\xff\xfe\xf8\xc0" "b", "ab"},
      {"overlong forms", "\xc0\xaf\xe0\x80\xaf\xc1\xbf" "z", "z"},
      {"surrogates", "\xed\xa0\x80\xed\xbf\xbf" "z", "z"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80" "z", "z"},
      {"a sequence cut short by a new one", "\xc3\xe2\x94\x82", "\xb3"},
      {"a sequence cut short by ASCII", "\xe2\x94" "a\xc3" "b", "ab"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.What);
    EXPECT_EQ(In(kUtf8, {row.Utf8}), row.Cp437);
    // Cut at every byte, and byte by byte.
    for (size_t at = 0; at <= row.Utf8.size(); ++at)
      EXPECT_EQ(In(kUtf8, {row.Utf8.substr(0, at), row.Utf8.substr(at)}), row.Cp437) << "cut at " << at;
    std::vector<std::string> single;
    for (char c : row.Utf8) single.emplace_back(1, c);
    EXPECT_EQ(In(kUtf8, single), row.Cp437);
  }
}

TEST(Utf8Input, ANewLineForgetsASequenceTheLastOneLeftOpen) {
  std::string line, door;
  LineFilterOpen(kUtf8, line);
  LineFilterInput("\xe2\x94", door, line);
  EXPECT_EQ(In(kUtf8, {"\x82"}), "");  // a continuation alone, not the end of the old one
}

TEST(Cp437Line, TheDefaultCarriesEveryByteUnchanged) {
  std::string every;
  for (int b = 0; b < 256; ++b) every.push_back(static_cast<char>(b));
  EXPECT_EQ(Out({}, every), every);
  EXPECT_EQ(In({}, {every}), every);
}

TEST(Utf8Telnet, TelnetWrapsTheUtf8Bytes) {
  // Telnet first on the way in: an IAC IAC is a 255 byte for the UTF-8
  // reader (invalid, so dropped), a negotiation inside a character does not
  // cut it.
  const std::string in = "\xe2\x94\xff\xf1\x82" "\xff\xff" "\u00e9";
  EXPECT_EQ(In({true, true}, {in}), "\xb3\x82");
  // On the way out UTF-8 holds no 255 byte to double.
  EXPECT_EQ(Out({true, true}, "\xff\xb3"), "\u00a0\u2502");
}

// The setting on a real line in a child, as a BBS runs the door: the caller
// on a socket pair types UTF-8 in pieces and reads UTF-8 back.
TEST(Utf8Line, TheCallerTypesAndReadsUtf8) {
  DoorSide side = StartDoorSide({CallerLine::SocketPair}, [] {
    setenv("PORTICO_CHARSET", "utf-8", 1);
    KitFlavour = Flavour::Dos;
    DOOR_CHECK(ComInit());
    std::string keys;
    while (keys.size() < 3 && ComCarrier()) {
      while (ComCharReady()) keys.push_back(static_cast<char>(ComReadChar()));
      pollfd p{ComPollState().InFd, POLLIN, 0};
      poll(&p, 1, 100);
    }
    DOOR_CHECK(keys == "\xb3\x82\r");
    ComWrite("\xb3\xc4\xfa " + keys);
    ComFlushOutput();
    ComClose();
    return 0;
  });
  for (const char* piece : {"\xe2", "\x94\x82\xc3", "\xa9", "\r"}) {
    CallerWrites(side, piece);
    poll(nullptr, 0, 20);
  }
  EXPECT_EQ(CallerReads(side, 20), "\u2502\u2500\u00b7 \u2502\u00e9\r");
  EXPECT_EQ(FinishDoorSide(side), 0);
  CallerHangsUp(side);
}
}  // namespace
