// What the full-screen blocks share with the rest of the kit: the caller's
// screen rows the drop-file readers may accept, and UTF-8 text made code
// page 437 for the screen.
#pragma once

#include <cstdint>
#include <string_view>

#include <portico/door/setup/state.h>

namespace portico {

// A caller's screen rows outside this range are a drop file's mistake: the
// kit's 24 rows are taken instead.
inline constexpr int kFewestScreenRows = 10;
inline constexpr int kMostScreenRows = 200;
inline constexpr uint8_t kDefaultScreenRows = 24;
bool ScreenRowsUsable(int rows);

// UTF-8 as code page 437: "?" for a character code page 437 has no place for
// and for each byte that is not part of a UTF-8 character.
Text Cp437TextFromUtf8(std::string_view utf8);

}  // namespace portico
