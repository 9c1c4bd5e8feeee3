// The output path: everything the door shows goes to the caller first (unless
// LocalMode), then to the local screen. Pipe codes and colour sequences.
//
// countdown2's status thread writes beside the main thread, so every routine
// here holds the output lock for its whole text: two threads' texts never
// interleave inside a routine. The lock is recursive (routines call each other).
#pragma once

#include <mutex>
#include <string_view>

#include "door/setup/state.h"

std::recursive_mutex& OutputLock();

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
