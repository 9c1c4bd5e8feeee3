// A door that starts with DoorStart and its options: the DOS flavour, and a
// configuration file read as DoorOpen reads one.
#include <portico/kit.h>

using namespace portico;

int main(int argc, char** argv) {
  DoorStart(argc, argv, "Hello", {.DoorFlavour = Flavour::Dos, .ConfigFileName = "hello.cfg"});
  DoorPipeWrite("|15Hello, |14");
  DoorWrite(DoorState.UserFullName);
  DoorPipeWriteLn("|15.");
  DoorWriteLn("BBS: [" + DoorState.BbsName + "] Sysop: [" + DoorState.SysopFirstName + " " +
              DoorState.SysopLastName + "]");
  DoorPipeWrite("|07Press ENTER to leave.");
  DoorHotKey("\r");
  DoorNewLine();
  Halt(0);
}
