// A tiny door for the screen-size test: started as any door is, it writes
// "Ready" and waits for a key, so that the test can put every source in
// place first; then it asks DoorScreenSize() and shows it on the second row
// ("Size 132x37"), and reads events: each Key::Resize shows the new size on
// the third row, counted ("1: Resize 100x30"), each other key its name and
// character on the fourth ("Key Char 61"), until the caller types q.
#include <cstdio>
#include <string>

#include <portico/kit.h>

using namespace portico;

namespace {

std::string SizeText(const ScreenSize& size) { return std::to_string(size.Columns) + "x" + std::to_string(size.Rows); }

void ShowAt(int row, const std::string& text) {
  DoorGotoXY(1, static_cast<uint8_t>(row));
  DoorClearEol();
  DoorWrite(text);
}

}  // namespace

int main(int argc, char** argv) {
  DoorStart(argc, argv, "Screen size");
  DoorClearScreen();
  DoorWrite("Ready");
  DoorReadKey();
  ShowAt(2, "Size " + SizeText(DoorScreenSize()));
  for (int resizes = 0;;) {
    const InputEvent e = DoorReadInput();
    if (e.key == Key::Resize) {
      ShowAt(3, std::to_string(++resizes) + ": Resize " + SizeText(DoorScreenSize()));
      continue;
    }
    if (e.key == Key::Char && e.ch == 'q' && e.from == KeySide::Caller) break;
    char code[32];
    std::snprintf(code, sizeof code, "Key %s %02X", e.key == Key::Char ? "Char" : "Other", e.ch);
    ShowAt(4, code);
  }
  ShowAt(5, "Bye");
}
