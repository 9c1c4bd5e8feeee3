// Session set-up: start-up defaults, the open sequence, the configuration
// file, the command-line switches, the drop files and the local log-on.
#pragma once

#include <cstddef>
#include <vector>

#include "door/setup/state.h"

void DoorInitDefaults();
void DoorOpen();
void ReadConfigFile();
void ParseCommandLine();
void ReadDropFile();
void ReadDoorSys();
void ReadDorInfo();
void ReadDoor32Sys();
void LocalLogon();

// The readers' parsing cores. They act on lines already read and never end
// the program (the readers above do that), so they can be driven directly.

// Line n (1-based) of a file, empty when the file is shorter.
inline Text LineAt(const std::vector<Text>& lines, size_t n) {
  return n >= 1 && n <= lines.size() ? lines[n - 1] : Text();
}

enum class ConfigVerdict : uint8_t { Accepted, BadDropFileKind, BadRate };
struct ConfigReading {
  ConfigVerdict Verdict = ConfigVerdict::Accepted;
  Text KindShown;  // line 3 as the drop-file-kind message shows it
};
// Lines 1-4 of the configuration file into DoorState; the verdict says which
// check, if any, failed (the drop-file kind is checked before the rate).
ConfigReading ApplyConfigLines(const std::vector<Text>& lines);
// How many lines each drop-file reader takes, and what it does with them.
size_t DoorSysLinesWanted();
void ApplyDoorSysLines(const std::vector<Text>& lines);
constexpr size_t kDorInfoLines = 12;
void ApplyDorInfoLines(const std::vector<Text>& lines);
constexpr size_t kDoor32SysLines = 11;
void ApplyDoor32SysLines(const std::vector<Text>& lines);
// The names the drop-file readers open, built from DropFilePath and the node.
Text DoorSysFileName();
Text DorInfoFileName();
Text Door32SysFileName();

// True when the last drop file read was a DOOR32.SYS naming a telnet line
// (comm type 2): the caller's handle then speaks telnet.
bool Door32Telnet();
// True when the command line gave the node (/N), which a DOOR32.SYS node line
// must not override. Set afresh by each ParseCommandLine.
bool NodeSwitchGiven();
