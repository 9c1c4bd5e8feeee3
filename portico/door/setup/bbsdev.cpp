// BBSDEV.DRP (format 1.x): the drop file of today's BBSes (ENiGMA½'s
// dropFileType BBSDEV, BinktermPHP, ANetBBS). Nineteen lines of UTF-8 with no
// byte-order mark, each ended by CR LF or LF. A newer minor version may append
// lines, which are ignored; a newer major one is refused.
//
// The format asks a door to refuse a field it cannot use rather than guess
// around it, so every fault below ends the door with a message naming the line,
// where the older drop files read a bad number as 0.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <variant>
#include <vector>

#include <portico/door/output/print.h>
#include <portico/door/output/screen_internal.h>
#include <portico/door/output/text.h>
#include <portico/door/setup/setup.h>
#include <portico/door/setup/setup_internal.h>
#include <portico/door/setup/state_internal.h>
#include <portico/platform/console/console_internal.h>
#include <portico/platform/exit/exit.h>
#include <portico/platform/files/wholefile.h>

namespace portico {

namespace {

constexpr size_t kBbsDevLines = 19;
// Far more than nineteen lines of names and numbers ever take.
constexpr size_t kLargestBbsDev = 64 * 1024;

// The fields, by line.
constexpr size_t kVersionLine = 1;
constexpr size_t kCommLine = 2;
constexpr size_t kCommParameterLine = 3;
constexpr size_t kAliasLine = 4;
constexpr size_t kUserKeyLine = 5;
constexpr size_t kWidthLine = 6;
constexpr size_t kHeightLine = 7;
constexpr size_t kAnsiLine = 8;
constexpr size_t kRipLine = 9;
constexpr size_t kCtermLine = 10;
constexpr size_t kLogoffLine = 11;
constexpr size_t kCharsetLine = 12;
constexpr size_t kLanguageLine = 13;
constexpr size_t kSoftwareLine = 14;
constexpr size_t kBoardLine = 15;
constexpr size_t kSysopLine = 16;
constexpr size_t kAccessLine = 17;
constexpr size_t kNodeLine = 18;
constexpr size_t kSysopDisplayLine = 19;

// The two roles line 17 may name instead of a number, and the security level
// each stands for in the older drop files' terms.
struct AccessRole {
  const char* Name;
  uint16_t Level;
};
constexpr AccessRole kAccessRoles[] = {
    {"sysop", 255},
    {"cosysop", 254},
};

// Line 2's communications types. The hardware ones name ports of a PC (a
// Windows COM handle, a UART's I/O address and IRQ, a FOSSIL port), which a
// door on Linux has no way to open: refused by name, never guessed at.
struct CommName {
  const char* Name;
  BbsDevComm Comm;
  bool TakesParameter;
  bool Usable;
};
constexpr CommName kCommNames[] = {
    {"local", BbsDevComm::Local, false, true},  {"stdio", BbsDevComm::Stdio, false, true},
    {"socket", BbsDevComm::Socket, true, true}, {"serial", BbsDevComm::Local, true, false},
    {"winserial", BbsDevComm::Local, true, false}, {"uart", BbsDevComm::Local, true, false},
    {"fossil", BbsDevComm::Local, true, false},
};

struct Fault {
  size_t Line = 0;
  Text Problem;
};

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// A count of digits only (no sign, no blanks), at most max.
std::optional<uint32_t> Count(std::string_view text, uint32_t max) {
  if (!AllDigits(text) || text.size() > 10) return std::nullopt;
  const unsigned long long value = std::strtoull(Text(text).c_str(), nullptr, 10);
  if (value > max) return std::nullopt;
  return static_cast<uint32_t>(value);
}

bool Blank(std::string_view text) { return text.find_first_not_of(" \t") == std::string_view::npos; }

// The lines, or the first fault of the file's shape: a byte-order mark, a CR
// that ends no line, bytes that are not UTF-8 or are controls.
std::variant<std::vector<std::string_view>, Fault> SplitLines(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return Fault{1, "starts with a byte-order mark"};
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    const bool ended = end != std::string_view::npos;
    if (!ended) end = bytes.size();
    std::string_view line = bytes.substr(start, end - start);
    if (ended && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t number = lines.size() + 1;
    for (size_t at = 0; at < line.size();) {
      const auto byte = static_cast<uint8_t>(line[at]);
      if (byte == '\r') return Fault{number, "holds a CR that ends no line"};
      if (byte < 0x20 || byte == 0x7F) return Fault{number, "holds a control character"};
      if (byte < 0x80) {
        ++at;
        continue;
      }
      const Utf8Step step = ReadUtf8(line, at);
      if (step.What != Utf8Read::Character) return Fault{number, "is not UTF-8"};
      at += step.Length;
    }
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// RFC 3339 in UTC: 2026-08-29T20:00:00Z, seconds optionally with a fraction.
std::optional<int64_t> ReadUtcTime(std::string_view text) {
  auto digits = [&](size_t at, size_t n) -> std::optional<int> {
    if (at + n > text.size() || !AllDigits(text.substr(at, n))) return std::nullopt;
    return std::atoi(Text(text.substr(at, n)).c_str());
  };
  if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text.back() != 'Z')
    return std::nullopt;
  const auto year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
  const auto hour = digits(11, 2), minute = digits(14, 2), second = digits(17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  if (text.size() > 20 && (text[19] != '.' || !AllDigits(text.substr(20, text.size() - 21)))) return std::nullopt;
  using namespace std::chrono;
  const year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                            std::chrono::day(static_cast<unsigned>(*day))};
  if (!date.ok() || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
  return sys_days(date).time_since_epoch().count() * int64_t{86400} + *hour * 3600 + *minute * 60 + *second;
}

// 1.0 and any 1.x; MAJOR.MINOR with digits only.
std::optional<Text> VersionProblem(std::string_view text) {
  const size_t dot = text.find('.');
  if (dot == std::string_view::npos || !AllDigits(text.substr(0, dot)) || !AllDigits(text.substr(dot + 1)))
    return Text("is not a format version (1.0)");
  if (text.substr(0, dot) != "1") return "is format version " + Text(text) + ", which this door does not read";
  return std::nullopt;
}

std::variant<BbsDevFile, Fault> Parse(std::string_view bytes, int64_t now) {
  auto split = SplitLines(bytes);
  if (auto* fault = std::get_if<Fault>(&split)) return *fault;
  const auto& lines = std::get<std::vector<std::string_view>>(split);
  if (lines.size() < kBbsDevLines)
    return Fault{lines.size() + 1, "is missing: the file has " + std::to_string(lines.size()) + " of its 19 lines"};
  auto at = [&](size_t n) { return lines[n - 1]; };

  if (auto problem = VersionProblem(at(kVersionLine))) return Fault{kVersionLine, *problem};

  BbsDevFile file;
  const CommName* comm = nullptr;
  for (const auto& c : kCommNames)
    if (at(kCommLine) == c.Name) comm = &c;
  if (comm == nullptr) return Fault{kCommLine, "is not a communications type this door knows"};
  if (!comm->Usable) return Fault{kCommLine, "names a \"" + Text(comm->Name) + "\" line, which a door on Linux can't open"};
  file.Comm = comm->Comm;
  const std::string_view parameter = at(kCommParameterLine);
  if (!comm->TakesParameter && !parameter.empty())
    return Fault{kCommParameterLine, "holds a parameter, which \"" + Text(comm->Name) + "\" takes none of"};
  if (comm->TakesParameter) {
    const auto socket = Count(parameter, INT32_MAX);
    if (!socket) return Fault{kCommParameterLine, "is not a descriptor number"};
    file.Socket = static_cast<int32_t>(*socket);
  }

  if (Blank(at(kAliasLine))) return Fault{kAliasLine, "(the caller's name) is empty"};
  file.Alias = Text(at(kAliasLine));
  if (Blank(at(kUserKeyLine))) return Fault{kUserKeyLine, "(the caller's key) is empty"};
  file.UserKey = Text(at(kUserKeyLine));

  const auto width = Count(at(kWidthLine), 65535), height = Count(at(kHeightLine), 65535);
  if (!width || *width == 0) return Fault{kWidthLine, "is not a screen width of 1-65535"};
  if (!height || *height == 0) return Fault{kHeightLine, "is not a screen height of 1-65535"};
  file.Columns = static_cast<uint16_t>(*width);
  file.Rows = static_cast<uint16_t>(*height);

  for (const size_t line : {kAnsiLine, kRipLine, kSysopDisplayLine})
    if (at(line) != "Y" && at(line) != "N") return Fault{line, "is not Y or N"};
  file.Ansi = at(kAnsiLine) == "Y";
  file.Rip = at(kRipLine) == "Y";
  file.SysopDisplay = at(kSysopDisplayLine) == "Y";

  const std::string_view cterm = at(kCtermLine);
  if (!cterm.empty()) {
    const size_t dot = cterm.find('.');
    if (dot == std::string_view::npos || !AllDigits(cterm.substr(0, dot)) || !AllDigits(cterm.substr(dot + 1)))
      return Fault{kCtermLine, "is not a CTerm version (1.332)"};
    file.CtermVersion = Text(cterm);
  }

  if (!at(kLogoffLine).empty()) {
    const auto logoff = ReadUtcTime(at(kLogoffLine));
    if (!logoff) return Fault{kLogoffLine, "is not a time in UTC (2026-08-29T20:00:00Z)"};
    if (*logoff <= now) return Fault{kLogoffLine, "is a logoff time that has passed"};
    file.LogoffTime = *logoff;
  }

  if (Blank(at(kCharsetLine)) || at(kCharsetLine).find(' ') != std::string_view::npos)
    return Fault{kCharsetLine, "is not a character set's name"};
  file.Charset = Text(at(kCharsetLine));
  file.Language = Text(at(kLanguageLine));
  file.Software = Text(at(kSoftwareLine));
  if (Blank(at(kBoardLine))) return Fault{kBoardLine, "(the board's name) is empty"};
  file.BoardName = Text(at(kBoardLine));
  file.SysopName = Text(at(kSysopLine));

  file.AccessLevel = Text(at(kAccessLine));
  bool role = false;
  for (const auto& r : kAccessRoles) {
    if (at(kAccessLine) == r.Name) {
      file.SecurityLevel = r.Level;
      role = true;
    }
  }
  if (!role) {
    const auto level = Count(at(kAccessLine), 65535);
    if (!level) return Fault{kAccessLine, "is not an access level (sysop, cosysop or 0-65535)"};
    file.SecurityLevel = static_cast<uint16_t>(*level);
  }

  const auto node = Count(at(kNodeLine), 255);
  if (!node) return Fault{kNodeLine, "is not a node number of 0-255"};
  file.Node = static_cast<uint8_t>(*node);
  return file;
}

// The file's names are UTF-8; the caller's and the sysop's names in DoorState
// are code page 437 text.
Text NameFrom(const Text& utf8) { return ShortText(Cp437FromUtf8(utf8)); }

bool IsUtf8Name(const Text& charset) {
  const Text upper = UpperCase(charset);
  return upper == "UTF-8" || upper == "UTF8";
}

// The most minutes a count of minutes keeps when the BBS sets no logoff time:
// the kit's own cap (MaxMinutes) then rules.
constexpr int64_t kNoLogoffMinutes = INT16_MAX;

void ApplyBbsDev(const BbsDevFile& file, int64_t now) {
  switch (file.Comm) {
    case BbsDevComm::Local:
      DoorState.LocalMode = true;
      DoorState.ComPort = 0;
      DoorState.ComHandle = 0;
      break;
    case BbsDevComm::Stdio:
      DoorState.LocalMode = false;
      DoorState.ComPort = 1;
      DoorState.ComHandle = 0;
      break;
    case BbsDevComm::Socket:
      // Descriptor 0 is the door's standard input: the line COM1 names, which
      // is standard input and output unless the sysop set PORTICO_COM1.
      DoorState.LocalMode = false;
      DoorState.ComPort = 1;
      DoorState.ComHandle = file.Socket;
      break;
  }
  DoorState.UserFullName = NameFrom(file.Alias);
  DoorState.UserFirstName.clear();
  DoorState.UserLastName.clear();
  if (KitFlavour == Flavour::Dos) {
    Text rest = DoorState.UserFullName;
    DoorState.UserFirstName = SplitFirst(' ', rest);
    DoorState.UserLastName = rest;
  }
  DoorState.UserKey = file.UserKey;
  DoorState.TerminalColumns = file.Columns;
  DoorState.TerminalRows = file.Rows;
  DoorState.ScreenRows = ScreenRowsUsable(file.Rows) ? static_cast<uint8_t>(file.Rows) : kDefaultScreenRows;
  DoorState.AnsiOn = file.Ansi || file.Rip;
  DoorState.GraphicsMode = file.Rip ? 5 : file.Ansi ? 3 : 1;
  DoorState.CtermVersion = file.CtermVersion;
  DoorState.LogoffTime = file.LogoffTime;
  const int64_t minutes = file.LogoffTime == 0 ? kNoLogoffMinutes : (file.LogoffTime - now) / 60;
  DoorState.MinutesLeft = static_cast<int16_t>(std::min<int64_t>(minutes, kNoLogoffMinutes));
  DoorState.Charset = file.Charset;
  DoorState.Language = file.Language;
  DoorState.BbsSoftware = NameFrom(file.Software);
  DoorState.AccessLevel = file.AccessLevel;
  DoorState.SecurityLevel = file.SecurityLevel;
  if (!NodeSwitchGiven()) DoorState.NodeNumber = file.Node;
  if (NoConfigFile()) {
    DoorState.BbsName = NameFrom(file.BoardName);
    if (!Blank(file.SysopName)) {
      DoorState.SysopName = NameFrom(file.SysopName);
      Text rest = DoorState.SysopName;
      DoorState.SysopFirstName = SplitFirst(' ', rest);
      DoorState.SysopLastName = rest;
    }
  }
}

}  // namespace

BbsDevReading ReadBbsDevText(std::string_view bytes, int64_t now) {
  auto parsed = Parse(bytes, now);
  if (auto* fault = std::get_if<Fault>(&parsed)) return {std::nullopt, fault->Line, fault->Problem};
  return {std::get<BbsDevFile>(std::move(parsed)), 0, {}};
}

std::optional<Text> BbsDevNamedPath() {
  const char* named = std::getenv("BBSDEV_DRP");
  if (named == nullptr || *named == '\0') return std::nullopt;
  return Text(named);
}

Text BbsDevFileName() { return BbsDevNamedPath().value_or(DoorState.DropFilePath + "BBSDEV.DRP"); }

bool BbsDevUtf8() { return DoorState.DropFileKind == 5 && IsUtf8Name(DoorState.Charset); }

void ReadBbsDev(const Text& path) {
  const Text shown = "BBSDEV.DRP";
  // The path BBSDEV_DRP gives is the BBS's own, used as it is; the name in
  // the drop-file folder is found as the other drop files are, in any case.
  const bool asGiven = path == BbsDevNamedPath();
  const WholeFile whole = ReadWholeFile(path, kLargestBbsDev, {.DosPath = !asGiven});
  if (whole.Status != FileReadStatus::Read)
    DoorFatal(ShortText("HEY! " + shown + " Can't be opened for input!\r\n" + path));
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  const BbsDevReading reading = ReadBbsDevText(whole.Bytes, now);
  if (!reading.File)
    DoorFatal(ShortText("HEY! " + shown + " can't be used: line " + IntToText(static_cast<int32_t>(reading.Line)) +
                        " " + reading.Problem));
  ApplyBbsDev(*reading.File, now);
}

}  // namespace portico
