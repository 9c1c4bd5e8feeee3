/// @file
/// The door log: one line when a session starts, one when it ends (why, the
/// exit code, the time used), and lines of the door's own. Off unless the sysop
/// sets PORTICO_LOG: a file to append to, or "syslog" for the system log.
///
/// A file line reads
///
///     2026-12-16 21:04:05 +0100 countdown[4242] node 2: start caller="John Doe" drop=DOOR.SYS line=TCP telnet=yes charset=cp437
///     2026-12-16 21:09:12 +0100 countdown[4242] node 2: end cause="caller hung up" exit=0 used=5m07s
///     2026-12-16 21:05:00 +0100 countdown[4242] node 2: door "bought 3 turns"
///
/// and the system log gets the part from "node" on (it adds time, name and
/// process id itself). Whatever a caller, a drop file or the door supplies is
/// quoted, with anything outside printable ASCII written as \\xNN.
#pragma once

#include <string_view>
#include <portico/export.h>

namespace portico {
PORTICO_PUBLIC_BEGIN

/// Writes a line of the door's own to the log (nothing when the log is off):
/// the text quoted and escaped, cut to 1000 characters, with the time and node.
/// Returns at once: the line is one write, it never waits for other nodes.
void DoorLog(std::string_view text);

PORTICO_PUBLIC_END
}  // namespace portico
