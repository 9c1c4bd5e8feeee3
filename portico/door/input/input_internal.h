// The key waits' and the status line's plumbing, the chat's screen line and
// the host checks: inside the kit (and its tests), not part of what a door calls.
#pragma once

#include <cstdint>
#include <portico/door/input/input.h>

namespace portico {

/// Reads a byte the caller has sent, if one is waiting; never waits and does
/// no supervision. True when key was set.
bool PollRemoteKey(uint8_t& key);

/// Hands back a key DoorReadKey() returned (remote: it came from the caller),
/// when it turns out to be no part of what was being read: the next
/// DoorReadKey() returns it, with LastKeyRemote as it was, and DoorKeyPressed()
/// and DoorWaitForKey() find it waiting. One key at most.
void DoorUnreadKey(uint8_t key, bool remote);

/// DoorWaitForKey(), but it also returns (false) before its time when the
/// caller's screen changed size: for a reader that reports the change.
bool DoorWaitForKeyOrResize(uint32_t ms);

/// The inactivity clock: whole seconds on the monotonic clock.
int32_t ActivityClockNow();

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

/// The DOS flavour's time limit: the time-out ending when the caller's time is
/// up, nothing otherwise.
void CheckTimeLimitDos();
/// The ending is under way (ExitInProgress set): waits, at most a second, for
/// the status thread to leave its loop, so that nothing reads the session
/// record while a program that returned from main() takes it down. Nothing on
/// the status thread itself, or when none runs.
void AwaitStatusThreadStop();
/// Endings the door held off (DoorCriticalSection) that the kit's checks
/// skipped meanwhile follow now: a hang-up, the time limit.
void FollowHeldEndings();

/// The line found the caller gone while the door wrote: the hang-up ending
/// now (countdown2: its status thread's), rather than after the rest of the
/// door's output has gone nowhere. The caller checks the door holds no ending.
void FollowLostCaller();

}  // namespace portico
