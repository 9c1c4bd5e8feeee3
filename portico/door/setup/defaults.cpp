// The kit's start-up values, given once before the application's first
// statement. DoorOpen later overwrites some of them.
#include <portico/door/input/input.h>
#include <portico/door/input/input_internal.h>
#include <portico/door/output/ansi.h>
#include <portico/door/setup/setup.h>
#include <portico/door/setup/setup_internal.h>
#include <portico/platform/console/console.h>
#include <portico/platform/console/console_internal.h>

namespace portico {

namespace {

void DoorInitDefaultsDos() {
  DoorState.ComPort = 1;
  DetectMultitasker();
  LocalAnsiReset();
  ConSetForeground(15);
  ConSetBackground(0);
  DoorState.StatusLineOn = true;
  DoorState.StatusForeground = 14;
  DoorState.StatusBackground = 5;
  DoorState.PendingKeyValid = false;
  DoorState.InactivityMinutes = 5;
  DoorState.ConfigFileName = "door.cfg";
  MarkActivity();
  DoorState.ChatHook = nullptr;
}

void DoorInitDefaultsOs2() {
  // The keyboard needs no switch to binary mode here: the console reads the
  // sysop's terminal raw and treats Ctrl-C as countdown2's keyboard does.
  DoorState.MinutesLeft = 10;
  DoorState.InactivityMinutes = 5;
  DoorState.ComPort = 0;
  DoorState.ComHandle = 0;
  LocalAnsiReset();  // also sets the console colours to 15 on 0
  DoorState.StatusLineOn = true;
  DoorState.StatusForeground = 14;
  DoorState.StatusBackground = 5;
  DoorState.DeviceStatusHook = nullptr;
  MarkActivity();
  DoorState.LocalScreenOn = true;
  DoorState.PendingKeyValid = false;
  DoorState.SwitchA.clear();
  DoorState.SwitchP.clear();
  DoorState.SwitchS.clear();
  DoorState.ExitInProgress = false;
  DoorState.CarrierLost = false;
  DoorState.UseAlias = false;
  DoorState.SwitchK = false;
  DoorState.ExtendedKeysOn = false;
  DoorState.SwitchC.clear();
  DoorState.SwitchO = true;
}

}  // namespace

void DoorInitDefaults() {
  switch (KitFlavour) {
    case Flavour::Dos:
      DoorInitDefaultsDos();
      break;
    case Flavour::Os2:
      DoorInitDefaultsOs2();
      break;
  }
}

}  // namespace portico
