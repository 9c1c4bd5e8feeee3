// Pipe-coded texts to the exact bytes the caller receives and the exact cells
// of the local screen, for each flavour; the colour routines' sequences.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <portico/door/output/output.h>
#include <portico/door/output/output_internal.h>
#include "support/door_output.h"
#include "support/kit_fixture.h"

using namespace portico;

namespace {

struct PipeCase {
  const char* what;
  std::string text;
  std::string caller;  // every byte the caller receives
  std::string row1;    // local row 1 as shown
  std::string attrs1;  // attribute of each cell of row1 (see RowAttrs)
  std::string row2 = "";
};

// The session starts light grey on black on both sides.
void RunPipeCases(Flavour flavour, const std::vector<PipeCase>& cases) {
  for (const PipeCase& c : cases) {
    SCOPED_TRACE(c.what);
    OpenForOutput(flavour);
    DoorPipeWrite(c.text);
    EXPECT_EQ(KitTest::CallerReceived(), c.caller);
    EXPECT_EQ(KitTest::ScreenRow(1), c.row1);
    EXPECT_EQ(RowAttrs(1, 1, static_cast<int>(c.row1.size())), c.attrs1);
    EXPECT_EQ(KitTest::ScreenRow(2), c.row2);
    KitTest::TearDown();
  }
}

TEST(PipeCodesCountdown, TextsToCallerBytesAndLocalCells) {
  RunPipeCases(Flavour::Dos, {
      {"|07 then text", "|07Hi", "\x1b[0;37mHi", "Hi", "0707"},
      {"bright then dark foreground", "|12A|04b", "\x1b[1;31mA\x1b[0;31mb", "Ab", "0C04"},
      {"background", "|17X", "\x1b[44mX", "X", "17"},
      {"dark foreground carries the background", "|17|04X", "\x1b[44m\x1b[0;31;44mX", "X", "14"},
      {"bright foreground has no background part", "|17|12X", "\x1b[44m\x1b[1;31mX", "X", "1C"},
      {"|00 does nothing", "|00X", "X", "X", "07"},
      {"|16 is background 0", "|17|16X", "\x1b[44m\x1b[40mX", "X", "07"},
      {"|24 is used up, nothing happens", "|24X", "X", "X", "07"},
      {"|99 and a negative number are used up", "|99a|-1b", "ab", "ab", "0707"},
      {"leading blank is a number", "| 5X", "\x1b[0;35mX", "X", "05"},
      {"plus sign is a number", "|+5X", "\x1b[0;35mX", "X", "05"},
      {"$ and a hex digit is a number", "|$AX", "\x1b[1;32mX", "X", "0A"},
      {"digit and letter is no code", "|5aX", "|5aX", "|5aX", "07070707"},
      {"no code at the start", "|ab", "|ab", "|ab", "070707"},
      {"lone | at the end is shown", "ab|", "ab|", "ab|", "070707"},
      {"| and one digit at the end is a code", "ab|9", "ab\x1b[1;34m", "ab", "0707"},
      {"| alone", "|", "|", "|", "07"},
      {"|| : first shown, second a code", "||07a", "|\x1b[0;37ma", "|a", "0707"},
      {"|CR breaks the local line only", "ab|CRcd", "abcd", "ab", "0707", "cd"},
      {"|cr is text", "|crX", "|crX", "|crX", "07070707"},
      {"code page 437 passes unchanged", "\xb3\xc4\xdb", "\xb3\xc4\xdb", "\xb3\xc4\xdb", "070707"},
  });
}

TEST(PipeCodesCountdown2, TextsToCallerBytesAndLocalCells) {
  RunPipeCases(Flavour::Os2, {
      {"|07 then text", "|07Hi", "\x1b[0;37mHi", "Hi", "0707"},
      {"bright then dark foreground", "|12A|04b", "\x1b[1;31mA\x1b[0;31mb", "Ab", "0C04"},
      {"dark foreground carries the background", "|17|04X", "\x1b[44m\x1b[0;31;44mX", "X", "14"},
      {"|00 is background 0, then foreground 7", "|17|12a|00X", "\x1b[44m\x1b[1;31ma\x1b[40m\x1b[0;37mX", "aX",
       "1C07"},
      {"|24 stores 8, shows 0 locally, sends nothing", "|24X", "X", "X", "07"},
      {"|31 shows light grey locally, sends nothing", "|31X", "X", "X", "77"},
      {"|32 is no code", "|32X", "|32X", "|32X", "07070707"},
      {"negative is no code", "|-1X", "|-1X", "|-1X", "07070707"},
      {"leading blank is a number", "| 5X", "\x1b[0;35mX", "X", "05"},
      {"$ and a hex digit is a number", "|$AX", "\x1b[1;32mX", "X", "0A"},
      {"digit and letter is no code", "|5aX", "|5aX", "|5aX", "07070707"},
      {"lone | at the end is shown", "ab|", "ab|", "ab|", "070707"},
      {"| and one digit at the end is a code", "ab|9", "ab\x1b[1;34m", "ab", "0707"},
      {"|cr is a new line on both sides", "ab|crcd", "ab\r\ncd", "ab", "0707", "cd"},
      {"|CR is text", "|CRX", "|CRX", "|CRX", "07070707"},
      {"raw mode shows codes as text until it ends", "|\x0e\x0f|07x|cr|\x0f\x0e|12y", "|07x|cr\x1b[1;31my",
       "|07x|cry", "070707070707070C"},
      {"raw-mode codes are not shown", "a|\x0e\x0f" "b", "ab", "ab", "0707"},
      {"code page 437 passes unchanged", "\xb3\xc4\xdb", "\xb3\xc4\xdb", "\xb3\xc4\xdb", "070707"},
      {"empty text", "", "", "", ""},
  });
}

// A dark foreground while a |24-|31 background is stored: the sequence carries
// the background the local screen shows (stored background mod 8), so both
// sides agree again.
TEST(PipeCodesCountdown2, DarkForegroundOnStoredBackground8To15SendsItsLocalBackground) {
  RunPipeCases(Flavour::Os2, {
      {"|24 after blue: local black, caller black again with |04", "|17|24|04X",
       "\x1b[44m\x1b[0;31;40mX", "X", "04"},
      {"|31 then |04: light grey background both sides", "|31|04X", "\x1b[0;31;47mX", "X", "74"},
      {"bright foreground is the table's sequence", "|31|12X", "\x1b[1;31mX", "X", "7C"},
  });
  OpenForOutput(Flavour::Os2);
  DoorPipeWrite("|25");
  EXPECT_EQ(DoorState.CurrentBackground, 9);
  DoorSetForeground(2);
  EXPECT_EQ(KitTest::CallerReceived(), "\x1b[0;32;44m");
  EXPECT_EQ(ConTextAttr(), 0x12);
}

// Run boundaries: text before |cr reaches both screens before the line end,
// and LineCount counts the |cr.
TEST(PipeCodesCountdown2, CrCodeIsCountedNewLine) {
  OpenForOutput(Flavour::Os2);
  DoorPipeWrite("one|crtwo|crthree");
  EXPECT_EQ(KitTest::CallerReceived(), "one\r\ntwo\r\nthree");
  EXPECT_EQ(KitTest::ScreenRow(1), "one");
  EXPECT_EQ(KitTest::ScreenRow(2), "two");
  EXPECT_EQ(KitTest::ScreenRow(3), "three");
  EXPECT_EQ(DoorState.LineCount, 3);
}

TEST(PipeCodesCountdown, CrCodeIsNotCounted) {
  OpenForOutput(Flavour::Dos);
  DoorPipeWrite("one|CRtwo");
  EXPECT_EQ(DoorState.LineCount, 1);
  EXPECT_EQ(KitTest::ScreenRow(2), "two");
}

class PipeCodesTest : public ::testing::TestWithParam<Flavour> {
 protected:
  void TearDown() override { KitTest::TearDown(); }
};

// AnsiOn off: countdown's codes are used up and change nothing; countdown2's
// change the local and stored colours. Neither sends a sequence.
TEST_P(PipeCodesTest, AnsiOffSendsNoSequence) {
  OpenForOutput(GetParam());
  DoorState.AnsiOn = false;
  DoorPipeWrite("|12A|17B");
  EXPECT_EQ(KitTest::CallerReceived(), "AB");
  EXPECT_EQ(KitTest::ScreenRow(1), "AB");
  switch (GetParam()) {
    case Flavour::Dos:
      EXPECT_EQ(RowAttrs(1, 1, 2), "0707");
      EXPECT_EQ(DoorState.CurrentForeground, 7);
      EXPECT_EQ(DoorState.CurrentBackground, 0);
      break;
    case Flavour::Os2:
      EXPECT_EQ(RowAttrs(1, 1, 2), "0C1C");
      EXPECT_EQ(DoorState.CurrentForeground, 12);
      EXPECT_EQ(DoorState.CurrentBackground, 1);
      break;
  }
}

// LocalMode: nothing reaches the line; the local side is as with a caller.
TEST_P(PipeCodesTest, LocalModeSendsNothingAndShowsTheSame) {
  OpenForOutput(GetParam());
  DoorState.LocalMode = true;
  DoorPipeWrite("|12Red|17|14Yellow on blue");
  DoorPipeWriteLn("|07!");
  EXPECT_EQ(KitTest::CallerReceived(), "");
  EXPECT_EQ(KitTest::ScreenRow(1), "RedYellow on blue!");
  EXPECT_EQ(RowAttrs(1, 1, 4), "0C0C0C1E");
  EXPECT_EQ(RowAttrs(1, 18, 18), "17");
  EXPECT_EQ(Cursor(), (CursorPos{1, 2}));
  EXPECT_EQ(DoorState.CurrentForeground, 7);
  EXPECT_EQ(DoorState.CurrentBackground, 1);
}

TEST_P(PipeCodesTest, PipeWriteLnEndsTheLineOnBothSides) {
  OpenForOutput(GetParam());
  DoorPipeWriteLn("|10Hi");
  DoorPipeWriteLn("");
  EXPECT_EQ(KitTest::CallerReceived(), "\x1b[1;32mHi\r\n\r\n");
  EXPECT_EQ(KitTest::ScreenRow(1), "Hi");
  EXPECT_EQ(Cursor(), (CursorPos{1, 3}));
  EXPECT_EQ(DoorState.LineCount, 3);
}

// The foreground table and the background parts, written out literally.
const char* const kForegroundTable[16] = {
    "\x1b[0;30m", "\x1b[0;34m", "\x1b[0;32m", "\x1b[0;36m", "\x1b[0;31m", "\x1b[0;35m", "\x1b[0;33m", "\x1b[0;37m",
    "\x1b[1;30m", "\x1b[1;34m", "\x1b[1;32m", "\x1b[1;36m", "\x1b[1;31m", "\x1b[1;35m", "\x1b[1;33m", "\x1b[1;37m"};
const char* const kBackgroundPart[8] = {";40m", ";44m", ";42m", ";46m", ";41m", ";45m", ";43m", ";47m"};
const char* const kBackgroundTable[8] = {"\x1b[40m", "\x1b[44m", "\x1b[42m", "\x1b[46m",
                                         "\x1b[41m", "\x1b[45m", "\x1b[43m", "\x1b[47m"};

TEST_P(PipeCodesTest, SetForegroundSendsTheTableSequenceForEveryBackground) {
  for (int bg = 0; bg < 8; ++bg) {
    for (int fg = 0; fg < 16; ++fg) {
      SCOPED_TRACE("fg " + std::to_string(fg) + " bg " + std::to_string(bg));
      OpenForOutput(GetParam());
      DoorState.CurrentBackground = static_cast<uint8_t>(bg);
      ConSetBackground(bg);
      DoorSetForeground(static_cast<uint8_t>(fg));
      std::string expected = kForegroundTable[fg];
      if (bg != 0 && fg < 8) {
        expected.pop_back();
        expected += kBackgroundPart[bg];
      }
      EXPECT_EQ(KitTest::CallerReceived(), expected);
      EXPECT_EQ(ConTextAttr(), bg * 16 + fg);
      EXPECT_EQ(DoorState.CurrentForeground, fg);
      KitTest::TearDown();
    }
  }
}

TEST_P(PipeCodesTest, SetBackgroundSendsTheTableSequence) {
  for (int bg = 0; bg < 8; ++bg) {
    SCOPED_TRACE("bg " + std::to_string(bg));
    OpenForOutput(GetParam());
    DoorSetBackground(static_cast<uint8_t>(bg));
    EXPECT_EQ(KitTest::CallerReceived(), kBackgroundTable[bg]);
    EXPECT_EQ(ConTextAttr(), bg * 16 + 7);
    EXPECT_EQ(DoorState.CurrentBackground, bg);
    KitTest::TearDown();
  }
}

// Above the tables' ranges: nothing is sent, the local colour and the stored
// colour still change.
TEST_P(PipeCodesTest, ColoursBeyondTheTablesSendNothing) {
  OpenForOutput(GetParam());
  DoorSetForeground(20);  // 16-31: blinking 4 locally
  DoorSetBackground(9);   // local background 9 mod 8
  EXPECT_EQ(KitTest::CallerReceived(), "");
  EXPECT_EQ(ConTextAttr(), 0x80 | 0x14);
  EXPECT_EQ(DoorState.CurrentForeground, 20);
  EXPECT_EQ(DoorState.CurrentBackground, 9);
}

// The foreground sequence is made with the background current before the call.
TEST_P(PipeCodesTest, SetColorsSendsForegroundThenBackground) {
  OpenForOutput(GetParam());
  DoorSetColors(4, 1);
  DoorSetColors(2, 3);
  EXPECT_EQ(KitTest::CallerReceived(), "\x1b[0;31m\x1b[44m\x1b[0;32;44m\x1b[46m");
  EXPECT_EQ(ConTextAttr(), 0x32);
}

TEST_P(PipeCodesTest, ColourRoutinesWithAnsiOff) {
  OpenForOutput(GetParam());
  DoorState.AnsiOn = false;
  DoorSetColors(12, 1);
  EXPECT_EQ(KitTest::CallerReceived(), "");
  switch (GetParam()) {
    case Flavour::Dos:  // nothing changes at all
      EXPECT_EQ(ConTextAttr(), 0x07);
      EXPECT_EQ(DoorState.CurrentForeground, 7);
      EXPECT_EQ(DoorState.CurrentBackground, 0);
      break;
    case Flavour::Os2:  // the local and stored colours change
      EXPECT_EQ(ConTextAttr(), 0x1C);
      EXPECT_EQ(DoorState.CurrentForeground, 12);
      EXPECT_EQ(DoorState.CurrentBackground, 1);
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Flavours, PipeCodesTest, ::testing::Values(Flavour::Dos, Flavour::Os2), FlavourName);

}  // namespace
