// Session set-up: start-up defaults, the open sequence, the configuration
// file, the command-line switches, the drop files and the local log-on.
#pragma once

#include "door/setup/state.h"

void DoorInitDefaults();
void DoorOpen();
void ReadConfigFile();
void ParseCommandLine();
void ReadDropFile();
void ReadDoorSys();
void ReadDorInfo();
void ReadDoor32Sys();
void LocalLogon();
