// The caller's screen size inside the kit: the sources in their order, as a
// plain function the tests can feed, and what the key readers need to turn a
// change into Key::Resize.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <portico/door/output/screen.h>

namespace portico {

// Everything that may say how large the caller's screen is; 0 where a source
// says nothing.
struct ScreenSizeSources {
  std::optional<std::string> Setting;  // PORTICO_SCREEN's value, when set
  uint16_t DropFileColumns = 0, DropFileRows = 0;  // BBSDEV.DRP
  uint16_t TerminalColumns = 0, TerminalRows = 0;  // the caller's line, a terminal
  uint16_t TelnetColumns = 0, TelnetRows = 0;      // the telnet client's window
  uint16_t AnswerColumns = 0, AnswerRows = 0;      // the terminal's cursor report
  uint8_t DoorSysRows = 0;                         // DOOR.SYS line 21 (0: no DOOR.SYS)
};

// The size the sources give, which source gave it (as the door log names
// it), and what was held to the kit's range or not understood on the way.
struct ScreenSizeFound {
  ScreenSize Size;
  std::string Source;
  std::string Note;
};
ScreenSizeFound FindScreenSize(const ScreenSizeSources& sources);

// PORTICO_SCREEN's form: COLUMNSxROWS (an x or an X), each 1-65535.
bool ParseScreenSetting(std::string_view text, uint16_t& columns, uint16_t& rows);

// Whether a cursor report after a move to the far corner can be a screen's
// corner: not 1;1 (the terminal did not move) nor 999 or more (it did not stop
// at its edge).
bool CornerReportIsAScreen(int row, int column);

// True once the door has asked DoorScreenSize(): from then on a change is
// reported as Key::Resize.
bool ScreenSizeWatched();
// True, once per change, when the caller's screen changed size since the door
// last learnt it (the door is then given the new size by DoorScreenSize()).
bool TakeScreenResize();
// True when the line reports a change not yet taken (cheap: for a wait that
// was woken, to return to its reader).
bool ScreenResizeWaiting();

// Forgets what was asked and seen (tests).
void ResetScreenSizeForTest();

}  // namespace portico
