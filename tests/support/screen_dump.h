// For tests of endings (which end the process, so they run as death tests):
// what the local screen showed when the program ended, written to standard
// error by an exit handler, for EXPECT_EXIT to match exactly.
#pragma once

#include <string>
#include <string_view>

// Installs an exit handler that writes, for each screen row holding text, the
// attribute of its first non-blank cell in hex, "|" and the row's text, one row
// a line; then "waited N ms" (the fake clock's advance since this call, when
// the fake clock is on). Hands over to the handler that was current before.
void DumpScreenAtExit();

// A pattern for EXPECT_EXIT that matches exactly this text and nothing else.
std::string Exactly(std::string_view text);
// A pattern matching text at the start; more pattern may be appended.
std::string Starting(std::string_view text);
