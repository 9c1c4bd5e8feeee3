/// @file
/// Which program this is, and the few facts of the session that the layer
/// under the kit acts on. The kit knows them; it names their source once, at
/// start-up, and the layer asks whenever it acts, so it never reaches up into
/// the kit.
#pragma once

#include <cstdint>
#include <portico/export.h>

namespace portico {
PORTICO_PUBLIC_BEGIN

/// The two ways the kit behaves. The two programs share one codebase; each
/// program's entry fixes the flavour before anything else runs. Routines that
/// differ switch on it in one place.
enum class Flavour : uint8_t {
  Dos,  ///< countdown: single-threaded, the caller's line from a COM port
  Os2,  ///< countdown2: takes a line handle (/H), status line on its own thread
};
/// The flavour in force. Set it first thing in main(), before ProcessStart().
extern Flavour KitFlavour;

PORTICO_PUBLIC_END
}  // namespace portico
