// A door that ends the C++ way: STRANGER_ENDING=return returns 3 from main,
// exit calls std::exit(4). Its last line must still reach the caller.
#include <cstdlib>

#include <portico/kit.h>

#include "common.h"

int main(int argc, char** argv) {
  StartDoor(argc, argv, "Ending");
  portico::DoorWriteLn("Last line before the end.");
  if (Env("STRANGER_ENDING") == "exit") std::exit(4);
  return 3;
}
