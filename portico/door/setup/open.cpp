// DoorOpen: a freshly started program becomes a door session. The exit handler
// comes first, so every later ending cleans up; LocalMode stays on until the
// drop file has been read, so an ending before that does no serial work; the
// line is opened only once the drop file has said there is a caller.
#include <fcntl.h>
#include <unistd.h>

#include <portico/door/input/input.h>
#include <portico/door/input/input_internal.h>
#include <portico/door/input/warnings_internal.h>
#include <portico/door/output/output.h>
#include <portico/door/output/output_internal.h>
#include <portico/door/output/text.h>
#include <portico/door/setup/log_internal.h>
#include <portico/door/setup/setup.h>
#include <portico/door/setup/setup_internal.h>
#include <portico/platform/clock/clock.h>
#include <portico/platform/console/console.h>
#include <portico/platform/console/console_internal.h>
#include <portico/platform/exit/exit.h>
#include <portico/platform/exit/exit_internal.h>
#include <portico/platform/files/inherited.h>
#include <portico/platform/serial/line_port.h>
#include <portico/platform/serial/serial.h>
#include <portico/platform/session/session_internal.h>
#include <portico/door/setup/state_internal.h>

namespace portico {

namespace {

void InstallExitHandler() {
  DoorState.PreviousExitHandler = CurrentExitHandler();
  SetExitHandler(DoorExitHandler);
  DoorLogOpen();
}

// The line could not be opened: the door's message, then the operating
// system's reason on a line of its own.
[[noreturn]] void LineFailure(const Text& message) {
  const std::string reason = ComLastError();
  DoorFatal(ShortText(reason.empty() ? message : message + "\r\n" + reason));
}

constexpr char kHandleUnusable[] = "HEY! The line handle from the BBS can't be used!\r\n";
constexpr char kNotHandedOver[] = "not handed over by the BBS (it was not open when the door started)";

// A descriptor number the BBS names is the caller's line only when the door
// inherited it: by now the door has descriptors of its own (the wake-up
// eventfd, the log, the terminal), and one of them may have that very number.
// A number that is not open at all is left to the serial layer, which names
// the system's reason.
bool NotHandedOver(int fd) { return fd >= 0 && fcntl(fd, F_GETFD) >= 0 && !DescriptorInherited(fd); }

// Opens the caller's line once the drop file has said there is a caller. A
// handle the BBS keeps open for the door (/H, DOOR32.SYS) is the line as it
// is, taken over here: one that is not open is a set-up fault of the BBS, and
// the sysop hears so now rather than from a caller who seems to hang up.
void OpenCallerLine(const Text& failure) {
  if (DoorState.LocalMode) return;
  // A DOOR32.SYS that says telnet makes its handle speak it whatever it is.
  ComSetTelnetHint(Door32Telnet());
  ComSetUtf8Hint(BbsDevUtf8());
  if (DoorState.ComHandle == 0) {
    const LinePortSetting setting = LinePortSettingFor(CurrentSessionFacts().ComPortNumber);
    if (setting.Is == LinePortSetting::Descriptor && NotHandedOver(setting.Fd)) {
      ConCallersLineIs(setting.Fd, setting.Fd);
      DoorFatal(ShortText(failure + "\r\n" + setting.Name + ": " + kNotHandedOver));
    }
    if (!ComInit()) LineFailure(failure);
    return;
  }
  const int handle = DoorState.ComHandle;
  if (NotHandedOver(handle)) {
    ConCallersLineIs(handle, handle);
    // The ending writes nothing to it: the descriptor is the door's own.
    DoorState.ComHandle = 0;
    DoorFatal(ShortText(Text(kHandleUnusable) + "handle " + IntToText(handle) + ": " + kNotHandedOver));
  }
  if (!ComOpenHandle()) DoorFatal(ShortText(Text(kHandleUnusable) + ComLastError()));
}

// A drop file that says there is no caller (DOOR.SYS COM0:, DOOR32.SYS comm
// type 0, DORINFO COM0 or 0 BAUD) makes a local session: no time limit worth
// the name, the status line on the terminal, and nobody but the sysop to type.
// That is only right with a sysop at the terminal. Under a BBS that starts the
// door on a caller's pseudo-terminal the terminal is the caller's, and a BBS
// that starts doors with no terminal has nobody there at all: either way the
// file is wrong for this door (WWIV and Synchronet write comm type 0 for any
// caller), and the sysop hears so at once.
void RefuseLocalWithoutSysop() {
  if (!DoorState.LocalMode || DoorState.DropFileKind == 1) return;
  const Text head = "HEY! " + DropFileShownName(DoorState.DropFileKind) + " says there is no caller (a local session)\r\n";
  if (ConTerminalIsStartersLine()) {
    // Not a cell of the local screen may reach the caller.
    ConDetachTerminal();
    ConCallersLineIs(STDIN_FILENO, STDOUT_FILENO);
    DoorFatal(ShortText(head + "but the terminal is the line the door was started on for a caller"));
  }
  if (const std::string missing = ConSysopTerminalMissing(); !missing.empty()) DoorFatal(ShortText(head + missing));
}

// The configuration file, or, for a door started without one, the command
// line and the drop file found in the drop-file folder.
void ReadSettings() {
  SetDropFileToRead({});
  if (NoConfigFile()) ReadSettingsWithoutConfig();
  else ReadConfigFile();
}

// MinutesLeft as a signed 16-bit number against MaxMinutes as an unsigned one;
// a negative count passes unchanged.
void CapMinutes() {
  if (static_cast<int32_t>(DoorState.MinutesLeft) > static_cast<int32_t>(DoorState.MaxMinutes))
    DoorState.MinutesLeft = static_cast<int16_t>(DoorState.MaxMinutes);
}

void DoorOpenDos() {
  DoorState.AnsiOn = false;
  DoorState.NodeNumber = 1;
  DoorState.MaxMinutes = 999;
  DoorState.ComPort = 0;
  DoorState.LocalMode = true;
  DoorState.CarrierLost = false;
  InstallExitHandler();
  DoorState.StatusRedraw = true;
  ReadSettings();

  // Rows 1-24 are the door's window; row 25 is left to the status line.
  ConSetForeground(7);
  ConSetBackground(0);
  ConClearScreen();
  ConSetWindow(1, 1, 80, 24);

  const ClockTime now = ClockTimeNow();
  DoorState.StartTime = {static_cast<uint32_t>(now.Hour), static_cast<uint32_t>(now.Minute),
                         static_cast<uint32_t>(now.Second), 0};
  DoorState.StartMonotonicMs = ClockMonotonicMs();

  ReadDropFile();
  RefuseLocalWithoutSysop();
  OpenCallerLine("You need a FOSSIL DRIVER to run this DOOR!");

  DoorState.CurrentForeground = 7;
  DoorState.CurrentBackground = 0;
  if (DoorState.GraphicsMode < 3) {
    DoorState.AnsiOn = false;
  } else {
    DoorState.AnsiOn = true;
    DoorSetForeground(DoorState.StatusForeground);
    DoorSetBackground(0);
  }

  DoorState.LineCount = 1;
  DoorState.TimeCheckOn = true;
  DoorState.MinimumMinutes = 1;
  DoorState.TimeOutMessage.clear();
  DoorState.UserFirstName = UpperCase(DoorState.UserFirstName);
  DoorState.UserLastName = LowerCase(DoorState.UserLastName);
  if (DoorState.NodeNumber == 0) DoorState.NodeNumber = 1;
  CapMinutes();
  DoorLogSessionStart();
  // The first pass draws the whole bar and already applies the time limit.
  if (DoorState.StatusLineOn) DoorStatusLine();
  MarkActivity();
}

void DoorOpenOs2() {
  DoorState.MinutesOverride = 0;
  DoorState.AnsiOn = false;
  DoorState.NodeNumber = 1;
  DoorState.MaxMinutes = 9999;
  DoorState.ComPort = 0;
  DoorState.LocalMode = true;
  InstallExitHandler();
  DoorState.StatusRedraw = true;
  ReadSettings();

  ConClearScreen();
  ConSetWindow(1, 1, 80, 24);
  ConSetForeground(7);
  ConSetBackground(0);

  ReadDropFile();
  RefuseLocalWithoutSysop();
  OpenCallerLine("Unable to initialise COM" + IntToText(DoorState.ComPort) +
                 " - It is either being used by another\r\nApplication, is not proplerly set-up, or does not exist.");

  DoorState.CurrentForeground = 7;
  DoorState.CurrentBackground = 0;
  DoorSetForeground(7);
  DoorSetBackground(0);
  DoorState.LineCount = 1;
  DoorState.TimeOutMessage.clear();
  if (DoorState.NodeNumber == 0) DoorState.NodeNumber = 1;
  CapMinutes();
  if (DoorState.MinutesOverride > 0) DoorState.MinutesLeft = DoorState.MinutesOverride;
  DoorLogSessionStart();

  const ClockTime now = ClockTimeNow();
  DoorState.StartTime = {static_cast<uint32_t>(now.Hour), static_cast<uint32_t>(now.Minute),
                         static_cast<uint32_t>(now.Second), static_cast<uint32_t>(now.Hundredths)};
  DoorState.StartMonotonicMs = ClockMonotonicMs();

  if (DoorMinutesLeft() < 1) {
    DoorNewLine();
    DoorPipeWriteLn("|07You do not have enough time left to enter this door.");
    DoorLogEnding(DoorEnding::TimeLimit);
    Halt(0);
  }
  // The warnings take the minutes the session starts with here, before the
  // status thread or a sysop's key can move them.
  SyncDoorWarnings();
  StartStatusThread();
  MarkActivity();
  if (DoorState.LocalMode) DoorState.InactivityMinutes = 0;
}

}  // namespace

void DoorOpen() {
  switch (KitFlavour) {
    case Flavour::Dos:
      DoorOpenDos();
      break;
    case Flavour::Os2:
      DoorOpenOs2();
      break;
  }
  // From here on the local screen is the door's; messages no longer need
  // repeating on standard error.
  ConSetEchoToStderr(false);
}

}  // namespace portico
