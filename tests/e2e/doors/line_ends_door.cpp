// A small door that reads the caller's keys with every reading routine in
// turn, so that an ENTER taken by one is followed by a key read by another:
// DoorHotKey, DoorReadInput, DoorInputLine and DoorReadKey. Before each read
// it shows "<n>?" on row 5 (an answer line is typed there); after it, what it
// read as "<n>: <what>" on row 3. The rounds go on until the caller answers
// the first hot key with Q.
#include <cstdio>
#include <string>

#include <portico/kit.h>

using namespace portico;

namespace {

int g_step = 0;

void Prompt() {
  DoorGotoXY(1, 5);
  DoorClearEol();
  DoorWrite(std::to_string(++g_step) + "? ");
}

void Show(const std::string& what) {
  DoorGotoXY(1, 3);
  DoorClearEol();
  DoorWrite(std::to_string(g_step) + ": " + what);
}

std::string Code(uint8_t c) {
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02X", c);
  return hex;
}

std::string Event(const InputEvent& e) {
  switch (e.key) {
    case Key::Char:
      return "Char " + Code(e.ch);
    case Key::Enter:
      return "Enter";
    default:
      return "key " + std::to_string(static_cast<int>(e.key)) + " " + Code(e.ch);
  }
}

void HotKey(const char* set) {
  Prompt();
  Show("hot " + Code(DoorHotKey(set)));
}

void ReadInput() {
  Prompt();
  Show("input " + Event(DoorReadInput()));
}

void InputLine() {
  Prompt();
  const Text line = DoorInputLine(20);
  Show("line " + line);
}

void ReadKey() {
  Prompt();
  Show("key " + Code(DoorReadKey()));
}

}  // namespace

int main(int argc, char** argv) {
  DoorStart(argc, argv, "Line ends");
  DoorClearScreen();
  DoorWriteLn("Ready");
  for (;;) {
    Prompt();
    const uint8_t first = DoorHotKey("\rQ");
    if (first == 'Q') break;
    Show("hot " + Code(first));
    ReadInput();
    InputLine();
    ReadInput();
    ReadInput();
    HotKey("YN\r");
    ReadInput();
    InputLine();
    InputLine();
    ReadKey();
    ReadKey();
    ReadKey();
  }
  DoorGotoXY(1, 7);
  DoorWriteLn("Bye");
  return 0;
}
