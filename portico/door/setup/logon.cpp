// The local log-on: no BBS and no caller; the person at the keyboard gives a
// name, with the sysop's name from the configuration file as the default.
#include <portico/door/output/output.h>
#include <portico/door/output/output_internal.h>
#include <portico/door/output/text.h>
#include <portico/door/setup/setup.h>
#include <portico/door/setup/setup_internal.h>
#include <portico/platform/console/console.h>
#include <portico/platform/console/console_internal.h>
#include <portico/platform/exit/exit.h>
#include <portico/platform/exit/exit_internal.h>
#include <portico/door/setup/state_internal.h>

namespace portico {

namespace {

// countdown: a positive first parameter is the node; the typed name also
// stands in the sysop name fields for the rest of the run.
void LocalLogonDos() {
  const auto n = static_cast<int16_t>(TextToInt(ParamStr(1)));
  if (n > 0) DoorState.NodeNumber = static_cast<uint8_t>(n);
  DoorState.LocalMode = true;
  DoorState.GraphicsMode = 3;
  DoorState.AnsiOn = true;
  DoorState.MinutesLeft = 120;
  DoorState.SecurityLevel = 255;

  ConWriteLn();
  DoorPipeWriteLn("|09Running door locally|11....");
  DoorPipeWrite(ShortText("|11Enter your name |03[|05hit enter for " + DoorState.SysopFirstName));
  if (!DoorState.SysopLastName.empty()) DoorPipeWriteLn(ShortText(" " + DoorState.SysopLastName + "|03]"));
  else DoorPipeWriteLn("|03]");
  DoorPipeWrite("|15>|07 ");

  Text name = Trim(ConReadLine());
  if (!name.empty()) {
    DoorState.SysopFirstName = SplitFirst(' ', name);
    DoorState.SysopLastName = name;
  }
  DoorState.UserFirstName = UpperCase(DoorState.SysopFirstName);
  DoorState.UserLastName = UpperCase(DoorState.SysopLastName);
  DoorState.UserFullName = DoorState.SysopLastName.empty()
                               ? DoorState.SysopFirstName
                               : ShortText(DoorState.SysopFirstName + " " + DoorState.SysopLastName);
}

void LocalLogonOs2() {
  DoorState.LocalMode = true;
  DoorState.AnsiOn = true;
  DoorState.MinutesLeft = 500;
  DoorState.SecurityLevel = 255;

  ConWriteLn();
  DoorPipeWriteLn("|09Running door locally|11....");
  DoorPipeWriteLn(ShortText("|11Enter your name |03[|05hit enter for " + DoorState.SysopName + "|03]"));
  DoorPipeWrite("|15>|07 ");

  const Text name = Trim(ConReadLine());
  DoorState.UserFullName = name.empty() ? DoorState.SysopName : name;
  DoorClearScreen();
}

}  // namespace

void LocalLogon() {
  // With no one at a keyboard the prompt would wait for ever.
  if (const std::string missing = ConSysopTerminalMissing(); !missing.empty()) DoorFatal(missing);
  switch (KitFlavour) {
    case Flavour::Dos:
      LocalLogonDos();
      break;
    case Flavour::Os2:
      LocalLogonOs2();
      break;
  }
}

}  // namespace portico
