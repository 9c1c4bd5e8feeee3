/// @file
/// The local console: the program's 80x25 text screen, kept in memory as cells
/// (character byte + attribute byte) exactly as text video memory holds them,
/// mirrored onto the sysop's terminal when there is one; and the sysop's
/// keyboard with PC conventions (an extended key is code 0, then its scan code).
///
/// A door calls ConInit() once at start and otherwise writes through the
/// Door... routines, which show everything here too. The Con... routines
/// reach the local screen only: the help screen before DoorOpen(), messages
/// for the sysop. Only ConReadKey(), ConReadLine() and ConDelay() wait.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console/cell.h"
#include "platform/session/session.h"

/// Columns of the local screen.
constexpr int kScreenColumns = 80;
/// Rows of the local screen; row 25 holds the status line.
constexpr int kScreenRows = 25;


/// How the console finds the sysop's terminal.
enum class ConsoleMode {
  Auto,      ///< the controlling terminal (/dev/tty), headless when there is none
  Headless,  ///< no terminal: the screen lives in memory only, no local keys
};

/// Set up the console before the kit's start-up defaults run. It only finds out
/// whether there is a terminal: the terminal is put in raw mode and the screen
/// mirrored onto it on the first refresh, key check, key read or delay, so that
/// a terminal which turns out to be the caller's line is never drawn on.
void ConInit(ConsoleMode mode = ConsoleMode::Auto);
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
/// Drop the sysop's terminal (the caller's line turned out to be it): from now
/// on the console is headless.
void ConDetachTerminal();
/// True while the console mirrors onto a sysop's terminal.
bool ConHasTerminal();
/// A local session has no one else to talk to: empty when the sysop's terminal
/// is there and shows the local screen, otherwise why not, for a fatal ending.
std::string ConSysopTerminalMissing();

/// Job control and a new size, from the signal thread, under the console's own
/// lock. Suspend gives the terminal back in the sysop's own modes, out of the
/// alternate screen; Resume takes it again and redraws the local screen once the
/// door is in the foreground; Resized redraws it whole for the new size.
///@{
void ConSuspendTerminal();
void ConResumeTerminal();
void ConTerminalResized();
///@}
/// Headless: what the console writes also goes to standard error as plain text
/// until the door is open (help screen, fatal and configuration messages).
void ConSetEchoToStderr(bool on);

// The console operations, on the local screen only.

/// Clears the window and puts the cursor at its top left.
void ConClearScreen();
/// Clears from the cursor to the end of its line in the window.
void ConClearEol();
/// Moves the cursor to column x, row y of the window (1-based).
void ConGotoXY(int x, int y);
/// The cursor's column in the window (1-based).
int ConWhereX();
/// The cursor's row in the window (1-based).
int ConWhereY();
/// Confines writing and scrolling to columns x1-x2, rows y1-y2 of the screen.
void ConSetWindow(int x1, int y1, int x2, int y2);
/// Sets the foreground of what is written next (0-15).
void ConSetForeground(int c);
/// Sets the background of what is written next (0-7).
void ConSetBackground(int c);
/// The attribute written next: background * 16 + foreground.
uint8_t ConTextAttr();
/// Sets the attribute written next.
void ConSetTextAttr(uint8_t attr);
/// Writes text (code page 437) at the cursor; CR, LF, BS and BEL act as on a PC
/// screen, and the window scrolls at its foot.
void ConWrite(std::string_view text);
/// ConWrite() and a line end.
void ConWriteLn(std::string_view text = {});
/// Waits for a line typed on the sysop's keyboard, echoed, ended by ENTER.
std::string ConReadLine();
/// True when a key from the sysop's keyboard is waiting; never waits.
bool ConKeyPressed();
/// Waits for a key from the sysop's keyboard (an extended key: 0, then its
/// scan code on the next call).
uint8_t ConReadKey();
/// Waits ms milliseconds, keeping the sysop's terminal up to date.
void ConDelay(unsigned ms);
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

// Keyboard plumbing for the one wait: the terminal's descriptor (-1 headless),
// and reading whatever bytes it holds into the key queue, without blocking.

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
