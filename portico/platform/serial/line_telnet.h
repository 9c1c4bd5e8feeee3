// Telnet on the caller's line (RFC 854, 855, 1143): commands and option
// negotiations are taken out of what the caller sends, CR NUL and CR LF come to
// the door as one CR, and a 255 byte the door sends is doubled. The door runs
// character at a time with its own echo: it offers WILL ECHO, WILL SUPPRESS-
// GO-AHEAD and WILL BINARY (8-bit code page 437 or UTF-8 passes unchanged),
// accepts the client's BINARY and SUPPRESS-GO-AHEAD, and refuses the rest, each
// once. Every answer is to a negotiation of three bytes and is three bytes
// long, so the answers never outgrow what the client sent. It asks the client
// for its window size (DO NAWS, RFC 1073) and keeps the size the client
// reports then and at every change; any other subnegotiation is skipped, and
// none is kept past its first few bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace portico {

// A new connection: forgets any state of an earlier one and appends the
// door's own offers to toLine.
void TelnetOpen(std::string& toLine);
// Bytes from the client: data to toDoor, negotiation answers to toLine.
void TelnetInput(std::string_view raw, std::string& toDoor, std::string& toLine);
// The door's bytes as the client must receive them.
void TelnetOutput(std::string_view text, std::string& toLine);

// The client's window as it last reported it (0 for what it did not say), and
// how many times the report changed it since TelnetOpen.
struct TelnetWindow {
  uint16_t Columns = 0;
  uint16_t Rows = 0;
  uint32_t Changes = 0;
};
TelnetWindow TelnetClientWindow();

}  // namespace portico
