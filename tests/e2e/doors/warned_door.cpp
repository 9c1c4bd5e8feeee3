// A small door as a door author writes one: started with DoorStart, so the
// warnings are on as the kit sets them. It echoes each key until Q. The
// inactivity warning's lead comes from WARNED_DOOR_IDLE_SECONDS, so a test of
// a one-minute limit hears it within seconds.
#include <cstdlib>
#include <string>

#include <portico/kit.h>

using namespace portico;

int main(int argc, char** argv) {
  DoorStart(argc, argv, "Warned");
  if (const char* seconds = std::getenv("WARNED_DOOR_IDLE_SECONDS"))
    DoorWarnings.InactivitySecondsBefore = std::atoi(seconds);
  DoorPipeWriteLn("|15Press keys, Q to leave.");
  for (;;) {
    const uint8_t key = DoorReadKey();
    if (key == 'q' || key == 'Q') break;
    if (key < ' ') continue;  // the sysop's keys arrive as 0
    DoorPipeWrite("|11Got ");
    DoorWriteLn(std::string(1, static_cast<char>(key)));
  }
  Halt(0);
}
