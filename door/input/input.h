// Keys from either side, supervision while waiting, time and the status line,
// the sysop chat, and giving time back to the host.
#pragma once

#include <cstdint>

#include "door/setup/state.h"

void DoorReadKey(uint8_t& key);
uint8_t DoorReadKey();
bool DoorKeyPressed();
// Waits at most ms milliseconds for a key from either side and says whether
// one is ready (DoorKeyPressed would find it); reads nothing. It ends as soon
// as a key comes, and supervises like every wait of the kit: a hang-up, the
// inactivity limit and the time limit end the door from inside it. The
// pause of a waiting indicator's frame.
bool DoorWaitForKey(uint32_t ms);
void DoorCheckInactivity();
void MarkActivity();
int32_t SecondsSinceActivity();
bool PollRemoteKey(uint8_t& key);
int32_t ActivityClockNow();

int16_t DoorMinutesLeft();
void DoorStatusLine();
void DoorStatusThread();
void StartStatusThread();
void StopStatusThreadForTest();
void ElapsedTime(int32_t nowHour, int32_t nowMinute, int32_t nowSecond, int32_t startHour, int32_t startMinute,
                 int32_t startSecond, int16_t& hours, int16_t& minutes, int16_t& seconds);
int16_t MinutesUsed();
int32_t SecondsUsed();

void DoorChat();
void SaveScreenLine();
void RestoreScreenLine();

// Multitasker detection: sets DesqviewPresent and HostMultitasking, in the
// order the checks are made (never both true).
void DetectMultitasker();
bool DetectDesqview();
bool DetectWindowsEnhanced();
bool DetectMultitaskingHost();
void DoorReleaseTimeSlice();

// Wakes the status thread early (a hang-up seen by the main thread).
void StatusThreadNudge();
// countdown2: the main thread found the caller gone. The status thread takes
// the hang-up ending at once; this thread waits for it without spinning (or
// takes it itself when no status thread runs).
[[noreturn]] void AwaitStatusThreadHangUp();
