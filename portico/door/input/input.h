/// @file
/// Keys from either side, supervision while waiting, time and the status line,
/// the sysop chat, and giving time back to the host.
///
/// Every wait here ends the door by itself when the caller hangs up, the time
/// limit runs out or the inactivity limit passes (exit code 0, after a line
/// to the caller saying why); the door's code after the call never sees a
/// dead line. The sysop's keys (ALT-C chat, ALT-H hang-up) are handled inside
/// the waits too.
#pragma once

#include <cstdint>
#include <string_view>

#include <portico/door/setup/state.h>
#include <portico/export.h>

namespace portico {
PORTICO_PUBLIC_BEGIN

/// Waits for a key from the caller or the sysop and stores it in key; an
/// extended key of the sysop's arrives as 0 and then its scan code. The
/// caller's bytes come as they were sent, but for ENTER: a CR LF or CR NUL
/// comes as the CR alone (13), also when the LF or NUL arrives long after it
/// or another routine read the CR; a lone LF comes as 10. Ends the door on
/// hang-up, time limit or inactivity.
void DoorReadKey(uint8_t& key);
/// The same, returning the key.
uint8_t DoorReadKey();
/// True when a key from either side is waiting; never waits. Checks the
/// inactivity limit (and, in the DOS flavour, the carrier and the time limit)
/// on the way, so a door that polls still ends on time.
bool DoorKeyPressed();
/// Waits at most ms milliseconds for a key from either side and says whether
/// one is ready (DoorKeyPressed would find it); reads nothing. It ends as soon
/// as a key comes, and supervises like every wait of the kit: a hang-up, the
/// inactivity limit and the time limit end the door from inside it. The
/// pause of a waiting indicator's frame.
bool DoorWaitForKey(uint32_t ms);

// The caller's answers. Both wait through DoorReadKey, so a hang-up, the time
// limit or the inactivity limit ends the door inside them as in any wait.
// They understand the keys a caller's terminal sends, in the forms
// DoorReadInput() knows: escape sequences (cursor and function keys), a
// terminal's answers (reports, OSC and DCS strings, mouse clicks) and the
// sysop's extended keys are read and dropped, never returned. An ESC from the
// caller that no sequence follows within a quarter of a second is the ESC key
// itself; the key after it is read as itself, never taken into a sequence,
// also when both come at once (ALT and a key: ESC, then the key). A
// sequence whose bytes arrive apart, each within that pause of the one
// before, is still dropped whole. ENTER is CR, CR LF, CR NUL or a lone LF,
// one ENTER for every routine that reads the caller: the LF or NUL of a CR
// that another routine took never reaches the next one, however late it comes.

/// Waits for one of the keys in the set and returns it as the set spells it:
/// letters in either case ("YN" takes "y" too), any other key exactly, control
/// keys included when the set lists them (ENTER 13, TAB 9, ESC 27, BS 8, DEL
/// 127, ^C 3...). Keys not in the set, control keys among them, are dropped,
/// and so are escape sequences; NUL (0) is never an answer. A caller's lone
/// ESC is answered a quarter of a second after the key, once nothing followed
/// it. ENTER in any form answers a set that lists CR (13); a set that lists
/// LF (10) is answered by a lone LF only. Nothing is echoed. Ends the door on
/// hang-up, time limit or inactivity, like every wait.
uint8_t DoorHotKey(std::string_view keys);
/// The line editor: shows initial (kept to what is allowed, at most maxLength
/// characters) and lets the caller or the sysop type at most maxLength
/// characters, each shown as typed or, when mask is not 0, as mask
/// (passwords). maxLength is taken as it is, however large; 0 or less takes
/// no character at all. BS, DEL and the Delete key (the caller's, and the
/// sysop's where the flavour hands it over: the DOS flavour, or the OS/2
/// flavour with DoorState.ExtendedKeysOn) rub out the last character.
/// allowed lists the characters taken (exactly as listed; empty: every
/// printable character, code page 437 32-126 and 128-255); others are
/// ignored, and so are ESC, the other control characters and escape
/// sequences. A UTF-8 caller's characters arrive in code page 437. Waits until
/// ENTER (CR, CR LF, CR NUL or a lone LF): a line end is written and the text
/// returned. Ends the door on
/// hang-up, time limit or inactivity, like every wait.
Text DoorInputLine(int maxLength, std::string_view allowed = {}, char mask = 0, std::string_view initial = {});
/// Ends the door (a message to the caller, exit code 0) when no key has come
/// for the inactivity limit; returns at once otherwise. Every wait calls it.
void DoorCheckInactivity();
/// Restarts the inactivity clock, as a key does.
void MarkActivity();
/// Seconds since the last key (or MarkActivity()).
int32_t SecondsSinceActivity();
/// Minutes the caller has left in the door now (the drop file's minutes less
/// the time used; the OS/2 flavour gives 500 in local mode).
int16_t DoorMinutesLeft();
/// Redraws the status line on the local screen's row 25 and ends the door
/// when the time is up (DOS flavour). The waits call it; a door busy outside
/// a wait may call it too.
void DoorStatusLine();
/// Whole minutes since DoorOpen(), on the monotonic clock.
int16_t MinutesUsed();
/// Whole seconds since DoorOpen(), on the monotonic clock.
int32_t SecondsUsed();

/// The sysop chat (ALT-C): what either side types is shown on both screens
/// until the sysop presses ALT-C again (ESC too in the DOS flavour); the screen line the chat
/// began on is put back. The key waits run it; a door rarely calls it.
void DoorChat();
PORTICO_PUBLIC_END
}  // namespace portico
