/// @file
/// Session set-up: start-up defaults, the open sequence, the configuration
/// file, the command-line switches, the drop files and the local log-on.
///
/// A door calls DoorInitDefaults() once at start, sets DoorState.DoorName and
/// DoorState.ConfigFileName, then calls DoorOpen(), which runs the rest. The
/// other routines here are the steps DoorOpen() takes, and the parsing cores
/// under them for tests.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include <portico/door/setup/state.h>
#include <portico/export.h>

namespace portico {
PORTICO_PUBLIC_BEGIN

/// Sets every DoorState field to its start-up value (prompts, colours, the
/// status line on, COM1, node 1). Call once, after ConInit() and before the
/// door sets its own fields. Never waits.
void DoorInitDefaults();
/// Opens the session: installs the kit's exit handler, reads the
/// configuration file, the command line and the drop file (or logs on
/// locally), opens the caller's line, starts the clock and the status line
/// (in the OS/2 flavour on a thread of its own). Returns when the caller can
/// be written to. Anything that leaves the door unable to work (no
/// configuration file, no drop file, a line that will not open) ends the
/// program with a message and a non-zero exit code; a caller with no time
/// left is told so and the door ends with 0.
void DoorOpen();
// The readers' parsing cores. They act on lines already read and never end
// the program (the readers above do that), so they can be driven directly.

/// The kit's exit handler, installed by DoorOpen(): resets the caller's
/// colours, delivers what is still queued and closes the line, then makes the
/// handler it replaced the current one, so the chain goes on with it.
void DoorExitHandler();
/// The ending for errors the door cannot go on from: message in light red on
/// the local screen (and on standard error before the door is open), warning
/// tones (DOS flavour) and a second for the sysop to read it when a sysop's
/// terminal shows it (none without one: the door ends at once), then Halt()
/// with 1 (-1 in the OS/2 flavour). Never returns.
[[noreturn]] void DoorFatal(std::string_view message);

PORTICO_PUBLIC_END
}  // namespace portico
