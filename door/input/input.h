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

#include "door/setup/state.h"

/// Waits for a key from the caller or the sysop and stores it in key; an
/// extended key of the sysop's arrives as 0 and then its scan code. Ends the
/// door on hang-up, time limit or inactivity.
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
// They understand the keys a caller's terminal sends: escape sequences (cursor
// and function keys), other control characters and the sysop's extended keys
// are read and dropped, never returned.

/// Waits for one of the keys in the set ("YN": letters in either case)
/// and returns it as the set spells it; other keys, escape sequences and
/// control characters not in the set are dropped. Nothing is echoed. Ends the
/// door on hang-up, time limit or inactivity, like every wait.
uint8_t DoorHotKey(std::string_view keys);
/// The line editor: shows initial (kept to what is allowed, at most maxLength
/// characters) and lets the caller or the sysop type at most maxLength
/// characters, each shown as typed or, when mask is not 0, as mask
/// (passwords). BS, DEL and the sysop's Delete key rub out the last character.
/// allowed lists the characters taken (exactly as listed; empty: every
/// printable character, code page 437 32-126 and 128-255); others are ignored.
/// A UTF-8 caller's characters arrive in code page 437. Waits until ENTER
/// (CR): a line end is written and the text returned. Ends the door on
/// hang-up, time limit or inactivity, like every wait.
Text DoorInputLine(uint8_t maxLength, std::string_view allowed = {}, char mask = 0, std::string_view initial = {});
/// Ends the door (a message to the caller, exit code 0) when no key has come
/// for the inactivity limit; returns at once otherwise. Every wait calls it.
void DoorCheckInactivity();
/// Restarts the inactivity clock, as a key does.
void MarkActivity();
/// Seconds since the last key (or MarkActivity()).
int32_t SecondsSinceActivity();
/// Reads a byte the caller has sent, if one is waiting; never waits and does
/// no supervision. True when key was set.
bool PollRemoteKey(uint8_t& key);
/// The inactivity clock: whole seconds on the monotonic clock.
int32_t ActivityClockNow();

/// Minutes the caller has left in the door now (the drop file's minutes less
/// the time used; the OS/2 flavour gives 500 in local mode).
int16_t DoorMinutesLeft();
/// Redraws the status line on the local screen's row 25 and ends the door
/// when the time is up (DOS flavour). The waits call it; a door busy outside
/// a wait may call it too.
void DoorStatusLine();
/// The OS/2 flavour's status thread: keeps the status line current once a
/// second, and ends the door on hang-up or when the time is up. Runs until
/// the door ends; started by DoorOpen() through StartStatusThread().
void DoorStatusThread();
/// Starts DoorStatusThread() on a thread of its own (OS/2 flavour).
void StartStatusThread();
/// Stops the status thread. For tests.
void StopStatusThreadForTest();
/// Hours, minutes and seconds from the start time to now, both given as
/// times of day (a start before midnight counts on into the next day).
void ElapsedTime(int32_t nowHour, int32_t nowMinute, int32_t nowSecond, int32_t startHour, int32_t startMinute,
                 int32_t startSecond, int16_t& hours, int16_t& minutes, int16_t& seconds);
/// Whole minutes since DoorOpen(), on the monotonic clock.
int16_t MinutesUsed();
/// Whole seconds since DoorOpen(), on the monotonic clock.
int32_t SecondsUsed();

/// The sysop chat (ALT-C): what either side types is shown on both screens
/// until the sysop presses ALT-C again (ESC too in the DOS flavour); the screen line the chat
/// began on is put back. The key waits run it; a door rarely calls it.
void DoorChat();
/// Keeps the cursor's line, its colours and column, for RestoreScreenLine().
void SaveScreenLine();
/// Draws the line SaveScreenLine() kept again, on both screens.
void RestoreScreenLine();

/// Multitasker detection: sets DesqviewPresent and HostMultitasking, in the
/// order the checks are made (never both true).
void DetectMultitasker();
/// Whether DESQview hosts the door; never on Linux.
bool DetectDesqview();
/// Whether Windows in enhanced mode hosts the door; never on Linux.
bool DetectWindowsEnhanced();
/// Whether a multitasking host runs the door; always on Linux.
bool DetectMultitaskingHost();
/// Gives the processor back to the host for a moment; never blocks.
void DoorReleaseTimeSlice();

/// Wakes the status thread early (a hang-up seen by the main thread).
void StatusThreadNudge();
/// countdown2: the main thread found the caller gone. The status thread takes
/// the hang-up ending at once; this thread waits for it without spinning (or
/// takes it itself when no status thread runs).
[[noreturn]] void AwaitStatusThreadHangUp();
