// The caller's answers, both flavours: the line editor (keys, editing, the
// allowed set, the mask, the initial text, escape sequences and control
// characters, the sysop's keyboard, a UTF-8 caller) and the hot key (control
// keys its set lists), on a caller's socket pair; a lone ESC against an escape
// sequence whose bytes arrive apart; the endings inside them (hang-up,
// inactivity, time).
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include <portico/platform/clock/clock.h>
#include "support/kit_fixture.h"

using namespace portico;

namespace {

class Answers : public CallerSessionTest {};

// A fresh line to the caller, with nothing left on it from the last case.
void NewCallerLine() {
  KitTest::TearDown();
  KitTest::ConnectCaller();
}

struct LineCase {
  const char* Name;
  int MaxLength;
  std::string Allowed;
  char Mask;
  std::string Initial;
  std::string Keys;  // what the caller types
  std::string Result;
  std::string Echo;  // what the caller's screen receives
};

const LineCase kLineCases[] = {
    {"plain", 60, "", 0, "", "abc\r", "abc", "abc\r\n"},
    {"backspace", 60, "", 0, "", "abx\bc\r", "abc", "abx\b \bc\r\n"},
    {"delete", 60, "", 0, "", "abx\x7f" "c\r", "abc", "abx\b \bc\r\n"},
    {"rub out on an empty line does nothing", 60, "", 0, "", "\b\x7f" "ab\r", "ab", "ab\r\n"},
    {"at most max length", 3, "", 0, "", "abcdef\r", "abc", "abc\r\n"},
    {"room again after a rub out", 3, "", 0, "", "abcd\bxy\r", "abx", "abc\b \bx\r\n"},
    {"zero length takes nothing", 0, "", 0, "", "ab\r", "", "\r\n"},
    {"allowed set, exactly as listed", 60, "0123456789", 0, "", "1a2B3\r", "123", "123\r\n"},
    {"mask", 60, "", '*', "", "pw\bx\r", "px", "**\b \b*\r\n"},
    {"initial text edited", 60, "", 0, "hello", "\b\bp!\r", "help!", "hello\b \b\b \bp!\r\n"},
    {"initial text masked", 60, "", '#', "abc", "\r", "abc", "###\r\n"},
    {"initial text kept to the set and the length", 3, "abc", 0, "aXbcc", "\r", "abc", "abc\r\n"},
    {"cursor keys dropped", 60, "", 0, "", "a\x1b[Ab\x1b[Dc\r", "abc", "abc\r\n"},
    {"function and modified keys dropped", 60, "", 0, "", "a\x1bOPb\x1b[1;5Dc\x1b[15~d\r", "abcd", "abcd\r\n"},
    {"the Delete key rubs out (VT220, SyncTERM's DEL)", 60, "", 0, "", "abx\x1b[3~c\r", "abc", "abx\b \bc\r\n"},
    {"ESC and a letter at once: ESC is no part of a line, the letter is", 60, "", 0, "", "a\x1bxb\x1b" "cc\r", "axbcc",
     "axbcc\r\n"},
    {"escape escape, then a sequence", 60, "", 0, "", "a\x1b\x1b[Cb\r", "ab", "ab\r\n"},
    {"a sequence cut short by ENTER", 60, "", 0, "", "ab\x1b[1\r", "ab", "ab\r\n"},
    {"control characters dropped", 60, "", 0, "", "a\x01\x07\tb\x0c\x1a" "c\r", "abc", "abc\r\n"},
    // ENTER in every form a terminal sends it; a CR's LF or NUL never reaches
    // the next line (the rows run one after another on one line).
    {"CR LF is one ENTER", 60, "", 0, "", "ab\r\n", "ab", "ab\r\n"},
    {"CR NUL is one ENTER", 60, "", 0, "", std::string("cd\r\0", 4), "cd", "cd\r\n"},
    {"a lone LF is ENTER", 60, "", 0, "", "ef\n", "ef", "ef\r\n"},
    {"pipe codes kept as typed", 60, "", 0, "", "|12red\r", "|12red", "|12red\r\n"},
    // The answer keeps é; its echo to a terminal not known to be a PC's is "e" (0x82 is a C1 control there).
    {"code page 437 characters kept", 60, "", 0, "", "\x82\xc4\xff\r", "\x82\xc4\xff", "e\xc4\xff\r\n"},
    {"a length past 255 taken as it is", 300, "", 0, "", std::string(301, 'w') + "\r", std::string(300, 'w'),
     std::string(300, 'w') + "\r\n"},
    {"initial text past 255 kept", 400, "", 0, std::string(300, 'i'), "\r", std::string(300, 'i'),
     std::string(300, 'i') + "\r\n"},
    {"a negative length takes nothing", -1, "", 0, "ab", "cd\r", "", "\r\n"},
    {"ESC then ENTER at once", 60, "", 0, "", "ab\x1b\r", "ab", "ab\r\n"},
};

TEST_P(Answers, LineEditorTableOfCases) {
  for (const LineCase& c : kLineCases) {
    KitTest::CallerSends(c.Keys);
    EXPECT_EQ(DoorInputLine(c.MaxLength, c.Allowed, c.Mask, c.Initial), c.Result) << c.Name;
    EXPECT_EQ(KitTest::CallerReceived(), c.Echo) << c.Name;
  }
}

TEST_P(Answers, LineEditorIsMirroredOnTheSysopsScreen) {
  // With ANSI the local side goes through the emulator; countdown without it
  // writes to the console directly: the rub-outs work on both.
  for (const bool ansi : {true, false}) {
    DoorState.AnsiOn = ansi;
    ConClearScreen();
    ConGotoXY(1, 1);
    DoorWrite("Name: ");
    KitTest::CallerSends("Joxx\b\bhn\r");
    EXPECT_EQ(DoorInputLine(20), "John");
    EXPECT_EQ(KitTest::ScreenRow(1), "Name: John") << "AnsiOn " << ansi;
    EXPECT_EQ(ConWhereY(), 2) << "ENTER wrote a line end";
  }
}

TEST_P(Answers, LineEditorTakesTheSysopsKeys) {
  // The sysop's Backspace and Delete rub out; the cursor keys are dropped.
  // countdown2 hands a door no extended key's code unless it asks for them,
  // so there Delete is dropped like the other extended keys.
  const std::string kDelete("\0\x53", 2), kLeft("\0\x4b", 2);
  ConInjectKeys("abc\b" + kLeft + "d" + kDelete + "e\r");
  const std::string expected = GetParam() == Flavour::Dos ? "abe" : "abde";
  EXPECT_EQ(DoorInputLine(20), expected);
  if (GetParam() == Flavour::Dos) {
    EXPECT_FALSE(DoorState.PendingKeyValid) << "no code is left for the next read";
  }
}

TEST(AnswersOs2, LineEditorTakesTheSysopsDeleteWhenExtendedKeysAreOn) {
  KitTest::Fresh(Flavour::Os2);
  KitTest::LocalSession();
  DoorState.ExtendedKeysOn = true;
  ConInjectKeys(std::string("ab\0\x53" "c\r", 6));
  EXPECT_EQ(DoorInputLine(20), "ac");
}

TEST_P(Answers, UtfEightCallerTypesInTheKitsCodePage) {
  KitTest::TearDown();
  ComResetForTest();
  setenv("PORTICO_CHARSET", "utf-8", 1);
  KitTest::ConnectCaller();
  // "café ─" and a character code page 437 lacks (dropped), then a rub-out
  // of the line's last character, which was the box line.
  KitTest::CallerSends("caf\xc3\xa9 \xe2\x94\x80\xf0\x9f\x98\x80\x7f!\r");
  const Text line = DoorInputLine(60);
  unsetenv("PORTICO_CHARSET");
  EXPECT_EQ(line, "caf\x82 !");
  EXPECT_EQ(KitTest::CallerReceived(), "caf\xc3\xa9 \xe2\x94\x80\b \b!\r\n");
}

struct HotKeyCase {
  const char* Name;
  std::string Set;
  std::string Keys;     // what the caller sends, all at once
  std::string Answers;  // what one DoorHotKey(Set) after another returns
};

const HotKeyCase kHotKeyCases[] = {
    {"upper case", "YN", "Y", "Y"},
    {"lower case answers as the set spells it", "YN", "n", "N"},
    {"other keys wait on", "YN", "xq 7\ry", "Y"},
    {"a cursor key's letters are no answer", "ABCD", "\x1b[A\x1bOBc", "C"},
    {"control characters the set leaves out are no answer", "N", "\x01\x7f\b\t\x03\x1b\x1b[Bn", "N"},
    {"digits", "123", "5 2", "2"},
    {"the set's lower case", "yn", "Y", "y"},
    {"ENTER the set lists", "Y\r", "\ry", "\rY"},
    {"TAB the set lists", "YN\t", "x\ty", "\tY"},
    {"^C the set lists", "\x03Y", "\x03y", "\x03Y"},
    {"^A the set lists", "\x01N", "\x01\x7f\bn", "\x01N"},
    {"BS and DEL the set lists", "\b\x7fY", "\x7f\by", "\x7f\bY"},
    {"LF the set lists: a lone LF answers, a CR's never", "\nY", "\r\ny\n", "Y\n"},
    {"a lone LF is ENTER", "Y\r", "\ny", "\rY"},
    {"CR LF and CR NUL are one ENTER each", "Y\r", std::string("\r\n\r\0y", 5), "\r\rY"},
    {"ESC the set lists, then ESC and a cursor key", "\x1bY", "\x1b\x1b[Cy", "\x1bY"},
    {"ESC the set lists, then a control key", "\x1b\x03Y", "\x1b\x03y", "\x1b\x03Y"},
    {"ESC and a letter at once are ESC, then the letter", "\x1bNY", "\x1bny", "\x1bNY"},
    {"ESC and a letter at once where the set lacks ESC: the letter", "YN", "\x1by", "Y"},
};

TEST_P(Answers, HotKeyTableOfCases) {
  for (const HotKeyCase& c : kHotKeyCases) {
    NewCallerLine();
    KitTest::CallerSends(c.Keys);
    std::string answers;
    for (size_t i = 0; i < c.Answers.size(); ++i) {
      answers += static_cast<char>(DoorHotKey(c.Set));
      // A wrong answer may have taken keys a later answer needs: the case ends.
      if (answers.back() != c.Answers[i]) break;
    }
    EXPECT_EQ(::testing::PrintToString(answers), ::testing::PrintToString(c.Answers)) << c.Name;
    EXPECT_EQ(KitTest::CallerReceived(), "") << c.Name << ": nothing is echoed";
  }
}

TEST_P(Answers, TheSysopsEscIsAKeyAtOnce) {
  // The console tells the sysop's ESC from a sequence itself: the key after
  // it is never taken as the rest of one.
  ConInjectKeys("a\x1b" "b\r");
  EXPECT_EQ(DoorInputLine(20), "ab");
  ConInjectKeys("\x1bnY");
  // (Had "n" gone with the ESC, a second answer would wait for ever.)
  ASSERT_EQ(DoorHotKey("\x1bY"), 27);
  EXPECT_EQ(DoorHotKey("\x1bY"), 'Y');
}

// Bytes the caller sends apart: each part after a pause (milliseconds) from
// the one before it, the first before the answer routine starts.
struct TimedPart {
  int AfterMs;
  std::string Bytes;
};

struct TimedCase {
  const char* Name;
  std::string Set;  // the hot key's set; empty: the line editor, DoorInputLine(60)
  std::vector<TimedPart> Parts;
  std::string Expected;  // the hot key's answers, one call each, or the line
};

// A lone ESC's pause is a quarter of a second: parts 20 ms apart come within
// it, parts 500 ms apart after it.
const TimedCase kTimedCases[] = {
    {"a lone ESC is answered, the keys after it read as themselves", "\x1bYN", {{0, "\x1b"}, {500, "yn"}},
     "\x1bYN"},
    {"a lone ESC in a line is dropped, the key after it typed", "", {{0, "ab\x1b"}, {500, "c\r"}}, "abc"},
    {"a sequence that stops after ESC [ is dropped, the key after it read", "\x1b[YN",
     {{0, "\x1b["}, {500, "yn"}}, "YN"},
    {"a cursor key split after its ESC is dropped whole", "\x1b[AY", {{0, "\x1b"}, {20, "[Ay"}}, "Y"},
    {"a cursor key split inside its parameters is dropped whole", "\x1b[;15DY",
     {{0, "\x1b[1"}, {20, ";5"}, {20, "Dy"}}, "Y"},
    {"a function key split after its O is dropped whole", "\x1bOPY", {{0, "\x1bO"}, {20, "Py"}}, "Y"},
    {"a cursor key split in a line is dropped whole", "", {{0, "a\x1b"}, {20, "[D"}, {20, "b\r"}}, "ab"},
};

TEST_P(Answers, LoneEscAgainstAnEscapeSequenceArrivingApart) {
  for (const TimedCase& c : kTimedCases) {
    NewCallerLine();
    const int fd = KitTest::CallerFd();
    KitTest::CallerSends(c.Parts.front().Bytes);
    std::thread caller([&c, fd] {
      for (size_t i = 1; i < c.Parts.size(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(c.Parts[i].AfterMs));
        if (write(fd, c.Parts[i].Bytes.data(), c.Parts[i].Bytes.size()) < 0) return;
      }
    });
    std::string got;
    if (c.Set.empty()) {
      got = DoorInputLine(60);
    } else {
      for (size_t i = 0; i < c.Expected.size(); ++i) {
        got += static_cast<char>(DoorHotKey(c.Set));
        if (got.back() != c.Expected[i]) break;
      }
    }
    caller.join();
    EXPECT_EQ(::testing::PrintToString(got), ::testing::PrintToString(c.Expected)) << c.Name;
  }
}

TEST_P(Answers, HotKeyTakesTheSysopsKey) {
  ConInjectKeys(std::string("\0\x15" "n", 3));  // ALT-Y's code is 21: no answer
  EXPECT_EQ(DoorHotKey("YN"), 'N');
}

// Waits in the editor, or the hot key, inside a death test: the door ends there.
enum class Wait { Line, HotKey };

void WaitIn(Wait wait) {
  if (KitFlavour == Flavour::Os2) StartStatusThread();  // it watches countdown2's carrier and time
  if (wait == Wait::Line) DoorInputLine(60);
  else DoorHotKey("YN");
  std::fprintf(stderr, "the wait returned\n");
  _exit(3);
}

TEST_P(Answers, HangUpInsideTheWaitsEndsTheDoor) {
  for (const Wait wait : {Wait::Line, Wait::HotKey}) {
    KitTest::CallerSends("ab");
    KitTest::CallerHangsUp();
    EXPECT_EXIT((KitTest::EchoToStderr(), WaitIn(wait)), ::testing::ExitedWithCode(0),
                "User Hung up!  Returning to BBS!");
    KitTest::ConnectCaller();
  }
}

TEST_P(Answers, InactivityInsideTheWaitsEndsTheDoor) {
  ClockUseFake(true);
  DoorState.StartMonotonicMs = ClockMonotonicMs();
  for (const Wait wait : {Wait::Line, Wait::HotKey}) {
    KitTest::CallerSends("ab");
    EXPECT_EXIT((KitTest::EchoToStderr(), WaitIn(wait)), ::testing::ExitedWithCode(0),
                "No activity in 5 minutes - quitting!");
  }
}

TEST_P(Answers, TimeLimitInsideTheWaitsEndsTheDoor) {
  // The caller's time is already used up: the first status refresh of the
  // wait (countdown2: of its status thread) ends the door.
  DoorState.MinutesLeft = 0;
  DoorState.MinimumMinutes = 1;
  DoorState.TimeCheckOn = true;
  DoorState.StatusLineOn = true;
  for (const Wait wait : {Wait::Line, Wait::HotKey}) {
    EXPECT_EXIT((KitTest::EchoToStderr(), WaitIn(wait)), ::testing::ExitedWithCode(0), "You ran out of time!");
  }
}

INSTANTIATE_TEST_SUITE_P(Flavours, Answers, ::testing::Values(Flavour::Dos, Flavour::Os2), FlavourName);

}  // namespace
