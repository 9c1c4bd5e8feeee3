// The door's own console helpers: a folder named platform/ as many projects
// have one. The kit's headers must never pick this file up.
#pragma once

#define STRANGER_OWN_CONSOLE_HEADER 1

inline const char* OwnConsoleName() { return "the door's own console"; }
