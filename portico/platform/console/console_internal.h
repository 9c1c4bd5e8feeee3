// What the console's own files share: the screen hands its changes to the
// terminal mirror, the terminal decoder hands keys to the key queue. Nothing
// outside platform/console/ includes this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <portico/platform/console/console.h>

namespace portico {

// ---- The screen (screen.cpp) ----

// Everything the mirror needs to bring the sysop's terminal up to date. Rows
// whose DirtyFrom is -1 did not change; otherwise columns DirtyFrom..DirtyTo
// (0-based, inclusive) did.
struct ConScreenChanges {
  ConCell Cells[kScreenRows][kScreenColumns];
  int DirtyFrom[kScreenRows];
  int DirtyTo[kScreenRows];
  bool AnyCellChanged = false;
  int CursorColumn = 0;  // 0-based screen column and row
  int CursorRow = 0;
  bool CursorVisible = true;
  bool CursorReset = false;  // ConResetCursor since the last look: normal shape again
  unsigned Bells = 0;        // bells rung since the last look
};
// Copies the screen and what changed since the last call, and forgets the
// changes.
void ConTakeScreenChanges(ConScreenChanges& out);
// The next ConTakeScreenChanges reports every cell as changed (a new or resized
// terminal).
void ConMarkAllChanged();
// A copy of the whole screen.
void ConCopyScreen(ConCell out[kScreenRows][kScreenColumns]);
// Blank screen, full window, attribute 7, cursor top left, no changes pending.
void ConResetScreen();

// Whether standard error may carry the headless echo at all: the console is
// headless and standard error is not the caller's line. The terminal side sets
// it whenever that changes.
void ConSetEchoPossible(bool possible);
// The part of a line the echo holds back until its line end, written now.
void ConFlushEcho();

// The rows of a screen that hold text, as plain UTF-8 lines without colours,
// from the first such row to the last (blank rows between them kept, trailing
// blanks cut). Empty when no row holds text.
std::string ConScreenAsText(const ConCell cells[kScreenRows][kScreenColumns]);

// ---- The sysop's terminal (terminal.cpp) ----

// Brings up the mirror on the sysop's terminal if there is one and it is not
// up yet. True when the mirror is running.
bool ConStartTerminal();

// ---- The key queue (keys.cpp) ----

// A key as the PC keyboard gives it: a character, or an extended key (code 0
// followed by its scan code).
struct ConKey {
  uint8_t Code = 0;
  bool Extended = false;
};
void ConQueueKey(ConKey key);
// The next whole key; false when none waits. The rest of an extended key that
// ConReadKey has begun comes first, as that extended key.
bool ConTakeKey(ConKey& key);
// The next code as ConReadKey returns it: an extended key is code 0, then its
// scan code on the next call. False when nothing waits.
bool ConTakeKeyCode(uint8_t& code);
bool ConKeyCodeWaiting();
// True when a key with this character code (not extended) is waiting anywhere
// in the queue.
bool ConKeyQueued(uint8_t code);
void ConClearKeys();

// The PC scan code of a key the terminal reports by its curses key code (F1,
// Home, ...), or -1 for keys the PC keyboard has no place for.
int ConScanOfCursesKey(int cursesKey);
// The PC scan code of ALT plus a typed character (ALT-C 46, ALT-minus 130,
// ALT-1 120, ...), or -1 when ALT plus that character means nothing.
int ConAltScanOf(char32_t ch);

// Writes all of text to fd, going on after interruptions; stops quietly when
// the descriptor takes no more.
void ConWriteAllTo(int fd, const std::string& text);

// Standard error is the caller's line (the very socket, pipe or terminal the
// caller is on; before the line is known, any socket or the very file standard
// input or output is): nothing meant for the sysop may be written there.
// systemd's journal and regular files are never the caller's line.
bool ConStderrIsCallersLine();
// The serial layer names the caller's line once it knows it (-1: a line with
// no descriptor yet, a connection or device still to open): standard error is
// then the caller's only when it is that very file.
void ConCallersLineIs(int in, int out);

/// The same with the given terminal as the sysop's (the console keeps its own
/// duplicate of the descriptor); a negative descriptor means headless. For tests.
void ConInitForTest(int ttyFd);

/// Restore the sysop's terminal (modes, cursor, colours) and leave the rows of
/// the last screen that hold text readable in it. Safe to call more than once.
void ConShutdown();

/// For crash-signal handlers: only async-signal-safe calls. Puts back the
/// terminal's modes and writes its reset for attributes, cursor, keypad and
/// alternate screen. Does nothing unless the mirror is running.
void ConEmergencyRestore();
/// From a fault's handler (no lock, no memory): the strings written to
/// standard error in one write, unless standard error was last found to be the
/// caller's line.
void ConEmergencySay(const char* const* parts, int count);

/// Drop the sysop's terminal (the caller's line turned out to be it): from now
/// on the console is headless.
void ConDetachTerminal();

/// True while the console mirrors onto a sysop's terminal.
bool ConHasTerminal();

/// True when the terminal is the line a program started the door on for a
/// caller rather than a sysop's: the door's standard input or output is that
/// very terminal, and the door is no job of an interactive shell (its process
/// group is its session's own, as when a BBS makes a pseudo-terminal for a
/// node and starts the door on it). Draws nothing on the terminal.
bool ConTerminalIsStartersLine();

/// A local session has no one else to talk to: empty when the sysop's terminal
/// is there and shows the local screen, otherwise why not, for a fatal ending.
std::string ConSysopTerminalMissing();

/// Headless: what the console writes also goes to standard error as plain text
/// until the door is open (help screen, fatal and configuration messages).
void ConSetEchoToStderr(bool on);

/// The cursor's column in the window (1-based).
int ConWhereX();

/// The cursor's row in the window (1-based).
int ConWhereY();

/// Confines writing and scrolling to columns x1-x2, rows y1-y2 of the screen.
void ConSetWindow(int x1, int y1, int x2, int y2);

/// The attribute written next: background * 16 + foreground.
uint8_t ConTextAttr();

/// Sets the attribute written next.
void ConSetTextAttr(uint8_t attr);

/// Starts the speaker's tone (the sysop's terminal gets a bell).
void ConSound(unsigned hz);

/// Stops the speaker's tone.
void ConNoSound();

/// Makes the cursor visible again.
void ConResetCursor();

/// Text at screen column x (1-80), row y (1-25), ignoring the window, in one
/// attribute; cursor and text attribute stay. Runs on into the next row; text
/// past the screen's last cell is dropped.
void WriteAt(int x, int y, std::string_view text, int fg, int bg);

// What the emulator and the chat need beyond the table.
/// The window up one line; fill cell char 0, attr 0.
void ConScrollWindowUp();

/// The window down one line; same fill.
void ConScrollWindowDown();

/// The cells of screen row y (1-25).
void ConReadRow(int y, ConCell out[kScreenColumns]);

/// The cell at screen column x, row y.
ConCell ConCellAt(int x, int y);

/// The window's left column on the screen.
int ConWindowLeft();

/// The window's top row on the screen.
int ConWindowTop();

/// The window's right column on the screen.
int ConWindowRight();

/// The window's bottom row on the screen.
int ConWindowBottom();

/// True unless the cursor has been hidden.
bool ConCursorVisible();

/// Bring the sysop's terminal up to date with the screen (coalesced mirroring).
/// Called before every wait and delay.
void ConRefresh();

/// The sysop's terminal's descriptor, -1 when headless.
int ConKeyboardFd();

/// Reads whatever bytes the terminal holds into the key queue; never blocks.
void ConPumpKeyboard();

/// Put keys into the queue as if typed (tests, and the terminal decoder).
void ConInjectKeys(std::string_view keys);

/// Reset to a blank 80x25 screen, window 1-25, attribute 7, cursor 1,1, empty
/// key queue, headless; the key queue then stands in for the sysop's keyboard
/// (a local log-on reads what ConInjectKeys typed). For tests.
void ConResetForTest();

/// Code page 437 to Unicode, the glyphs a PC screen shows (1-31 as symbols).
char32_t Cp437ToUnicode(uint8_t ch);

/// The same, for text on a line: 0-31 and 127 stay control characters.
char32_t Cp437ToUnicodeText(uint8_t ch);

/// Unicode to code page 437, -1 when the character has no place there.
int UnicodeToCp437(char32_t u);

/// Code page 437 text as UTF-8: with controlsAsGlyphs as Cp437ToUnicode()
/// shows them, else as Cp437ToUnicodeText().
std::string Cp437ToUtf8(std::string_view text, bool controlsAsGlyphs);

/// What ReadUtf8() found at a position of UTF-8 text (RFC 3629).
enum class Utf8Read : uint8_t {
  Character,  ///< a whole character
  Cut,        ///< the sound start of a character, cut short by the end or by a byte that cannot continue it
  Broken,     ///< a stray continuation byte, a byte that never appears in UTF-8, or the start of an
              ///< overlong form, a surrogate or a value past U+10FFFF
};

/// One step through UTF-8 text. Length counts the lead byte and the
/// continuation bytes that follow it, up to as many as the lead announces,
/// whether or not they make a character: an overlong "\xC0\xAF" is one Broken
/// step of two bytes. Every fault shows at the lead or at the byte after it,
/// so a Broken step's own fault is its first byte (Unicode's "maximal
/// subpart" of it) and the continuation bytes after that are strays.
struct Utf8Step {
  Utf8Read What = Utf8Read::Broken;
  char32_t Value = 0;  ///< the character; 0 unless What is Character
  uint8_t Length = 1;  ///< 1-4
};

/// The step at text[at]; at must be inside text.
Utf8Step ReadUtf8(std::string_view text, size_t at);

/// How a whole-string reader counts the pieces of text that are not UTF-8.
enum class Utf8Faults : uint8_t {
  PerSubpart,   ///< one per maximal subpart: a cut sequence is one, an overlong one a fault per byte
  PerSequence,  ///< one per step, the continuation bytes its lead announced included
  PerByte,      ///< one per byte at which no whole character starts
};

/// What ForEachUtf8() hands on for a piece that is not UTF-8.
inline constexpr char32_t kNotUtf8 = 0xFFFFFFFF;

/// Calls emit with each character of text, and with kNotUtf8 for each fault
/// as faults counts them.
template <class Emit>
void ForEachUtf8(std::string_view text, Utf8Faults faults, Emit&& emit) {
  for (size_t at = 0; at < text.size();) {
    if (static_cast<uint8_t>(text[at]) < 0x80) {  // most text is ASCII: no call for it
      emit(static_cast<char32_t>(text[at++]));
      continue;
    }
    const Utf8Step step = ReadUtf8(text, at);
    const bool whole = step.What == Utf8Read::Character;
    emit(whole ? step.Value : kNotUtf8);
    const bool oneByte = (faults == Utf8Faults::PerByte && !whole) ||
                         (faults == Utf8Faults::PerSubpart && step.What == Utf8Read::Broken);
    at += oneByte ? 1 : step.Length;
  }
}

/// Job control and a new size, from the signal thread, under the console's own
/// lock. Suspend gives the terminal back in the sysop's own modes, out of the
/// alternate screen; Resume takes it again and redraws the local screen once the
/// door is in the foreground; Resized redraws it whole for the new size.
///@{
void ConSuspendTerminal();
void ConResumeTerminal();
void ConTerminalResized();
///@}

}  // namespace portico
