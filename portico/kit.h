/// @file
/// Portico, the door kit: everything an application uses. A door includes
/// this one header (portico/kit.h where the kit is installed) and links the
/// kit (Portico::portico in CMake, `pkg-config portico` elsewhere).
#pragma once

#include <portico/door/input/editors.h>
#include <portico/door/input/events.h>
#include <portico/door/input/input.h>
#include <portico/door/input/warnings.h>
#include <portico/door/output/output.h>
#include <portico/door/output/print.h>
#include <portico/door/output/screen.h>
#include <portico/door/output/text.h>
#include <portico/door/setup/log.h>
#include <portico/door/setup/setup.h>
#include <portico/door/setup/sharedfile.h>
#include <portico/door/setup/state.h>
#include <portico/platform/console/console.h>
#include <portico/platform/exit/exit.h>

/// Every name of the kit: routines, the session record and its types.
namespace portico {}
