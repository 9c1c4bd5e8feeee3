// The session record's helpers the kit keeps to itself (and its tests).
#pragma once

#include <string_view>
#include <portico/door/setup/state.h>

namespace portico {

/// Cuts a text to the 255 characters a text value holds.
Text ShortText(std::string_view s);

/// Back to program-load values: every field zero, empty or false. For tests,
/// which run many sessions in one process.
void ResetDoorState();

}  // namespace portico
