// A caller whose terminal speaks UTF-8: the door's code page 437 goes out as
// UTF-8 (box lines, blocks and symbols as the PC shows them; 0-31 and 127
// stay control characters) and what the caller types comes in as code page
// 437 where the character has a place there. Characters without one, and
// bytes that are not UTF-8, are dropped.
#pragma once

#include <string>
#include <string_view>

namespace portico {

// A new line: forgets a sequence left unfinished by an earlier one.
void CharsetOpen();
// UTF-8 from the caller, possibly cut anywhere; code page 437 to toDoor.
void CharsetInput(std::string_view utf8, std::string& toDoor);
// The door's code page 437 as UTF-8.
void CharsetOutput(std::string_view cp437, std::string& toLine);

}  // namespace portico
