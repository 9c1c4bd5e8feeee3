/// @file
/// Keys as events: a cursor or function key is one named key, whichever side
/// pressed it and whatever the caller's terminal sends for it.
///
///     for (;;) {
///       const portico::InputEvent e = portico::DoorReadInput();
///       if (e.key == portico::Key::Up) MoveUp();
///       else if (e.key == portico::Key::Enter) break;
///       else if (e.key == portico::Key::Char) Type(e.ch);
///     }
#pragma once

#include <cstdint>

#include <portico/export.h>

namespace portico {
PORTICO_PUBLIC_BEGIN

/// What a key is. Char is a character (InputEvent::ch holds it); the rest are
/// keys that have no character of their own, or control keys by name.
enum class Key : uint8_t {
  Char,       ///< a printable character: code page 437 32-126 and 128-255
  Control,    ///< another control character, ch holds it (1-31: ^A is 1)
  Enter,      ///< ENTER (CR, or LF alone)
  Tab,        ///< TAB
  Backspace,  ///< BS or DEL, the key left of the caller's cursor
  Escape,     ///< ESC pressed on its own
  Up,  ///< cursor up
  Down,  ///< cursor down
  Left,  ///< cursor left
  Right,  ///< cursor right
  Home,  ///< Home
  End,  ///< End
  PageUp,  ///< Page Up
  PageDown,  ///< Page Down
  Insert,  ///< Insert
  Delete,  ///< the Delete key, which removes the character under the cursor
  F1,  ///< function key 1
  F2,  ///< function key 2
  F3,  ///< function key 3
  F4,  ///< function key 4
  F5,  ///< function key 5
  F6,  ///< function key 6
  F7,  ///< function key 7
  F8,  ///< function key 8
  F9,  ///< function key 9
  F10,  ///< function key 10
  F11,  ///< function key 11
  F12,  ///< function key 12
  BackTab,  ///< Shift-TAB
  Resize,   ///< not a key: the caller's screen changed size since the door last asked DoorScreenSize(), which gives the new one
};

/// Which side a key came from.
enum class KeySide : uint8_t {
  Caller,  ///< the caller, over the line
  Sysop,   ///< the sysop, at the local keyboard
};

/// One key from either side.
struct InputEvent {
  Key key = Key::Char;                ///< what was pressed
  uint8_t ch = 0;                     ///< the code page 437 character for Char and Control; the byte typed for Enter (13, or 10 for a LF alone), Tab (9), Backspace (8 or 127) and Escape (27); 0 for the other named keys
  KeySide from = KeySide::Caller;     ///< who pressed it
};

/// Waits for the next key from the caller or the sysop and returns it as an
/// event. The caller's escape sequences for cursor and function keys (VT100
/// and ANSI, xterm, rxvt, the Linux console, SyncTERM and other ANSI-BBS
/// terminals) and the sysop's extended keys come back as the same named
/// keys, in either flavour (countdown2's DoorReadKey keeps the sysop's
/// extended keys back unless DoorState.ExtendedKeysOn; this does not). A key
/// pressed with Shift, Ctrl or ALT comes back as the key itself (Ctrl-Up is
/// Key::Up). An ESC the caller presses alone comes back as Key::Escape a
/// quarter of a second later, once nothing followed it; a sequence whose
/// bytes arrive apart, each within that pause, reads as if it came whole.
/// CR LF and CR NUL (a telnet client's line end) are one Key::Enter, and so is
/// a LF alone; the LF or NUL of a CR never comes as a key of its own, however
/// late it arrives and whichever routine read the CR (DoorHotKey() and
/// DoorInputLine() included). A UTF-8 caller's character arrives in code
/// page 437. ESC and a key that arrive together (ALT and the key, as
/// terminals send it, or ESC typed just before the key on a slow link) are
/// Key::Escape and then the key, unless the bytes after ESC begin a sequence
/// (ESC [, ESC O, and the strings' ESC ], ESC P, ESC X, ESC ^, ESC _).
/// Sequences nobody needs (a report, a mouse click, a key the kit has no name
/// for) and a terminal's answer strings (OSC, DCS, APC, PM and SOS, to
/// their ST or BEL) are read whole and dropped, and so are NUL and the
/// sysop's ALT keys; ALT-C
/// (chat) and ALT-H (hang-up) act as in every wait. Ends the door on hang-up,
/// time limit or inactivity, like every wait.
///
/// Once the door has asked DoorScreenSize(), a change of the caller's screen
/// (the caller resized the window: a new telnet window size, a new size of the
/// caller's terminal line) comes as Key::Resize, once per change, even while
/// no key is pressed; DoorScreenSize() then gives the new size. A door that
/// never asks for the size gets no Key::Resize.
///
///     const portico::InputEvent e = portico::DoorReadInput();
///     if (e.key == portico::Key::F1) ShowHelp();
///     else if (e.key == portico::Key::Char && e.from == portico::KeySide::Sysop) NoteSysopKey(e.ch);
InputEvent DoorReadInput();

/// Waits at most waitMs milliseconds for a key from either side: true with the
/// key in event when one came, false when none did (event is left as it was).
/// A waitMs of 0 only looks. The keys, and the endings while it waits, are
/// DoorReadInput()'s; a sequence the caller has begun is read to its end
/// (each of its bytes waited for a quarter of a second at most) even when
/// that runs past waitMs, and a lone ESC's pause is waited out. Keys that are dropped (see DoorReadInput()) do not end
/// the wait. For a screen that changes while it waits for a key:
///
///     portico::InputEvent e;
///     while (!portico::DoorPollInput(e, 1000)) DrawClock();  // once a second until a key
///     HandleKey(e);
bool DoorPollInput(InputEvent& event, uint32_t waitMs);

PORTICO_PUBLIC_END
}  // namespace portico
