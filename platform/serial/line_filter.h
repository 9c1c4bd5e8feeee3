// The one place where bytes change between the line and the door. Everything
// read from the line passes LineFilterInput before the receive buffer, and
// everything the door writes passes LineFilterOutput before the transmit
// queue. A line's own protocol (telnet options on a TCP socket) and its
// character set belong here; today a line carries the door's bytes as they are.
#pragma once

#include <string>
#include <string_view>

enum class LineKind { Tty, Socket, Pipe, Other };

// A line was opened; kind is what its output descriptor is.
void LineFilterOpen(LineKind kind);
// Bytes from the line: what the door receives is appended to toDoor; answers the
// line itself needs (protocol replies) to toLine, sent ahead of later output.
void LineFilterInput(std::string_view raw, std::string& toDoor, std::string& toLine);
// The door's text: what goes on the wire is appended to toLine.
void LineFilterOutput(std::string_view text, std::string& toLine);
