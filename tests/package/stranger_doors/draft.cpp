// A door that keeps the caller's draft when the call ends under the message
// editor: the ending hook saves what DoorEditorDraft gives to
// STRANGER_SAVE_FILE, one line per line, as the author's guide shows.
#include <fstream>
#include <string>
#include <vector>

#include <portico/kit.h>

#include "common.h"

namespace {

void SaveDraft() {
  std::vector<std::string> draft;
  if (!portico::DoorEditorDraft(draft)) return;
  std::ofstream out(Env("STRANGER_SAVE_FILE"));
  for (const std::string& line : draft) out << line << '\n';
}

}  // namespace

int main(int argc, char** argv) {
  StartDoor(argc, argv, "Draft");
  portico::DoorWriteLn("Write your message.");
  std::vector<std::string> message;
  portico::DoorSetEndingHook(SaveDraft);
  const bool posted = portico::DoorEditText(message);
  portico::DoorSetEndingHook(nullptr);
  portico::DoorWriteLn(posted ? "Posted." : "Not posted.");
  return 0;
}
