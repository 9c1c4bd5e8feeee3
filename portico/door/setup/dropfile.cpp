// The drop files a BBS leaves for the door: DOOR.SYS, DORINFOn.DEF and, from
// BBSes that hand the door an open line, DOOR32.SYS. Each is read line by line
// from the top; a line missing because the file is shorter reads as empty,
// which gives 0 for a number.
//
// A door with no configuration file finds its drop file itself and takes the
// BBS's and the sysop's names from it. Where those names stand comes from the
// BBSes that write the files: DORINFOn.DEF line 1 is the BBS's name, lines 2
// and 3 the sysop's first and last names (Synchronet's xtrn_sec.cpp, "Name of
// BBS", "Sysop's firstname/lastname"; WWIV's dropfile.cpp writes the whole
// sysop's name on line 2 and leaves line 3 blank); DOOR.SYS line 35 is the
// sysop's name (Synchronet's "35: Sysop name", WWIV's syscfg.sysopname after
// the two paths on lines 33-34, and Mystic's and Magicka's files under
// docs/examples/nodes) and no line holds the BBS's name; DOOR32.SYS holds
// no sysop's name, and its line 4 is the BBS's identification: its software
// and version ("Mystic 1.10", "Magicka 0.14"), or ENiGMA½'s board name, which
// is the best name for the BBS it gives.
#include <algorithm>

#include <portico/door/output/screen_internal.h>
#include <portico/door/output/text.h>
#include <portico/door/setup/setup.h>
#include <portico/door/setup/setup_internal.h>
#include <portico/platform/exit/exit.h>
#include <portico/platform/exit/exit_internal.h>
#include <portico/platform/files/textfile.h>
#include <portico/door/setup/state_internal.h>

