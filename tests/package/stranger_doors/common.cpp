#include "common.h"

#include <cstdlib>

#include <portico/kit.h>

void StartDoor(int argc, char** argv, const char* name) {
  portico::KitFlavour = Env("STRANGER_FLAVOUR", "os2") == "dos" ? portico::Flavour::Dos : portico::Flavour::Os2;
  portico::ProcessStart(argc, argv);
  portico::ConInit();
  portico::DoorInitDefaults();
  portico::DoorState.DoorName = name;
  portico::DoorState.ConfigFileName = "door.cfg";
  portico::DoorOpen();
}

std::string Env(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value ? value : fallback;
}
