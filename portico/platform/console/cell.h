/// @file
/// One cell of the local screen.
#pragma once

#include <cstdint>
#include <portico/export.h>

namespace portico {
PORTICO_PUBLIC_BEGIN

/// One cell of the local 80x25 screen, as text video memory holds it.
struct ConCell {
  uint8_t Ch = 0;    ///< the character, code page 437
  uint8_t Attr = 0;  ///< background * 16 + foreground
};

PORTICO_PUBLIC_END
}  // namespace portico
