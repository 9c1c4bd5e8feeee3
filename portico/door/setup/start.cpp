// DoorStart: the whole start of a door in one call, and the start of a door
// that has no configuration file, which finds its drop file by itself.
#include <algorithm>

#include <portico/door/input/warnings_internal.h>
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

}  // namespace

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
