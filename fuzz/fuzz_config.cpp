// The configuration reader on arbitrary bytes: the text-file reader takes the
// first four lines, then each program's rules apply them. Only the parsing
// core runs, so no input can end the process through a rejected file; the
// name lookup gets the first line as a DOS path.
#include <cstdint>
#include <cstdlib>

#include <portico/door/setup/setup.h>
#include <portico/door/setup/setup_internal.h>
#include "tests/support/fuzz_text_file.h"
#include <portico/door/setup/state_internal.h>

using namespace portico;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<Text> lines = FuzzInputLines(data, size, 4);

  for (Flavour flavour : {Flavour::Dos, Flavour::Os2}) {
    KitFlavour = flavour;
    ResetDoorState();
    const ConfigReading r = ApplyConfigLines(lines);
    if (r.Verdict == ConfigVerdict::Accepted && (DoorState.DropFileKind < 1 || DoorState.DropFileKind > 4)) abort();
    if (flavour == Flavour::Os2 && DoorState.InactivityMinutes < 0) abort();
    if (DoorState.BbsName.size() > 255 || r.KindShown.size() > 255) abort();
  }
  if (!lines.empty()) (void)ResolveDosPath(lines.front());
  return 0;
}
