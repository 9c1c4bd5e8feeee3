// Quellmark: today's day number and the days left until the year 2000.
#pragma once

#include <portico/door/setup/state.h>
#include <portico/door/setup/state_internal.h>

// The program's entry for either flavour: sets up the process, the console and
// the kit's start-up defaults, then runs the main flow. Never returns.
[[noreturn]] void QuellmarkEntry(portico::Flavour flavour, int argc, char** argv);
[[noreturn]] void QuellmarkMain();
void ShowHelpScreen();
