// A tiny door for the editors' end-to-end test: started as a BBS starts a
// door, it runs one editor (EDITORS_DOOR names which) and writes the answer,
// UTF-8 as the editor gives it, to editors.out in its working directory, then
// says "Done." and ends.
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <portico/kit.h>

using namespace portico;

namespace {

void Answer(const std::string& text) {
  std::ofstream out("editors.out", std::ios::binary);
  out << text;
}

void Menu() {
  DoorClearScreen();
  DoorWriteLn("Pick one:");
  DoorGotoXY(10, 5);
  const int chosen = DoorLightbarMenu({{"Read the wall", 'R'}, {"Post", 'P'}, {"Quit", 'Q'}, {"Caf\xc3\xa9", 0}},
                                      {.selectedForeground = 14, .selectedBackground = 4});
  Answer("menu " + std::to_string(chosen) + "\n");
  DoorNewLine();
  DoorWriteLn("Chosen: " + std::to_string(chosen));
}

void Field() {
  DoorClearScreen();
  DoorWrite("Name: ");
  std::string name = "John Smith \xe2\x95\x90";
  const bool entered = DoorEditLine(name, 20, 40);
  Answer(std::string(entered ? "entered " : "escaped ") + name + "\n");
  DoorNewLine();
  DoorWriteLn(entered ? "Entered." : "Escaped.");
}

void Message() {
  DoorClearScreen();
  DoorWriteLn("Write your bulletin:");
  std::vector<std::string> lines = {"First line"};
  const bool saved = DoorEditText(lines, {.top = 3, .bottom = 8, .width = 30, .maxLines = 20});
  std::string out = saved ? "saved\n" : "aborted\n";
  for (const std::string& line : lines) out += line + "\n";
  Answer(out);
  DoorNewLine();
  DoorWriteLn(saved ? "Saved." : "Aborted.");
}

}  // namespace

int main(int argc, char** argv) {
  DoorStart(argc, argv, "Editors");
  const char* which = std::getenv("EDITORS_DOOR");
  const std::string mode = which != nullptr ? which : "";
  if (mode == "menu") Menu();
  else if (mode == "line") Field();
  else if (mode == "text") Message();
  DoorWriteLn("Done.");
}
