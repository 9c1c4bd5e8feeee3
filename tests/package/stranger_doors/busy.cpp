// A door that draws a screenful in a hurry, tells the caller what it is
// doing, then works for a while without waiting for a key: the caller must
// see all of it at once (the last lines too, written while the line was still
// busy with the first). The "work" blocks on a FIFO until the test lets it go
// on.
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include <portico/kit.h>

#include "common.h"

int main(int argc, char** argv) {
  StartDoor(argc, argv, "Busy");
  for (int line = 1; line <= 400; ++line) portico::DoorWriteLn("Line " + std::to_string(line) + " of the screen");
  portico::DoorPipeWriteLn("|14Working, please wait...");
  // Blocks until the test opens the FIFO, then until it closes it.
  const int go = open(Env("STRANGER_FIFO").c_str(), O_RDONLY);
  char byte;
  if (go >= 0 && read(go, &byte, 1) >= 0) close(go);
  portico::DoorWriteLn("Done.");
  portico::Halt(0);
}
