// Keys from either side, supervision while waiting, time and the status line,
// the sysop chat, and giving time back to the host.
#pragma once

#include <cstdint>
#include <string_view>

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

// The caller's answers. Both wait through DoorReadKey, so a hang-up, the time
// limit or the inactivity limit ends the door inside them as in any wait.
// They understand the keys a caller's terminal sends: escape sequences (cursor
// and function keys), other control characters and the sysop's extended keys
// are read and dropped, never returned.
//
// DoorHotKey waits for one of the keys in the set (letters in either case,
// e.g. "YN") and returns it as the set spells it. Nothing is echoed.
uint8_t DoorHotKey(std::string_view keys);
// DoorInputLine is the line editor: it shows initial (kept to what is allowed,
// at most maxLength characters) and lets the caller or the sysop type at most
// maxLength characters, each shown as typed or, when mask is not 0, as mask
// (passwords). BS, DEL and the sysop's Delete key rub out the last character.
// allowed lists the characters taken (exactly as listed; empty: every
// printable character, code page 437 32-126 and 128-255); others are ignored.
// ENTER (CR) ends it: a line end is written and the text returned.
Text DoorInputLine(uint8_t maxLength, std::string_view allowed = {}, char mask = 0, std::string_view initial = {});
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
