// The four-line configuration file: BBS name, sysop's name, drop-file kind,
// and the connection rate (countdown) or the inactivity limit (countdown2).
// Linux BBSes also write DOOR32.SYS; the rejection message still lists the
// three classic kinds, as sysops have always read it.
#include <cstdint>

#include <portico/door/output/text.h>
#include <portico/door/setup/log_internal.h>
#include <portico/door/setup/setup.h>
#include <portico/door/setup/setup_internal.h>
#include <portico/platform/console/console.h>
#include <portico/platform/console/console_internal.h>
#include <portico/platform/exit/exit.h>
#include <portico/platform/exit/exit_internal.h>
#include <portico/platform/files/textfile.h>
#include <portico/door/setup/state_internal.h>

namespace portico {

namespace {

constexpr size_t kConfigLines = 4;

// The inactivity limit is a 16-bit count of minutes: one that reads as
// negative means the default.
constexpr int16_t kDefaultInactivityMinutes = 5;

struct DropFileKindName {
  const char* Name;
  uint8_t Kind;
};
constexpr DropFileKindName kDropFileKinds[] = {
    {"LOCAL", 1},
    {"DOOR.SYS", 2},
    {"DORINFO.DEF", 3},
    {"DOOR32.SYS", 4},
    {"BBSDEV.DRP", 5},
};

struct RateName {
  const char* Text;
  int32_t Rate;
};
constexpr RateName kRates[] = {
    {"0", 0},         {"2400", 2400},   {"4800", 4800},   {"9600", 9600},
    {"19200", 19200}, {"38400", 38400}, {"57600", 57600}, {"115200", 115200},
};

// Sets DropFileKind from the kind's upper-case name; false when it names none.
bool TakeDropFileKind(const Text& upperName) {
  for (const auto& k : kDropFileKinds) {
    if (upperName == k.Name) {
      DoorState.DropFileKind = k.Kind;
      return true;
    }
  }
  return false;
}

ConfigReading ApplyConfigLinesDos(const std::vector<Text>& lines) {
  DoorState.SysopFirstName.clear();
  DoorState.SysopLastName.clear();
  DoorState.BbsName.clear();
  DoorState.DropFileKind = 1;
  DoorState.ConfigBaud = 0;

  DoorState.BbsName = Trim(LineAt(lines, 1));
  Text sysop = Trim(LineAt(lines, 2));
  DoorState.SysopFirstName = SplitFirst(' ', sysop);
  DoorState.SysopLastName = sysop;
  const Text kind = UpperCase(Trim(LineAt(lines, 3)));
  const Text rate = Trim(LineAt(lines, 4));

  if (!TakeDropFileKind(kind)) return {ConfigVerdict::BadDropFileKind, kind};
  for (const auto& r : kRates) {
    if (rate == r.Text) {
      DoorState.ConfigBaud = r.Rate;
      return {};
    }
  }
  return {ConfigVerdict::BadRate, kind};
}

ConfigReading ApplyConfigLinesOs2(const std::vector<Text>& lines) {
  DoorState.BbsName = Trim(LineAt(lines, 1));
  DoorState.SysopName = Trim(LineAt(lines, 2));
  const Text kind = Trim(LineAt(lines, 3));
  DoorState.InactivityMinutes = InactivityFromText(Trim(LineAt(lines, 4)));

  if (!TakeDropFileKind(UpperCase(kind))) return {ConfigVerdict::BadDropFileKind, kind};
  return {};
}

// A configuration the door cannot use: the message in light red with a bell,
// two seconds for the sysop to read it (when a sysop's terminal shows it), and
// the end of the program.
[[noreturn]] void RejectConfig(const Text& firstLine, const char* secondLine) {
  ConSetForeground(12);
  ConWrite("\a");
  ConWriteLn(ShortText(firstLine));
  ConWriteLn(secondLine);
  if (ConHasTerminal()) ConDelay(2000);
  DoorLogEnding(DoorEnding::Fatal, firstLine);
  int exitCode = 1;
  switch (KitFlavour) {
    case Flavour::Dos:
      exitCode = 1;
      break;
    case Flavour::Os2:
      exitCode = -1;
      break;
  }
  Halt(exitCode);
}

}  // namespace

int16_t InactivityFromText(std::string_view text) {
  const auto minutes = static_cast<int16_t>(TextToInt(text));
  return minutes < 0 ? kDefaultInactivityMinutes : minutes;
}

ConfigReading ApplyConfigLines(const std::vector<Text>& lines) {
  switch (KitFlavour) {
    case Flavour::Dos:
      return ApplyConfigLinesDos(lines);
    case Flavour::Os2:
      return ApplyConfigLinesOs2(lines);
  }
  return {};
}

void ReadConfigFile() {
  const auto lines = ReadTextLines(ResolveDosPath(DoorState.ConfigFileName), kConfigLines);
  if (!lines) {
    ConSetForeground(12);
    DoorFatal(ShortText("HEY! Can't Load \"" + DoorState.ConfigFileName + "\", which is the Config File!"));
  }

  const ConfigReading reading = ApplyConfigLines(*lines);
  switch (reading.Verdict) {
    case ConfigVerdict::Accepted:
      break;
    case ConfigVerdict::BadDropFileKind:
      RejectConfig("The Drop file type you specified, \"" + reading.KindShown + "\", is not valid!",
                   "Valid types are: LOCAL, DOOR.SYS and DORINFO.DEF.");
    case ConfigVerdict::BadRate:
      RejectConfig("BPS Rate in config file, \"" + DoorState.ConfigFileName + "\", is not valid!",
                   "Valid rates are: 2400, 4800, 9600, 19200, 38400, 57600, and 115200.");
  }

  ParseCommandLine();
}

}  // namespace portico
