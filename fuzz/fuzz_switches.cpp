// The switch parser of both programs on arbitrary command lines: the input is
// cut into parameters at blanks, NULs and line ends.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <portico/door/setup/setup.h>
#include <portico/door/setup/setup_internal.h>
#include <portico/door/setup/state_internal.h>
#include <portico/platform/exit/exit.h>
#include <portico/platform/exit/exit_internal.h>

using namespace portico;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> params(1);
  for (size_t i = 0; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == ' ' || c == '\0' || c == '\n') params.emplace_back();
    else params.back() += c;
  }
  SetParamsForTest(params);
  for (Flavour flavour : {Flavour::Dos, Flavour::Os2}) {
    KitFlavour = flavour;
    ResetDoorState();
    ParseCommandLine();
    const Text& path = DoorState.DropFilePath;
    if (path.size() > 255 || (!path.empty() && path.back() != '\\')) abort();
    if (flavour == Flavour::Dos && (DoorState.ComHandle != 0 || DoorState.UseAlias)) abort();
  }
  return 0;
}
