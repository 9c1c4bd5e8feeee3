// What every stranger door shares: the start-up a door author writes with
// the kit's routines, in the flavour STRANGER_FLAVOUR names (dos or os2).
#pragma once

#include <string>

// Starts the door as the kit's routines do, with door.cfg from the working
// directory. Never returns when the door cannot work.
void StartDoor(int argc, char** argv, const char* name);
// The value of an environment variable, or fallback.
std::string Env(const char* name, const char* fallback = "");
