// What the console's own files share: the screen hands its changes to the
// terminal mirror, the terminal decoder hands keys to the key queue. Nothing
// outside platform/console/ includes this.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/console/console.h"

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
