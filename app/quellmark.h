// Quellmark: today's day number and the days left until the year 2000.
#pragma once

#include "door/setup/state.h"

// The program's entry for either flavour: sets up the process, the console and
// the kit's start-up defaults, then runs the main flow. Never returns.
[[noreturn]] void QuellmarkEntry(Flavour flavour, int argc, char** argv);
[[noreturn]] void QuellmarkMain();
void ShowHelpScreen();
