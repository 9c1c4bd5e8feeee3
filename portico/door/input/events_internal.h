// Keys as events inside the kit: the one reading loop DoorReadInput and the
// answer routines share, with the one decoder of the caller's keys, and the
// kit's way of reading the caller's terminal's cursor-position report.
#pragma once

#include <portico/door/input/events.h>
#include <portico/door/input/key_decoder.h>

#include <optional>

namespace portico {

/// The next key from either side, read through DoorReadKey (so it supervises
/// like every wait). The caller's bytes go through the line's one decoder,
/// whichever routine reads: a sequence's bytes are waited for a pause at most
/// each, and a key of the sysop's that comes meanwhile ends the sequence and
/// is read next. The sysop's extended
/// keys come back by name; allSysopKeys takes them even where the flavour
/// holds them back from DoorReadKey (countdown2 without ExtendedKeysOn).
/// Keys with no name here (the sysop's ALT keys, unknown sequences, a
/// terminal's reports and strings) are dropped.
InputEvent ReadInputEvent(bool allSysopKeys);

/// The kit is about to ask the caller's terminal where its cursor is (ESC [ 6
/// n): the next cursor-position report, ESC [ row ; column R, is read as the
/// report, whichever routine reads the caller's keys then, and kept for
/// TakeCursorReport() instead of reaching the door (for row 1 it would be F3
/// with a modifier). Only one report is awaited at a time; false withdraws the
/// ask when none came, so that a later F3 is F3 again.
void AwaitCursorReport(bool awaited);

/// The report read since AwaitCursorReport(true), once; none if none came.
std::optional<CursorReport> TakeCursorReport();

/// Reads one key from either side and the rest of a sequence it starts: true
/// with the event for a key with a name or a character, false when what came
/// was dropped or was the report the kit awaits. Blocks like DoorReadKey()
/// unless a key is waiting.
bool ReadOneInputEvent(bool allSysopKeys, InputEvent& event);

/// Keeps a key the kit read while it waited for something else (the
/// terminal's answer to a question), to be read before anything else by
/// DoorReadInput(), DoorPollInput() and ReadInputEvent(). At most a few dozen
/// are kept; a key past that is dropped.
void HoldInputEvent(const InputEvent& event);

/// Forgets the decoder's state, any report awaited or read, the keys held
/// and what was learnt of the screen's size: the next session in a test
/// starts as a program does.
void ResetCallerKeysForTest();

}  // namespace portico
