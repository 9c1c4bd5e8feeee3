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

// Why something failed, to the caller and to the sysop's log. The reason names
// files (a link's target among them), so it goes out as text, cleaned, never
// through the pipe-code writer.
void Explain(const std::string& what, const std::string& reason) {
  DoorPipeWrite("|12" + what + ": ");
  DoorSetForeground(7);
  DoorWrite(CleanText(reason, 200));
  DoorNewLine();
  DoorLog(what + ": " + reason);
}

// The caller's own words go out with DoorWrite, never the pipe-code writer:
// a "|12" typed by a caller is shown as typed, not as a colour. False when the
// wall cannot be read (the caller has been told why).
bool ShowWall() {
  DoorClearScreen();
  DoorPipeWriteLn("|15The One-Liner Wall |08at |07" + DoorState.BbsName);
  DoorPipeWriteLn("|08" + std::string(79, '-'));
  std::vector<WallEntry> entries;
  std::string reason;
  if (!ReadWall(kWallFile, kShownEntries, entries, reason)) {
    Explain("The wall cannot be shown", reason);
    return false;
  }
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
  return true;
}

// oneliners /? (or ?): the help screen on the sysop's screen, exit code 1.
// It comes before DoorStart, which would look for a drop file, so it starts
// the kit itself, as DoorStart does up to reading the drop file.
bool AskedForHelp(int argc, char** argv) {
  if (argc < 2) return false;
  const std::string first = argv[1];
  return first == "/?" || first == "?";
}

[[noreturn]] void ShowHelpScreen(int argc, char** argv) {
  KitFlavour = Flavour::Os2;
  ProcessStart(argc, argv);
  ConInit();
  DoorInitDefaults();
  ConClearScreen();
  for (const char* line : kHelpLines) ConWriteLn(line);
  Halt(1);
}

void WaitForEnter() {
  DoorPipeWrite("|15Press |12ENTER|15 to return to the BBS.");
  DoorHotKey("\r");
  DoorNewLine();
}

void OnelinersMain() {
  if (!ShowWall()) {
    WaitForEnter();
    Halt(1);  // the BBS's log shows the door did not do its work
  }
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
    Explain("Your line could not be saved", reason);
    WaitForEnter();
    Halt(1);  // the BBS's log shows the door did not do its work
  }
  const bool shown = ShowWall();
  WaitForEnter();
  Halt(shown ? 0 : 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (AskedForHelp(argc, argv)) ShowHelpScreen(argc, argv);
  // The OS/2 flavour, DoorStart's own (see README.md for why), and the
  // configuration file that names the drop file.
  DoorStart(argc, argv, "Oneliners", {.ConfigFileName = "oneliners.cfg"});
  OnelinersMain();
}
