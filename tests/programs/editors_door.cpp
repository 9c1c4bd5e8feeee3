// A tiny door for the editors' end-to-end test: started as a BBS starts a
// door, it runs one editor (EDITORS_DOOR names which) and writes the answer,
// UTF-8 as the editor gives it, to editors.out in its working directory, then
// says "Done." and ends.
//
// The draft modes ("text-draft", "line-draft") set an ending hook that saves
// the open editor's text to draft.txt, as a door keeping a caller's draft
// would, take it away once the editor returns (EDITORS_HOOK=kept: not), and
// then wait for a key before ending. EDITORS_HOOK=slow makes the hook go on
// for a minute after saving; EDITORS_FLAVOUR=dos starts the door in the DOS
// flavour.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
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

bool g_slowHook = false;
bool g_keepHook = false;

void SaveDraft() {
  std::vector<std::string> draft;
  if (!DoorEditorDraft(draft)) return;
  {
    std::ofstream out("draft.txt", std::ios::binary);
    for (const std::string& line : draft) out << line << '\n';
  }
  if (g_slowHook) std::this_thread::sleep_for(std::chrono::minutes(1));
}

void Draft(bool wholeText) {
  DoorClearScreen();
  DoorWriteLn(wholeText ? "Write your bulletin:" : "Your nickname:");
  DoorSetEndingHook(SaveDraft);
  std::vector<std::string> lines;
  bool saved = false;
  if (wholeText) {
    saved = DoorEditText(lines, {.top = 3, .bottom = 8, .width = 30, .maxLines = 20});
  } else {
    std::string name;
    saved = DoorEditLine(name, 20, 40);
    lines = {name};
  }
  if (!g_keepHook) DoorSetEndingHook(nullptr);
  std::string out = saved ? "saved\n" : "aborted\n";
  for (const std::string& line : lines) out += line + "\n";
  Answer(out);
  DoorNewLine();
  DoorWriteLn("Press a key to leave.");
  DoorReadKey();
}

}  // namespace

int main(int argc, char** argv) {
  const char* flavour = std::getenv("EDITORS_FLAVOUR");
  const bool dos = flavour != nullptr && std::string(flavour) == "dos";
  DoorStart(argc, argv, "Editors", {.DoorFlavour = dos ? Flavour::Dos : Flavour::Os2});
  const char* which = std::getenv("EDITORS_DOOR");
  const std::string mode = which != nullptr ? which : "";
  const char* hook = std::getenv("EDITORS_HOOK");
  g_slowHook = hook != nullptr && std::string(hook) == "slow";
  g_keepHook = hook != nullptr && std::string(hook) == "kept";
  if (mode == "menu") Menu();
  else if (mode == "line") Field();
  else if (mode == "text") Message();
  else if (mode == "text-draft") Draft(true);
  else if (mode == "line-draft") Draft(false);
  DoorWriteLn("Done.");
}
