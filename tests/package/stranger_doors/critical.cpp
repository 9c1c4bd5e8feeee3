// A door that saves 60 records, one every STRANGER_RECORD_MS milliseconds,
// through a buffered stream, inside a critical section: whatever ends the
// session meanwhile, the save runs to its end and the file is whole.
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <portico/kit.h>

#include "common.h"

int main(int argc, char** argv) {
  StartDoor(argc, argv, "Critical");
  const int recordMs = std::stoi(Env("STRANGER_RECORD_MS", "20"));
  portico::DoorWriteLn("Saving your game.");
  {
    portico::DoorCriticalSection saving;
    std::ofstream out(Env("STRANGER_SAVE_FILE"));
    for (int record = 1; record <= 60; ++record) {
      out << "record " << record << "\n";
      std::this_thread::sleep_for(std::chrono::milliseconds(recordMs));
    }
    out << "complete\n";
  }
  portico::DoorWriteLn("Saved.");
  portico::DoorPipeWrite("Press ENTER.");
  portico::DoorHotKey("\r");
  return 0;
}
