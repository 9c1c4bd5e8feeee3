// The steps DoorOpen() takes and the readers' parsing cores: inside the kit
// (and its tests), not part of what a door calls.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>
#include <portico/door/setup/setup.h>

namespace portico {

/// Reads the four lines of DoorState.ConfigFileName from the working
/// directory (BBS name, sysop's name, drop-file kind, then the connection
/// rate in the DOS flavour or the inactivity limit in the OS/2 flavour), then
/// the command line. A missing or bad file ends the program with a message
/// and exit code 1 (-1 in the OS/2 flavour for a bad line).
void ReadConfigFile();

/// Whether DoorOpen() does without a configuration file and finds the drop
/// file itself. DoorStart() sets it; off, DoorOpen() reads the configuration
/// file as it always has.
void SetNoConfigFile(bool on);
bool NoConfigFile();

/// What DoorOpen() reads in place of the configuration file when there is
/// none: no BBS or sysop name yet, the command line, then the drop file found
/// by FindDropFile() (none with /L). No drop file ends the program through
/// DoorFatal() with NoDropFileMessage().
void ReadSettingsWithoutConfig();

/// A drop file found in the drop-file folder: its kind (as DropFileKind counts
/// them) and its path as it exists on disk.
struct DropFileFound {
  uint8_t Kind = 0;
  Text Path;
};

/// The names looked for, in order, with their kinds: DOOR32.SYS, DOOR.SYS,
/// DORINFOn.DEF for the node, DORINFO1.DEF (once when the node is 1).
std::vector<DropFileFound> DropFileCandidates();

/// The first candidate that is a regular file in DropFilePath (the working
/// directory when empty), its name matched in any letter case; none when no
/// candidate is there.
std::optional<DropFileFound> FindDropFile();

/// The fatal message for no drop file: the folder and the names looked for,
/// within the 255 characters a message keeps (a long folder loses its start).
Text NoDropFileMessage();

/// The file the drop-file readers open instead of the one their kind names
/// (empty: the kind's own name, as with a configuration file).
void SetDropFileToRead(const Text& path);

/// The BBS's and the sysop's names from a drop file's lines, where the kind
/// holds them (DORINFOn.DEF lines 1-3, DOOR.SYS line 35, DOOR32.SYS line 4 for
/// the BBS).
/// A name the file leaves blank leaves the field as it was.
void ApplyDropFileSiteNames(uint8_t kind, const std::vector<Text>& lines);

/// An inactivity limit in minutes as line 4 of the configuration file and
/// countdown2's /I give it: 0 none (also a text that is no number); the number
/// taken as a 16-bit count, and one that reads as negative there (-1, 40000)
/// the default 5.
int16_t InactivityFromText(std::string_view text);

/// A number of minutes from a drop file or /T as a 16-bit count: one beyond
/// what the count holds is the most (or least) it holds, never wrapped round
/// (40000 minutes are 32767, not -25536).
int16_t MinutesFromText(std::string_view text);

/// Applies the command-line switches to DoorState: /D /L /N in the DOS
/// flavour; also /H /T /I /U and the rest in the OS/2 flavour, which takes
/// "-" as well as "/". Unknown switches are passed over; never ends.
void ParseCommandLine();

/// Reads the drop file the configuration names through the reader below for
/// its kind, or logs on locally (LOCAL, or /L). A drop file that cannot be
/// opened, is empty, or whose connection line (DOOR.SYS line 1, DORINFOn.DEF
/// line 4: a COM port; DOOR32.SYS line 1: a number) holds something else ends
/// the program with a message.
void ReadDropFile();

/// The drop file's name as messages show it: the file found, or the name
/// of its kind (as DropFileKind counts them; DORINFOn.DEF with the node).
Text DropFileShownName(uint8_t kind);

/// Reads DOOR.SYS from DoorState.DropFilePath.
void ReadDoorSys();

/// Reads DORINFOn.DEF (n the node) from DoorState.DropFilePath.
void ReadDorInfo();

/// Reads DOOR32.SYS from DoorState.DropFilePath, its line handle included.
void ReadDoor32Sys();

/// Local mode without a drop file (/L): asks for the caller's name on the
/// local screen and waits for the line typed there (ENTER alone takes the
/// sysop's name from the configuration file).
void LocalLogon();

/// Line n (1-based) of a file, empty when the file is shorter.
inline Text LineAt(const std::vector<Text>& lines, size_t n) {
  return n >= 1 && n <= lines.size() ? lines[n - 1] : Text();
}

/// Which check of the configuration file failed, if any: none (Accepted),
/// line 3 names no drop-file kind the kit reads (BadDropFileKind), or line 4
/// is not a rate the DOS flavour takes (BadRate).
enum class ConfigVerdict : uint8_t { Accepted, BadDropFileKind, BadRate };

/// What ApplyConfigLines() made of the configuration file.
struct ConfigReading {
  ConfigVerdict Verdict = ConfigVerdict::Accepted;  ///< the first check that failed
  Text KindShown;  ///< line 3 as the drop-file-kind message shows it
};

/// Lines 1-4 of the configuration file into DoorState; the verdict says which
/// check, if any, failed (the drop-file kind is checked before the rate).
ConfigReading ApplyConfigLines(const std::vector<Text>& lines);

/// How many lines the DOOR.SYS reader takes (the flavours differ).
size_t DoorSysLinesWanted();

/// DOOR.SYS lines already read into DoorState.
void ApplyDoorSysLines(const std::vector<Text>& lines);

/// How many lines the DORINFOn.DEF reader takes.
constexpr size_t kDorInfoLines = 12;

/// DORINFOn.DEF lines already read into DoorState.
void ApplyDorInfoLines(const std::vector<Text>& lines);

/// How many lines the DOOR32.SYS reader takes.
constexpr size_t kDoor32SysLines = 11;

/// DOOR32.SYS lines already read into DoorState.
void ApplyDoor32SysLines(const std::vector<Text>& lines);

/// The DOOR.SYS name the reader opens, built from DropFilePath.
Text DoorSysFileName();

/// The DORINFOn.DEF name the reader opens, built from DropFilePath and the node.
Text DorInfoFileName();

/// The DOOR32.SYS name the reader opens, built from DropFilePath.
Text Door32SysFileName();

/// True when the last drop file read was a DOOR32.SYS naming a telnet line
/// (comm type 2): the caller's handle then speaks telnet.
bool Door32Telnet();

/// True when the command line gave the node (/N), which a DOOR32.SYS node line
/// must not override. Set afresh by each ParseCommandLine().
bool NodeSwitchGiven();

/// How BBSDEV.DRP line 2 says the caller is connected.
enum class BbsDevComm : uint8_t {
  Local,   ///< no caller
  Stdio,   ///< the door's standard input and output
  Socket,  ///< a descriptor the BBS keeps open for the door (line 3)
};

/// What a BBSDEV.DRP says, field by field.
struct BbsDevFile {
  BbsDevComm Comm = BbsDevComm::Local;
  int32_t Socket = 0;
  Text Alias, UserKey;
  uint16_t Columns = 0, Rows = 0;
  bool Ansi = false, Rip = false, SysopDisplay = false;
  Text CtermVersion;
  int64_t LogoffTime = 0;  ///< seconds since 1970 (UTC); 0 for none
  Text Charset, Language, Software, BoardName, SysopName, AccessLevel;
  uint16_t SecurityLevel = 0;
  uint8_t Node = 0;
};

/// A BBSDEV.DRP read: the file, or the line (1-based) that cannot be used and
/// why, in words that follow "line N".
struct BbsDevReading {
  std::optional<BbsDevFile> File;
  size_t Line = 0;
  Text Problem;
};

/// The bytes of a BBSDEV.DRP read at now (seconds since 1970, UTC): a logoff
/// time at or before now is refused.
BbsDevReading ReadBbsDevText(std::string_view bytes, int64_t now);

/// The path the BBS gives in BBSDEV_DRP, used as it is; none when unset or empty.
std::optional<Text> BbsDevNamedPath();

/// Where BBSDEV.DRP is: the path in BBSDEV_DRP when it is set, else BBSDEV.DRP
/// in the drop-file folder.
Text BbsDevFileName();

/// Reads BBSDEV.DRP at path into DoorState, or ends the door naming the line
/// that cannot be used.
void ReadBbsDev(const Text& path);

/// The command line's first parameter asks for the door's usage: /? or ?,
/// and -? in the OS/2 flavour.
bool DoorAskedForHelp();

/// The /? screen DoorStart() shows: the door's usage text (UTF-8; the door's
/// name when empty) and the kit's switches for the flavour, on the sysop's
/// screen; then the end, exit code 1.
[[noreturn]] void ShowDoorUsage(std::string_view doorName, std::string_view usage);

/// The drop file read was a BBSDEV.DRP whose terminal data is UTF-8.
bool BbsDevUtf8();

}  // namespace portico
