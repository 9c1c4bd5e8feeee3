// A small door as a door author writes one: started with DoorStart, so the
// warnings are on as the kit sets them. It echoes each key until Q. The
// inactivity warning's lead comes from WARNED_DOOR_IDLE_SECONDS, so a test of
// a one-minute limit hears it within seconds. With WARNED_DOOR_FIELD set it
// asks for a title instead, in the line editor ("line"), the field editor
// ("edit") or the text editor ("text", its first line), and shows what it
// would save.
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <portico/kit.h>

using namespace portico;

int main(int argc, char** argv) {
  DoorStart(argc, argv, "Warned");
  if (const char* seconds = std::getenv("WARNED_DOOR_IDLE_SECONDS"))
    DoorWarnings.InactivitySecondsBefore = std::atoi(seconds);
  if (const char* field = std::getenv("WARNED_DOOR_FIELD")) {
    const std::string_view kind(field);
    DoorWrite(kind == "text" ? "Title:\r\n" : "Title: ");
    std::string text;
    if (kind == "line") {
      text = DoorInputLine(60);
    } else if (kind == "edit") {
      DoorEditLine(text, 40, 60);
      DoorNewLine();
    } else {
      std::vector<std::string> lines;
      DoorEditText(lines);
      if (!lines.empty()) text = lines.front();
    }
    DoorWriteLn("Saved: " + text);
    return 0;
  }
  DoorPipeWriteLn("|15Press keys, Q to leave.");
  for (;;) {
    const uint8_t key = DoorReadKey();
    if (key == 'q' || key == 'Q') break;
    if (key < ' ') continue;  // the sysop's keys arrive as 0
    DoorPipeWrite("|11Got ");
    DoorWriteLn(std::string(1, static_cast<char>(key)));
  }
  Halt(0);
}
