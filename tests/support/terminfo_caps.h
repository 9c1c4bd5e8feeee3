// A terminal type's own description, read from the terminfo database this
// system has: what a key sends on that terminal.
#pragma once

#include <string>

// The string capability cap (such as "kcuf1") of the terminal type, empty when
// the type is not described or lists no such capability.
std::string TerminfoString(const char* term, const char* cap);
