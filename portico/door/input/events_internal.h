// Keys as events inside the kit: the one reading loop DoorReadInput and the
// answer routines share, each with a decoder of its own.
#pragma once

#include <portico/door/input/events.h>
#include <portico/door/input/key_decoder.h>

namespace portico {

/// The next key from either side, read through DoorReadKey (so it supervises
/// like every wait). The caller's bytes go through decoder: a sequence's
/// bytes are waited for a pause at most each, and a key of the sysop's that
/// comes meanwhile ends the sequence and is read next. The sysop's extended
/// keys come back by name; allSysopKeys takes them even where the flavour
/// holds them back from DoorReadKey (countdown2 without ExtendedKeysOn).
/// Keys with no name here (ALT and a letter, unknown sequences) are dropped.
InputEvent ReadInputEvent(KeyDecoder& decoder, bool allSysopKeys);

}  // namespace portico
