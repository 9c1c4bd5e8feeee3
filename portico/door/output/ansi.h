// The local ANSI emulator: carries out on the console the sequences in the
// text sent to the caller, so the local screen shows what the caller sees.
#pragma once

#include <cstdint>
#include <string_view>

#include <portico/door/setup/state.h>
#include <portico/door/setup/state_internal.h>

namespace portico {

struct EmulatorStateRecord {
  bool EscSeen = false;
  bool CsiSeen = false;
  bool CharsetSeen = false;  // countdown2
  Text ParamText;
  int16_t Params[4] = {0, 0, 0, 0};
  int32_t ParamCount = 0;
  bool Bold = false;
  uint8_t Foreground = 15;
  uint8_t Background = 0;
  uint8_t SavedX = 0, SavedY = 0;
  uint8_t SavedAttr = 0;
  bool TabStops[81] = {};  // columns 1-80, countdown2
  Text PendingText;        // countdown2
};
extern EmulatorStateRecord EmulatorState;

// Start values: no sequence, not bold, 15 on 0 (console too); countdown2 also
// sets its tab stops and empties the pending text.
void LocalAnsiReset();
// Shows text on the local screen: each character in turn, as LocalAnsiChar
// has it. countdown2: only while LocalScreenOn, and the pending text is
// written at the end. Holds the output lock, which guards EmulatorState.
//
// A colour sequence with more than four numbers keeps the first four in
// Params; the fifth and later ones are applied in their turn all the same but
// not stored.
void LocalAnsiWrite(std::string_view text);
// One step of the emulator (countdown2 leaves plain characters pending).
void LocalAnsiChar(uint8_t ch);

}  // namespace portico
