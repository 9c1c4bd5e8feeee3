// A door that starts with DoorStart alone: no configuration file, the drop
// file found in the /D folder. Greets the caller and shows the BBS's and the
// sysop's names as the drop file gave them (empty where it holds none).
#include <portico/kit.h>

using namespace portico;

int main(int argc, char** argv) {
  DoorStart(argc, argv, "Hello");
  DoorPipeWrite("|15Hello, |14");
  DoorWrite(DoorState.UserFullName);  // a caller's name: never through the pipe-code writer
  DoorPipeWriteLn("|15.");
  // DoorPrint's arguments are shown as text, and it needs {fmt} linked in,
  // shared or static, as the installed kit's build files give it.
  DoorPrintLn("BBS: [{}] Sysop: [{}]", Utf8FromCp437(DoorState.BbsName), Utf8FromCp437(DoorState.SysopName));
  DoorPipeWrite("|07Press ENTER to leave.");
  DoorHotKey("\r");
  DoorNewLine();
  Halt(0);
}
