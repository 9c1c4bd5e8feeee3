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

#include <portico/platform/console/cell.h>
#include <portico/platform/session/session.h>
#include <portico/export.h>

namespace portico {
PORTICO_PUBLIC_BEGIN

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
// The console operations, on the local screen only.

/// Clears the window and puts the cursor at its top left.
void ConClearScreen();
/// Clears from the cursor to the end of its line in the window.
void ConClearEol();
/// Moves the cursor to column x, row y of the window (1-based).
void ConGotoXY(int x, int y);
/// Sets the foreground of what is written next (0-15).
void ConSetForeground(int c);
/// Sets the background of what is written next (0-7).
void ConSetBackground(int c);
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
PORTICO_PUBLIC_END
}  // namespace portico
