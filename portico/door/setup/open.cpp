// DoorOpen: a freshly started program becomes a door session. The exit handler
// comes first, so every later ending cleans up; LocalMode stays on until the
// drop file has been read, so an ending before that does no serial work; the
// line is opened only once the drop file has said there is a caller.
#include <portico/door/input/input.h>
#include <portico/door/input/input_internal.h>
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
#include <portico/platform/serial/serial.h>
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

// Opens the caller's line once the drop file has said there is a caller. A
// handle the BBS keeps open for the door (/H, DOOR32.SYS) is the line as it
// is, taken over here: one that is not open is a set-up fault of the BBS, and
// the sysop hears so now rather than from a caller who seems to hang up.
void OpenCallerLine(const Text& failure) {
  if (DoorState.LocalMode) return;
  // A DOOR32.SYS that says telnet makes its handle speak it whatever it is.
  ComSetTelnetHint(Door32Telnet());
  if (DoorState.ComHandle == 0) {
    if (!ComInit()) LineFailure(failure);
    return;
  }
  if (!ComOpenHandle())
    DoorFatal(ShortText("HEY! The line handle from the BBS can't be used!\r\n" + ComLastError()));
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