namespace portico {

namespace {

constexpr size_t kDoorSysLines = 20;
constexpr size_t kDoorSysAliasLines = 36;
constexpr size_t kDoorSysScreenRowsLine = 21;
// DORINFO line 10 in countdown: 0 plain, 1 ANSI, 2 RIP as GraphicsMode; any
// other number is kept as it is.
constexpr uint8_t kDorInfoGraphics[] = {1, 3, 5};

// DOOR32.SYS line 1: how the BBS holds the caller's line. Only serial and
// telnet lines have a handle; anything else is a local session.
constexpr int32_t kCommSerial = 1;
constexpr int32_t kCommTelnet = 2;
// DOOR32.SYS line 2 when the BBS hands over no descriptor.
constexpr int32_t kNoHandle = -1;
// DOOR32.SYS line 10, the caller's emulation: 0 ASCII, 1 ANSI, 2 AVATAR,
// 3 RIP, 4 and above ANSI-capable.
constexpr int32_t kEmulationRip = 3;

bool g_door32Telnet = false;

// The file FindDropFile() chose for the readers; empty with a configuration
// file, when each reader opens its kind's own name.
Text g_dropFileToRead;

constexpr size_t kDoorSysSysopLine = 35;
constexpr size_t kDorInfoBbsLine = 1;
constexpr size_t kDorInfoSysopFirstLine = 2;
constexpr size_t kDorInfoSysopLastLine = 3;
constexpr size_t kDoor32BbsLine = 4;

// The file a reader opens: the one found, or the kind's own.
Text FileToRead(const Text& kindsName) { return g_dropFileToRead.empty() ? kindsName : g_dropFileToRead; }

// The last part of a path, for a message.
Text BaseName(const Text& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == Text::npos ? path : path.substr(slash + 1);
}

// The line of each kind that says how the caller is connected, and what it
// must hold: DOOR.SYS line 1 and DORINFOn.DEF line 4 a COM port, DOOR32.SYS
// line 1 the comm type.
constexpr size_t kDoorSysPortLine = 1;
constexpr size_t kDorInfoPortLine = 4;
constexpr size_t kDoor32CommLine = 1;

struct LineCheck {
  size_t Line;
  bool (*Holds)(const Text& line);
};

// "COM" and the port's digits, with or without a colon ("COM1:", WWIV's "COM1",
// "COM0:" for no caller), blanks around it and any letter case.
bool IsComPort(const Text& line) {
  const Text port = UpperCase(Trim(line));
  if (port.size() < 4 || port.compare(0, 3, "COM") != 0) return false;
  const size_t end = port.back() == ':' ? port.size() - 1 : port.size();
  if (end <= 3) return false;
  for (size_t i = 3; i < end; ++i)
    if (port[i] < '0' || port[i] > '9') return false;
  return true;
}

bool IsNumber(const Text& line) { return ReadNumber(Trim(line)).Valid; }

// Nothing but blanks (and the NUL bytes a file cut short by a crash may hold).
bool IsBlank(const Text& line) {
  return line.find_first_not_of(std::string_view(" \t\0", 3)) == Text::npos;
}

// The lines of a drop file, or the door's end when it cannot be opened or
// says nothing that can be trusted: an empty file (a BBS that ran out of disk
// space leaves one) or one whose connection line holds something else. Either
// would otherwise read as a port of 0, a session without a caller.
std::vector<Text> ReadDropFileLines(uint8_t kind, const Text& name, size_t count, LineCheck check) {
  const Text shown = DropFileShownName(kind);
  const Text failure = "HEY! " + shown + " Can't be opened for input!";
  auto lines = ReadTextLines(ResolveDosPath(name), count);
  if (!lines) DoorFatal(failure);
  if (std::all_of(lines->begin(), lines->end(), IsBlank)) DoorFatal(failure + "\r\n" + shown + " is empty");
  if (!check.Holds(LineAt(*lines, check.Line)))
    DoorFatal(failure + "\r\n" + shown + ": line " + IntToText(static_cast<int32_t>(check.Line)) +
              (check.Holds == IsComPort ? " names no COM port" : " is not a comm type"));
  return std::move(*lines);
}

// The number of the 4th character alone, the digit after "COM".
int16_t PortDigit(const Text& line) {
  return static_cast<int16_t>(TextToInt(line.size() >= 4 ? line.substr(3, 1) : Text()));
}

// countdown's trimming of DORINFO lines 10-12: one leading blank goes, then
// every trailing blank.
Text TrimDorInfoNumber(const Text& line) {
  return TrimRight(!line.empty() && line[0] == ' ' ? std::string_view(line).substr(1) : std::string_view(line));
}

// countdown's name split of DOOR.SYS line 10: the first word, and every later
// word run together without blanks.
void SplitDoorSysName(const Text& line) {
  DoorState.UserFirstName.clear();
  DoorState.UserLastName.clear();
  bool blankSeen = false;
  for (char c : UpperCase(line)) {
    if (c == ' ') blankSeen = true;
    else if (blankSeen) DoorState.UserLastName += c;
    else DoorState.UserFirstName += c;
  }
}

// DOOR.SYS line 20 in countdown: exact "GR" or "RIP", anything else plain text.
uint8_t DoorSysGraphics(const Text& line) {
  if (line == "GR") return 3;
  if (line == "RIP") return 5;
  return 1;
}

// countdown's minutes line: more than 999 is 999.
int16_t CappedMinutes(const Text& line) {
  const int16_t minutes = MinutesFromText(line);
  return minutes > 999 ? int16_t{999} : minutes;
}

// countdown2 with /U: a caller's alias, when the BBS wrote one, names the caller.
void TakeAlias(const Text& line) {
  const Text alias = Trim(line);
  if (!alias.empty()) DoorState.UserFullName = alias;
}

void ApplyDoorSysLinesDos(const std::vector<Text>& lines) {
  Text port = LineAt(lines, 1);
  port.erase(0, 3);                        // "COM"
  if (port.size() >= 2) port.erase(1, 1);  // the second character, the colon of "COM1:"
  DoorState.ComPort = static_cast<int16_t>(TextToInt(port));
  DoorState.LocalMode = DoorState.ComPort == 0;
  DoorState.BaudRate = static_cast<uint16_t>(TextToInt(LineAt(lines, 5)));
  DoorState.UserFullName = LineAt(lines, 10);
  SplitDoorSysName(LineAt(lines, 10));
  DoorState.UserLocation = LineAt(lines, 11);
  DoorState.UserPhone = LineAt(lines, 12);
  DoorState.SecurityLevel = static_cast<uint16_t>(TextToInt(LineAt(lines, 15)));
  DoorState.MinutesLeft = CappedMinutes(LineAt(lines, 19));
  DoorState.GraphicsMode = DoorSysGraphics(LineAt(lines, 20));
}

void ApplyDoorSysLinesOs2(const std::vector<Text>& lines) {
  DoorState.ComPort = PortDigit(LineAt(lines, 1));
  DoorState.LocalMode = DoorState.ComPort == 0;
  DoorState.NodeNumber = static_cast<uint8_t>(TextToInt(LineAt(lines, 4)));
  DoorState.BaudRate = TextToInt(LineAt(lines, 5));
  DoorState.UserFullName = LineAt(lines, 10);
  DoorState.UserLocation = LineAt(lines, 11);
  DoorState.UserPhone = LineAt(lines, 12);
  DoorState.SecurityLevel = static_cast<uint16_t>(TextToInt(LineAt(lines, 15)));
  DoorState.MinutesLeft = MinutesFromText(LineAt(lines, 19));
  const Text graphics = LineAt(lines, 20);
  DoorState.AnsiOn = graphics == "GR" || graphics == "RIP";
  if (DoorState.UseAlias) TakeAlias(LineAt(lines, 36));
}

// DOOR.SYS line 21, the caller's screen length: a number of rows a screen can
// have, or the kit's 24 for anything else (a blank line, a file that stops
// before it, a mistake).
uint8_t DoorSysScreenRows(const Text& line) {
  const NumberReading rows = ReadNumber(Trim(line));
  return rows.Valid && ScreenRowsUsable(rows.Value) ? static_cast<uint8_t>(rows.Value) : kDefaultScreenRows;
}

// DORINFO line 5 up to its first blank (the whole line when it has none).
Text RateUpToBlank(const Text& line) { return line.substr(0, line.find(' ')); }

// DORINFO line 5 in countdown: everything before "BAUD" less the one character
// in front of it, then one leading blank dropped. Many BBSes write the bare
// number ("57600"); without "BAUD" the rate is read as countdown2 reads it,
// so such a caller is not taken for a local session.
Text DorInfoRateText(const Text& line) {
  const Text upper = UpperCase(line);
  const size_t baud = upper.find("BAUD");
  if (baud == Text::npos) return RateUpToBlank(upper);
  if (baud < 2) return {};
  Text rate = upper.substr(0, baud - 1);
  if (!rate.empty() && rate[0] == ' ') rate.erase(0, 1);
  return rate;
}

void ApplyDorInfoLinesDos(const std::vector<Text>& lines) {
  DoorState.LocalMode = false;  // the file is open: only lines 4 and 5 may set it back
  DoorState.ComPort = PortDigit(LineAt(lines, 4));
  if (DoorState.ComPort == 0) DoorState.LocalMode = true;
  const Text rate = DorInfoRateText(LineAt(lines, 5));
  DoorState.BaudRate = static_cast<uint16_t>(TextToInt(rate));
  if (rate == "LOCA" || rate == "LOCAL" || DoorState.BaudRate == 0) DoorState.LocalMode = true;
  DoorState.UserFirstName = LineAt(lines, 7);
  DoorState.UserLastName = LineAt(lines, 8);
  DoorState.UserLocation = LineAt(lines, 9);
  const int32_t graphics = TextToInt(TrimDorInfoNumber(LineAt(lines, 10)));
  DoorState.GraphicsMode = graphics >= 0 && graphics <= 2 ? kDorInfoGraphics[graphics] : static_cast<uint8_t>(graphics);
  DoorState.SecurityLevel = static_cast<uint16_t>(TextToInt(TrimDorInfoNumber(LineAt(lines, 11))));
  DoorState.MinutesLeft = MinutesFromText(TrimDorInfoNumber(LineAt(lines, 12)));

  DoorState.UserFullName = DoorState.UserLastName.empty()
                               ? DoorState.UserFirstName
                               : ShortText(DoorState.UserFirstName + " " + DoorState.UserLastName);
  DoorState.UserFirstName = UpperCase(DoorState.UserFirstName);
  DoorState.UserLastName = UpperCase(DoorState.UserLastName);
}

void ApplyDorInfoLinesOs2(const std::vector<Text>& lines) {
  DoorState.ComPort = PortDigit(LineAt(lines, 4));
  DoorState.LocalMode = DoorState.ComPort == 0;
  DoorState.BaudRate = TextToInt(RateUpToBlank(LineAt(lines, 5)));
  if (DoorState.BaudRate == 0) DoorState.LocalMode = true;
  DoorState.UserFullName = LineAt(lines, 7);
  if (!LineAt(lines, 8).empty()) DoorState.UserFullName = ShortText(DoorState.UserFullName + " " + LineAt(lines, 8));
  DoorState.UserLocation = LineAt(lines, 9);
  DoorState.AnsiOn = TextToInt(LineAt(lines, 10)) > 0;
  DoorState.SecurityLevel = static_cast<uint16_t>(TextToInt(LineAt(lines, 11)));
  DoorState.MinutesLeft = MinutesFromText(LineAt(lines, 12));
}

// DOOR32.SYS lines 1, 2 and 11, alike in both programs. A serial or telnet
// line is a descriptor the BBS keeps open for the door, taken as /H takes one.
// A handle of -1 or 0 is no handle (BBSes on Linux write -1 when the door runs
// on its standard input and output): the door opens COM1 itself, as with /H0,
// and that line speaks telnet only if it is itself a TCP connection.
void ApplyDoor32LineAndNode(const std::vector<Text>& lines) {
  const int32_t comm = TextToInt(LineAt(lines, 1));
  g_door32Telnet = false;
  if (comm == kCommSerial || comm == kCommTelnet) {
    const int32_t handle = TextToInt(LineAt(lines, 2));
    const bool noHandle = handle == kNoHandle || handle == 0;
    DoorState.LocalMode = false;
    DoorState.ComPort = 1;
    DoorState.ComHandle = noHandle ? 0 : handle;
    g_door32Telnet = comm == kCommTelnet && !noHandle;
  } else {
    DoorState.LocalMode = true;
    DoorState.ComPort = 0;
  }
  if (!NodeSwitchGiven()) DoorState.NodeNumber = static_cast<uint8_t>(TextToInt(LineAt(lines, 11)));
}

// countdown's GraphicsMode for an emulation: RIP 5, ASCII (or anything below
// it) 1, every ANSI-capable one 3.
uint8_t Door32Graphics(const Text& line) {
  const int32_t emulation = TextToInt(line);
  if (emulation < 1) return 1;
  if (emulation == kEmulationRip) return 5;
  return 3;
}

void ApplyDoor32SysLinesDos(const std::vector<Text>& lines) {
  ApplyDoor32LineAndNode(lines);
  DoorState.BaudRate = static_cast<uint16_t>(TextToInt(LineAt(lines, 3)));
  DoorState.UserFullName = LineAt(lines, 6);
  SplitDoorSysName(LineAt(lines, 6));
  DoorState.SecurityLevel = static_cast<uint16_t>(TextToInt(LineAt(lines, 8)));
  DoorState.MinutesLeft = CappedMinutes(LineAt(lines, 9));
  DoorState.GraphicsMode = Door32Graphics(LineAt(lines, 10));
}

void ApplyDoor32SysLinesOs2(const std::vector<Text>& lines) {
  ApplyDoor32LineAndNode(lines);
  DoorState.BaudRate = TextToInt(LineAt(lines, 3));
  DoorState.UserFullName = LineAt(lines, 6);
  if (DoorState.UseAlias) TakeAlias(LineAt(lines, 7));
  DoorState.SecurityLevel = static_cast<uint16_t>(TextToInt(LineAt(lines, 8)));
  DoorState.MinutesLeft = MinutesFromText(LineAt(lines, 9));
  DoorState.AnsiOn = TextToInt(LineAt(lines, 10)) > 0;
}

}  // namespace

int16_t MinutesFromText(std::string_view text) {
  return static_cast<int16_t>(std::clamp<int32_t>(TextToInt(text), INT16_MIN, INT16_MAX));
}

Text DoorSysFileName() { return DoorState.DropFilePath + "DOOR.SYS"; }

Text DorInfoFileName() {
  return DoorState.DropFilePath + "DORINFO" + IntToText(DoorState.NodeNumber) + ".DEF";
}

Text Door32SysFileName() { return DoorState.DropFilePath + "DOOR32.SYS"; }

bool Door32Telnet() { return g_door32Telnet; }

// Only countdown2's /U sets UseAlias, so countdown never reads past line 20.
size_t DoorSysLinesWanted() { return DoorState.UseAlias ? kDoorSysAliasLines : kDoorSysLines; }

void ApplyDoorSysLines(const std::vector<Text>& lines) {
  switch (KitFlavour) {
    case Flavour::Dos:
      ApplyDoorSysLinesDos(lines);
      break;
    case Flavour::Os2:
      ApplyDoorSysLinesOs2(lines);
      break;
  }
  // Our two programs read no further than line 20 (countdown2 with /U reads
  // on, and never looks at the rows); a door started without a configuration
  // file reads to the sysop's name on line 35, past the rows.
  DoorState.ScreenRows = DoorSysScreenRows(LineAt(lines, kDoorSysScreenRowsLine));
}

void ApplyDorInfoLines(const std::vector<Text>& lines) {
  switch (KitFlavour) {
    case Flavour::Dos:
      ApplyDorInfoLinesDos(lines);
      break;
    case Flavour::Os2:
      ApplyDorInfoLinesOs2(lines);
      break;
  }
}

void ApplyDoor32SysLines(const std::vector<Text>& lines) {
  DoorState.BbsSoftware = Trim(LineAt(lines, kDoor32BbsLine));
  switch (KitFlavour) {
    case Flavour::Dos:
      ApplyDoor32SysLinesDos(lines);
      break;
    case Flavour::Os2:
      ApplyDoor32SysLinesOs2(lines);
      break;
  }
}

void ReadDoorSys() {
  // Without a configuration file the sysop's name is wanted too.
  const size_t wanted = NoConfigFile() ? std::max(DoorSysLinesWanted(), kDoorSysSysopLine) : DoorSysLinesWanted();
  const auto lines = ReadDropFileLines(2, FileToRead(DoorSysFileName()), wanted, {kDoorSysPortLine, IsComPort});
  ApplyDoorSysLines(lines);
  if (NoConfigFile()) ApplyDropFileSiteNames(2, lines);
}

void ReadDorInfo() {
  const auto lines = ReadDropFileLines(3, FileToRead(DorInfoFileName()), kDorInfoLines, {kDorInfoPortLine, IsComPort});
  ApplyDorInfoLines(lines);
  if (NoConfigFile()) ApplyDropFileSiteNames(3, lines);
}

void ReadDoor32Sys() {
  const auto lines = ReadDropFileLines(4, FileToRead(Door32SysFileName()), kDoor32SysLines, {kDoor32CommLine, IsNumber});
  ApplyDoor32SysLines(lines);
  if (NoConfigFile()) ApplyDropFileSiteNames(4, lines);
}

Text DropFileShownName(uint8_t kind) {
  if (!g_dropFileToRead.empty()) return BaseName(g_dropFileToRead);
  switch (kind) {
    case 2:
      return "DOOR.SYS";
    case 3:
      return "DORINFO" + IntToText(DoorState.NodeNumber) + ".DEF";
    case 4:
      return "DOOR32.SYS";
    case 5:
      return "BBSDEV.DRP";
    default:
      return "LOCAL";
  }
}

void SetDropFileToRead(const Text& path) { g_dropFileToRead = path; }

std::vector<DropFileFound> DropFileCandidates() {
  std::vector<DropFileFound> names = {{5, "BBSDEV.DRP"}, {4, "DOOR32.SYS"}, {2, "DOOR.SYS"}};
  const Text nodes = "DORINFO" + IntToText(DoorState.NodeNumber) + ".DEF";
  names.push_back({3, nodes});
  if (nodes != "DORINFO1.DEF") names.push_back({3, "DORINFO1.DEF"});
  return names;
}

// A DOOR32.SYS whose comm type (line 1) is 0 says the session is local.
bool Door32SaysLocal(const Text& path) {
  const auto lines = ReadTextLines(path, 1);
  return lines && !lines->empty() && Trim((*lines)[0]) == "0";
}

std::optional<DropFileFound> FindDropFile() {
  // BBSDEV.DRP names its own way to be found: the path in BBSDEV_DRP, which
  // holds wherever the BBS started the door.
  if (const auto named = BbsDevNamedPath()) return DropFileFound{5, *named};
  std::vector<DropFileFound> found;
  for (const DropFileFound& candidate : DropFileCandidates()) {
    // ResolveDosPath matches each part of the path in any letter case.
    const Text path = ResolveDosPath(DoorState.DropFilePath + candidate.Path);
    if (IsRegularFile(path)) found.push_back({candidate.Kind, path});
  }
  if (found.empty()) return std::nullopt;
  // WWIV on Linux writes a DOOR32.SYS of comm type 0 beside the DOOR.SYS and
  // DORINFO1.DEF that name the caller's line: the local one gives way.
  if (found.size() > 1 && found[0].Kind == 4 && Door32SaysLocal(found[0].Path)) return found[1];
  return found[0];
}

void ApplyDropFileSiteNames(uint8_t kind, const std::vector<Text>& lines) {
  Text bbs, sysop;
  switch (kind) {
    case 2:
      sysop = Trim(LineAt(lines, kDoorSysSysopLine));
      break;
    case 3:
      bbs = Trim(LineAt(lines, kDorInfoBbsLine));
      sysop = Trim(Trim(LineAt(lines, kDorInfoSysopFirstLine)) + " " + Trim(LineAt(lines, kDorInfoSysopLastLine)));
      break;
    case 4:
      bbs = Trim(LineAt(lines, kDoor32BbsLine));
      break;
    default:
      break;
  }
  if (!bbs.empty()) DoorState.BbsName = bbs;
  if (!sysop.empty()) {
    DoorState.SysopName = sysop;
    Text rest = sysop;
    DoorState.SysopFirstName = SplitFirst(' ', rest);
    DoorState.SysopLastName = rest;
  }
}

// countdown hands the serial driver a 0-based port and keeps the caller's
// names in upper case; both fix a node of 0.
void ReadDropFile() {
  DoorState.BaudRate = 0;
  g_door32Telnet = false;
  switch (DoorState.DropFileKind) {
    case 1:
      LocalLogon();
      break;
    case 2:
      ReadDoorSys();
      break;
    case 3:
      ReadDorInfo();
      break;
    case 4:
      ReadDoor32Sys();
      break;
    case 5:
      ReadBbsDev(FileToRead(BbsDevFileName()));
      break;
  }
  switch (KitFlavour) {
    case Flavour::Dos:
      DoorState.ComPort = static_cast<int16_t>(DoorState.ComPort - 1);
      DoorState.UserFirstName = UpperCase(DoorState.UserFirstName);
      DoorState.UserLastName = UpperCase(DoorState.UserLastName);
      break;
    case Flavour::Os2:
      break;
  }
  if (DoorState.NodeNumber == 0) DoorState.NodeNumber = 1;
}

}  // namespace portico
