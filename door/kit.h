/// @file
/// Portico, the door kit: everything an application uses. A door includes
/// this one header (portico/kit.h where the kit is installed) and links the
/// kit (Portico::portico in CMake, `pkg-config portico` elsewhere).
#pragma once

#include "door/input/input.h"
#include "door/output/output.h"
#include "door/output/text.h"
#include "door/setup/log.h"
#include "door/setup/setup.h"
#include "door/setup/state.h"
#include "platform/console/console.h"
#include "platform/exit/exit.h"
