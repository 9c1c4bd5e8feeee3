// The drop files a BBS leaves for the door: DOOR.SYS and DORINFOn.DEF. Each is
// read line by line from the top; a line missing because the file is shorter
// reads as empty, which gives 0 for a number.
#include "door/output/text.h"
#include "door/setup/setup.h"
#include "platform/exit/exit.h"
#include "platform/files/textfile.h"

namespace {

constexpr size_t kDoorSysLines = 20;
constexpr size_t kDoorSysAliasLines = 36;
// DORINFO line 10 in countdown: 0 plain, 1 ANSI, 2 RIP as GraphicsMode; any
// other number is kept as it is.
constexpr uint8_t kDorInfoGraphics[] = {1, 3, 5};

// The lines of a drop file, or the door's end when it cannot be opened.
std::vector<Text> ReadDropFileLines(const Text& name, size_t count, std::string_view failure) {
  auto lines = ReadTextLines(ResolveDosPath(name), count);
  if (!lines) DoorFatal(failure);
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
  const int32_t minutes = TextToInt(LineAt(lines, 19));
  DoorState.MinutesLeft = minutes > 999 ? int16_t{999} : static_cast<int16_t>(minutes);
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
  DoorState.MinutesLeft = static_cast<int16_t>(TextToInt(LineAt(lines, 19)));
  const Text graphics = LineAt(lines, 20);
  DoorState.AnsiOn = graphics == "GR" || graphics == "RIP";
  if (DoorState.UseAlias) {
    const Text alias = Trim(LineAt(lines, 36));
    if (!alias.empty()) DoorState.UserFullName = alias;
  }
}

// DORINFO line 5 in countdown: everything before "BAUD" less the one character
// in front of it, then one leading blank dropped.
Text DorInfoRateText(const Text& line) {
  const Text upper = UpperCase(line);
  const size_t baud = upper.find("BAUD");
  if (baud == Text::npos || baud < 2) return {};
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
  DoorState.MinutesLeft = static_cast<int16_t>(TextToInt(TrimDorInfoNumber(LineAt(lines, 12))));

  DoorState.UserFullName = DoorState.UserLastName.empty()
                               ? DoorState.UserFirstName
                               : ShortText(DoorState.UserFirstName + " " + DoorState.UserLastName);
  DoorState.UserFirstName = UpperCase(DoorState.UserFirstName);
  DoorState.UserLastName = UpperCase(DoorState.UserLastName);
}

void ApplyDorInfoLinesOs2(const std::vector<Text>& lines) {
  DoorState.ComPort = PortDigit(LineAt(lines, 4));
  DoorState.LocalMode = DoorState.ComPort == 0;
  const Text line5 = LineAt(lines, 5);
  DoorState.BaudRate = TextToInt(line5.substr(0, line5.find(' ')));
  if (DoorState.BaudRate == 0) DoorState.LocalMode = true;
  DoorState.UserFullName = LineAt(lines, 7);
  if (!LineAt(lines, 8).empty()) DoorState.UserFullName = ShortText(DoorState.UserFullName + " " + LineAt(lines, 8));
  DoorState.UserLocation = LineAt(lines, 9);
  DoorState.AnsiOn = TextToInt(LineAt(lines, 10)) > 0;
  DoorState.SecurityLevel = static_cast<uint16_t>(TextToInt(LineAt(lines, 11)));
  DoorState.MinutesLeft = static_cast<int16_t>(TextToInt(LineAt(lines, 12)));
}

}  // namespace

Text DoorSysFileName() { return ShortText(DoorState.DropFilePath + "DOOR.SYS"); }

Text DorInfoFileName() {
  return ShortText(DoorState.DropFilePath + "DORINFO" + IntToText(DoorState.NodeNumber) + ".DEF");
}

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

void ReadDoorSys() {
  ApplyDoorSysLines(
      ReadDropFileLines(DoorSysFileName(), DoorSysLinesWanted(), "HEY! DOOR.SYS Can't be opened for input!"));
}

void ReadDorInfo() {
  const Text failure = "HEY! DORINFO" + IntToText(DoorState.NodeNumber) + ".DEF Can't be opened for input!";
  ApplyDorInfoLines(ReadDropFileLines(DorInfoFileName(), kDorInfoLines, failure));
}

// countdown hands the serial driver a 0-based port and keeps the caller's
// names in upper case; both fix a node of 0.
void ReadDropFile() {
  DoorState.BaudRate = 0;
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
