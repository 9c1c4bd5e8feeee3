// The output path: everything the door shows goes to the caller first (unless
// LocalMode), then to the local screen. Pipe codes and colour sequences.
//
// countdown2's status thread writes beside the main thread, so every routine
// here (and the local ANSI emulator) holds the output lock for its whole text:
// two threads' texts never interleave inside a routine. The lock also guards
// the colour fields, LineCount and the emulator's state. It is recursive
// (routines call each other). The page pause lets go of it while it waits for
// the key, so a caller who never answers holds up no other thread's output.
//
// Code that must keep several routines' texts together (a message made of a
// colour change and a line) holds an OutputLockGuard around them; a guard,
// rather than the mutex itself, lets a pause inside them still let go.
#pragma once

#include <mutex>
#include <string_view>

#include "door/setup/state.h"

std::recursive_mutex& OutputLock();

// Holds OutputLock() for a routine's whole text and counts how deep this thread
// holds it, so that the page pause can let go of it completely while it waits
// for a key (the status thread's time-out message must not wait for the caller).
struct OutputLockGuard {
  OutputLockGuard();
  ~OutputLockGuard();
  OutputLockGuard(const OutputLockGuard&) = delete;
  OutputLockGuard& operator=(const OutputLockGuard&) = delete;
};

void DoorWrite(std::string_view text);
void DoorWriteLn(std::string_view text = {});
void DoorNewLine();
void DoorClearScreen();
void DoorClearEol();
void DoorGotoXY(uint8_t x, uint8_t y);
void DoorPause();

void DoorPipeWrite(std::string_view text);
void DoorPipeWriteLn(std::string_view text);
void DoorSetForeground(uint8_t c);
void DoorSetBackground(uint8_t b);
void DoorSetColors(uint8_t f, uint8_t b);

// Sending a file. DoorSendFile sends a whole file to the caller and the local
// screen: PlainText and AnsiArt as they are, PipeCodes through the pipe-code
// writer. A SAUCE record at the end, and a Ctrl-Z and everything after it, are
// never sent. Line ends reach the caller as CR LF (in art a lone CR stays a
// CR). With morePause the page pause stops it at each full screen and waits
// for a key (DoorReadKey: a hang-up or a limit ends the door there). The file
// is found as a DOS door names it ("\" separators, any letter case).
enum class DoorFileKind : uint8_t { PlainText, PipeCodes, AnsiArt };
enum class DoorSendResult : uint8_t {
  Sent,
  Missing,     // no such file: nothing was sent
  Unreadable,  // not a regular file the door may read, or larger than 4 MiB: nothing was sent
};
DoorSendResult DoorSendFile(std::string_view path, DoorFileKind kind, bool morePause = false);
// DoorSendArt sends baseName.ANS as art to a caller with ANSI (AnsiOn), and
// baseName.ASC as plain text to one without, or when there is no .ANS.
DoorSendResult DoorSendArt(std::string_view baseName, bool morePause = false);
