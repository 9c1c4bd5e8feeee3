// A door with names of its own that the kit also uses: UpperCase and
// TrimLeft (defined in another file), a struct Shared, a platform/ folder.
#include <string>
#include <string_view>

#include "platform/console/console.h"

#include <portico/kit.h>

#include "common.h"

#ifndef STRANGER_OWN_CONSOLE_HEADER
#error "the door's own platform/console/console.h was not the one included"
#endif

std::string UpperCase(std::string_view text);
std::string TrimLeft(std::string_view text);

struct Shared {
  int Players = 0;
};

int main(int argc, char** argv) {
  StartDoor(argc, argv, "Names");
  Shared shared;
  shared.Players = 2;
  portico::DoorWriteLn("Mine: " + UpperCase("abc") + " " + TrimLeft("  x") + " " + OwnConsoleName());
  portico::DoorWriteLn("Kit's: " + portico::UpperCase("abc") + "/" + portico::TrimLeft("  x") + "/" +
                       std::to_string(shared.Players));
  portico::DoorPipeWrite("Press ENTER.");
  portico::DoorHotKey("\r");
  portico::Halt(0);
}
