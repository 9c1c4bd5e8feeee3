// DoorStart: the whole start of a door in one call, and the start of a door
// that has no configuration file, which finds its drop file by itself.
#include <algorithm>

#include <portico/door/input/warnings_internal.h>
#include <portico/door/output/print.h>
#include <portico/door/output/text.h>
#include <portico/door/setup/setup.h>
#include <portico/door/setup/setup_internal.h>
#include <portico/door/setup/state_internal.h>
#include <portico/platform/console/console.h>
#include <portico/platform/exit/exit.h>
#include <portico/platform/files/textfile.h>

namespace portico {

namespace {

bool g_noConfigFile = false;

// What a message keeps of a text (DoorFatal shows 255 characters).
constexpr size_t kMessageLimit = 255;

// The drop-file folder as the sysop knows it: the /D folder as it exists on
// disk, or the working directory.
Text DropFileFolder() {
  if (!DoorState.DropFilePath.empty()) return ResolveDosPath(DoorState.DropFilePath);
  const std::string cwd = WorkingDirectory();
  return cwd.empty() ? Text("the working directory") : "the working directory, " + cwd;
}

// The kit's switches as the /? screen lists them, and the flavour that takes
// each (the OS/2 flavour takes every one).
struct SwitchHelp {
  const char* Line;
  bool Os2Only;
};
constexpr SwitchHelp kSwitchHelp[] = {
    {"/?       This screen", false},
    {"/D<dir>  The folder of the drop file, ex. /D/bbs/node1", false},
    {"/L       Local mode: no BBS, no caller", false},
    {"/N<n>    The node number", false},
    {"/H<n>    The caller's line is descriptor n, passed on by the BBS", true},
    {"/T<min>  The most minutes the door gives the caller", true},
    {"/I<min>  Minutes without a key before the door ends (0: no limit)", true},
    {"/U       Name the caller by the alias the BBS gives", true},
};

}  // namespace

bool DoorAskedForHelp() {
  const Text first = ParamStr(1);
  if (first == "/?" || first == "?") return true;
  return KitFlavour == Flavour::Os2 && first == "-?";  // "-" starts a switch there too
}

void ShowDoorUsage(std::string_view doorName, std::string_view usage) {
  ConClearScreen();
  Text text = usage.empty() ? Text(doorName) + "\n" : Text(usage);
  if (text.back() != '\n') text += '\n';
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\n', start);
    std::string_view line = std::string_view(text).substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ConWriteLn(Cp437FromUtf8(line));
    start = end + 1;
  }
  ConWriteLn("");
  ConWriteLn("Switches:");
  for (const SwitchHelp& s : kSwitchHelp)
    if (!s.Os2Only || KitFlavour == Flavour::Os2) ConWriteLn(s.Line);
  Halt(1);
}

void SetNoConfigFile(bool on) { g_noConfigFile = on; }

bool NoConfigFile() { return g_noConfigFile; }

Text NoDropFileMessage() {
  // The names first: a long folder is what gets shortened.
  Text names;
  const auto candidates = DropFileCandidates();
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (i > 0) names += i + 1 == candidates.size() ? " or " : ", ";
    names += candidates[i].Path;
  }
  const Text head = "HEY! No drop file found: looked for " + names + " (in any letter case) in ";
  Text folder = DropFileFolder();
  if (head.size() + folder.size() > kMessageLimit) {
    const size_t keep = kMessageLimit > head.size() + 3 ? kMessageLimit - head.size() - 3 : 0;
    folder = "..." + folder.substr(folder.size() - std::min(keep, folder.size()));
  }
  return head + folder;
}

void ReadSettingsWithoutConfig() {
  DoorState.BbsName.clear();
  DoorState.SysopName.clear();
  DoorState.SysopFirstName.clear();
  DoorState.SysopLastName.clear();
  DoorState.ConfigBaud = 0;
  DoorState.DropFileKind = 0;
  ParseCommandLine();
  if (DoorState.DropFileKind == 1) {
    // /L: no BBS and no drop file; the local log-on offers this name.
    DoorState.SysopName = "Sysop";
    DoorState.SysopFirstName = "Sysop";
    return;
  }
  const auto found = FindDropFile();
  if (!found) DoorFatal(NoDropFileMessage());
  DoorState.DropFileKind = found->Kind;
  SetDropFileToRead(found->Path);
}

void DoorStart(int argc, char** argv, std::string_view doorName) { DoorStart(argc, argv, doorName, {}); }

void DoorStart(int argc, char** argv, std::string_view doorName, const DoorStartOptions& options) {
  KitFlavour = options.DoorFlavour;  // first: every later step asks it
  ProcessStart(argc, argv);
  ConInit();
  DoorInitDefaults();
  if (DoorAskedForHelp()) ShowDoorUsage(doorName, options.Usage);
  DoorState.DoorName = Text(doorName);
  DoorState.ConfigFileName = options.ConfigFileName;
  SetNoConfigFile(options.ConfigFileName.empty());
  // A door started this way warns its caller before the limits end the call;
  // the copy is taken before the status thread starts.
  DoorWarnings.On = true;
  SyncDoorWarnings();
  DoorOpen();
}

}  // namespace portico
