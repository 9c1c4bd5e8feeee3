// The command-line switches. Parameters that are not switches are left to the
// application; a switch given twice takes effect twice, so the last one wins.
#include <portico/door/output/text.h>
#include <portico/door/setup/setup.h>
#include <portico/door/setup/setup_internal.h>
#include <portico/platform/exit/exit.h>
#include <portico/platform/exit/exit_internal.h>
#include <portico/door/setup/state_internal.h>

namespace portico {

namespace {

bool g_nodeSwitchGiven = false;

// A path is kept whole, however long: a file name cut short names another file.
void SwitchDropPath(const Text& value) {
  DoorState.DropFilePath = !value.empty() && value.back() == '\\' ? value : value + "\\";
}
void SwitchLocal(const Text&) { DoorState.DropFileKind = 1; }
void SwitchNode(const Text& value) {
  DoorState.NodeNumber = static_cast<uint8_t>(ReadNumber(value).Value);
  g_nodeSwitchGiven = true;
}
void SwitchHandle(const Text& value) { DoorState.ComHandle = TextToInt(value); }
// /T: any number of minutes up to the most the minutes field holds; a
// larger one is that most, not a number wrapped round to a negative one.
void SwitchMinutes(const Text& value) { DoorState.MinutesOverride = MinutesFromText(value); }
// /I: read as line 4 of the configuration file is.
void SwitchInactivity(const Text& value) { DoorState.InactivityMinutes = InactivityFromText(value); }
void SwitchAlias(const Text&) { DoorState.UseAlias = true; }
// A text switch keeps what a 255-character parameter leaves after "/X".
Text SwitchText(const Text& value) { return value.substr(0, 253); }
void SwitchA(const Text& value) { DoorState.SwitchA = SwitchText(value); }
void SwitchC(const Text& value) { DoorState.SwitchC = SwitchText(value); }
void SwitchP(const Text& value) { DoorState.SwitchP = SwitchText(value); }
void SwitchS(const Text& value) { DoorState.SwitchS = SwitchText(value); }
void SwitchK(const Text&) { DoorState.SwitchK = true; }
void SwitchO(const Text&) { DoorState.SwitchO = false; }

struct SwitchAction {
  char Letter;  // upper case
  void (*Apply)(const Text& value);
};

// countdown also accepts /B, which has no lasting effect: the drop-file step
// sets BaudRate afresh.
constexpr SwitchAction kDosSwitches[] = {
    {'D', SwitchDropPath},
    {'L', SwitchLocal},
    {'N', SwitchNode},
};

constexpr SwitchAction kOs2Switches[] = {
    {'D', SwitchDropPath}, {'L', SwitchLocal},      {'N', SwitchNode},  {'H', SwitchHandle},
    {'T', SwitchMinutes},  {'I', SwitchInactivity}, {'U', SwitchAlias}, {'A', SwitchA},
    {'C', SwitchC},        {'P', SwitchP},          {'S', SwitchS},     {'K', SwitchK},
    {'O', SwitchO},
};

template <size_t N>
void ApplySwitch(const SwitchAction (&table)[N], char letter, const Text& value) {
  for (const auto& s : table) {
    if (s.Letter == letter) {
      s.Apply(value);
      return;
    }
  }
}

// countdown: the whole parameter is upper-cased, so values (the drop-file
// path among them) are upper case; only "/" starts a switch.
void ParseCommandLineDos() {
  DoorState.DropFilePath.clear();
  for (int i = 1; i <= ParamCount(); ++i) {
    const Text s = UpperCase(ParamStr(i));
    if (s.size() < 2 || s[0] != '/') continue;
    ApplySwitch(kDosSwitches, s[1], s.substr(2));
  }
}

// countdown2: "/" or "-" starts a switch; only the letter is compared in upper
// case, the value keeps its case.
void ParseCommandLineOs2() {
  DoorState.DropFilePath.clear();
  for (int i = 1; i <= ParamCount(); ++i) {
    const Text s = ParamStr(i);
    if (s.size() < 2 || (s[0] != '/' && s[0] != '-')) continue;
    ApplySwitch(kOs2Switches, UpperCase(s.substr(1, 1))[0], s.substr(2));
  }
}

}  // namespace

void ParseCommandLine() {
  g_nodeSwitchGiven = false;
  switch (KitFlavour) {
    case Flavour::Dos:
      ParseCommandLineDos();
      break;
    case Flavour::Os2:
      ParseCommandLineOs2();
      break;
  }
}

bool NodeSwitchGiven() { return g_nodeSwitchGiven; }

}  // namespace portico
