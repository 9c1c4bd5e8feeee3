#include "door/setup/state.h"

Flavour KitFlavour = Flavour::Dos;
DoorStateRecord DoorState;

Text ShortText(std::string_view s) { return Text(s.substr(0, 255)); }

void ResetDoorState() { DoorState = DoorStateRecord{}; }
