// Keys from either side, supervision while waiting, time and the status line,
// the sysop chat, and giving time back to the host.
#pragma once

#include <cstdint>

#include "door/setup/state.h"

void DoorReadKey(uint8_t& key);
uint8_t DoorReadKey();
bool DoorKeyPressed();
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
