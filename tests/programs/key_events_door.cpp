// A tiny door for the key-events test: started as any door is, it writes
// "Ready" and then, on the third row, a line for each key it reads, counted:
// "1: Up caller", "2: Char 61 sysop"... until the caller types q. With KEY_EVENTS_POLL set in its
// environment it reads through DoorPollInput, a tenth of a second at a time.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <portico/kit.h>

using namespace portico;

namespace {

const char* Name(Key key) {
  static const char* const kNames[] = {"Char", "Control", "Enter", "Tab", "Backspace", "Escape", "Up", "Down",
                                       "Left", "Right", "Home", "End", "PageUp", "PageDown", "Insert", "Delete",
                                       "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
                                       "BackTab", "Resize"};
  return kNames[static_cast<size_t>(key)];
}

}  // namespace

int main(int argc, char** argv) {
  DoorStart(argc, argv, "Key events");
  const bool poll = std::getenv("KEY_EVENTS_POLL") != nullptr;
  DoorClearScreen();
  DoorWriteLn("Ready");
  for (int count = 1;; ++count) {
    InputEvent e;
    if (poll) {
      while (!DoorPollInput(e, 100)) {
      }
    } else {
      e = DoorReadInput();
    }
    if (e.key == Key::Char && e.ch == 'q' && e.from == KeySide::Caller) break;
    std::string line = std::to_string(count) + ": " + Name(e.key);
    if (e.key == Key::Char || e.key == Key::Control) {
      char code[4];
      std::snprintf(code, sizeof code, " %02X", e.ch);
      line += code;
    }
    line += e.from == KeySide::Caller ? " caller" : " sysop";
    DoorGotoXY(1, 3);
    DoorClearEol();
    DoorWrite(line);
  }
  DoorGotoXY(1, 5);
  DoorWriteLn("Bye");
}
