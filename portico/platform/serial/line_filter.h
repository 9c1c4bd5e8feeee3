// The one place where bytes change between the line and the door. Everything
// read from the line passes LineFilterInput before the receive buffer, and
// everything the door writes passes LineFilterOutput before the transmit
// queue. A line's own protocol (telnet on a TCP socket) and its character set
// (code page 437, or UTF-8 for a modern terminal) live here, and so does the
// caller's ENTER: a CR reaches the door, the LF or NUL right after it never
// does (telnet's CR LF and CR NUL; a raw line's CR LF and CR NUL alike), so
// every routine that reads the line sees one line end the same way.
#pragma once

#include <string>
#include <string_view>

namespace portico {

enum class LineKind { Tty, Socket, Pipe, Other };

struct LineFilterMode {
  bool Telnet = false;
  bool Utf8 = false;
};

// What a line whose input is inFd speaks. Telnet: PORTICO_TELNET=0 or 1 when
// set, else (unless rawByDefault: a connection the door made itself to a BBS,
// which passes raw bytes) a TCP socket or the telnet hint (ComSetTelnetHint).
// Character set: PORTICO_CHARSET=utf-8 or cp437 when set, else UTF-8 when the
// drop file says so (ComSetUtf8Hint), else code page 437. A setting that is not
// understood counts as unset.
LineFilterMode LineFilterModeFor(int inFd, bool rawByDefault = false);
// What is wrong with PORTICO_TELNET and PORTICO_CHARSET, in a sysop's words;
// empty when both are unset or understood.
std::string LineFilterSettingsProblem();
// A line was opened: the filter starts afresh in mode; what the protocol says
// first (the door's telnet offers) is appended to toLine.
void LineFilterOpen(const LineFilterMode& mode, std::string& toLine);
// Bytes from the line: what the door receives is appended to toDoor (a CR's
// LF or NUL taken out, also when it comes in a later piece); answers the
// line itself needs (protocol replies) to toLine, sent ahead of later output.
void LineFilterInput(std::string_view raw, std::string& toDoor, std::string& toLine);
// The door's text: what goes on the wire is appended to toLine.
void LineFilterOutput(std::string_view text, std::string& toLine);

}  // namespace portico
