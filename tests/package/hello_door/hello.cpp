// The smallest door: greets the caller by name and ends on ENTER. Built out
// of the tree against an installed kit, with CMake or with pkg-config.
#include <portico/kit.h>

using namespace portico;

int main(int argc, char** argv) {
  ProcessStart(argc, argv);
  ConInit();
  DoorInitDefaults();
  DoorState.DoorName = "Hello";
  DoorState.ConfigFileName = "hello.cfg";
  DoorOpen();
  DoorPipeWriteLn("|15Hello from the installed kit, |14" + DoorState.UserFullName + "|15.");
  DoorPipeWrite("|07Press ENTER to leave.");
  DoorHotKey("\r");
  DoorNewLine();
  Halt(0);
}
