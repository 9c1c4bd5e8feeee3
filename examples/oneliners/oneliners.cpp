// oneliners: the one-liner wall. The caller sees the last ten lines written on
// the wall (who, when, what), may add one of at most 60 characters, and sees
// the wall again with it; ENTER or a hang-up ends the door.
#include <ctime>
#include <string>

// The kit's one header, installed or inside the kit's source tree.
#include <portico/kit.h>
#include "wall.h"

using namespace portico;

namespace {

constexpr const char* kWallFile = "oneliners.dat";
constexpr size_t kShownEntries = 10;
constexpr uint8_t kLongestLine = 60;
constexpr size_t kWhoWidth = 30;
constexpr size_t kWhenWidth = 16;
constexpr size_t kTextWidth = 76;

const char* const kHelpLines[] = {
    "         Oneliners 1.0 - the one-liner wall",
    "         ----------------------------------",
    "",
    "/?   - This screen ",
    "/D?  - Path to where the Drop file is found, ex. oneliners /D/bbs/node1 ",
    "/L   - Local Mode ",
    "/Nx  - x is the node number, ex. oneliners /N1 ",
    "/Hx  - The caller's line is handle x, passed on by the BBS ",
    "",
    "oneliners.cfg and the wall, oneliners.dat, are in the working directory.",
};

std::string Now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

// The caller's own words go out with DoorWrite, never the pipe-code writer:
// a "|12" typed by a caller is shown as typed, not as a colour.
void ShowWall() {
  DoorClearScreen();
  DoorPipeWriteLn("|15The One-Liner Wall |08at |07" + DoorState.BbsName);
  DoorPipeWriteLn("|08" + std::string(79, '-'));
  const std::vector<WallEntry> entries = ReadWall(kWallFile, kShownEntries);
  if (entries.empty()) DoorPipeWriteLn("|07Nobody has written on the wall yet.");
  for (const WallEntry& e : entries) {
    DoorSetForeground(11);
    DoorWrite(CleanText(e.Who, kWhoWidth));
    DoorSetForeground(8);
    DoorWrite("  " + CleanText(e.When, kWhenWidth));
    DoorNewLine();
    DoorSetForeground(7);
    DoorWrite("  " + CleanText(e.Text, kTextWidth));
    DoorNewLine();
  }
  DoorPipeWriteLn("|08" + std::string(79, '-'));
}

void ShowHelpScreen() {
  ConClearScreen();
  for (const char* line : kHelpLines) ConWriteLn(line);
}

void WaitForEnter() {
  DoorPipeWrite("|15Press |12ENTER|15 to return to the BBS.");
  DoorHotKey("\r");
  DoorNewLine();
}

void OnelinersMain() {
  const Text first = UpperCase(ParamStr(1).substr(0, 10));
  if (first == "/?" || first == "?") {
    ShowHelpScreen();
    Halt(1);
  }
  DoorState.DoorName = "Oneliners";
  DoorState.ConfigFileName = "oneliners.cfg";
  DoorOpen();

  ShowWall();
  DoorPipeWrite("|15Add a line to the wall? |07(|15Y|07/|15N|07, |15ENTER|07 leaves) ");
  if (DoorHotKey("YN\r") != 'Y') {
    DoorNewLine();
    Halt(0);
  }
  DoorWriteLn("Y");
  DoorPipeWriteLn("|07Your line, at most 60 characters (ENTER alone adds nothing):");
  DoorPipeWrite("|15> |14");
  const Text text = Trim(DoorInputLine(kLongestLine));
  if (text.empty()) Halt(0);

  std::string reason;
  if (!AddToWall(kWallFile, WallEntry{DoorState.UserFullName, Now(), text}, reason)) {
    DoorPipeWriteLn("|12Your line could not be saved: |07" + reason);
    WaitForEnter();
    Halt(1);  // the BBS's log shows the door did not do its work
  }
  ShowWall();
  WaitForEnter();
  Halt(0);
}

}  // namespace

int main(int argc, char** argv) {
  // countdown2's flavour: see README.md for why.
  KitFlavour = Flavour::Os2;
  ProcessStart(argc, argv);
  ConInit();
  DoorInitDefaults();
  OnelinersMain();
}
