// The kit's own ending: DoorExitHandler puts the line and the local screen
// back; DoorFatal is the one way out for errors the door cannot go on from.
#include <new>
#include <string>

#include <portico/door/input/input_internal.h>
#include <portico/door/setup/log_internal.h>
#include <portico/door/setup/setup.h>
#include <portico/door/setup/setup_internal.h>
#include <portico/door/setup/state.h>
#include <portico/door/setup/state_internal.h>
#include <portico/platform/console/console.h>
#include <portico/platform/console/console_internal.h>
#include <portico/platform/exit/exit.h>
#include <portico/platform/exit/exit_internal.h>
#include <portico/platform/serial/serial.h>

namespace portico {

namespace {
constexpr char kResetAttributes[] = "\x1b[0m";

void DoorExitHandlerDos() {
  if (!DoorState.LocalMode) {
    if (ComCarrier()) {
      ComWrite(kResetAttributes);
      ComFlushOutput();
    } else {
      ComPurgeOutput();
    }
    ComClose();
  }
  ConResetCursor();
  ConSetForeground(7);
  ConSetBackground(0);
  SetExitHandler(DoorState.PreviousExitHandler);
}

void DoorExitHandlerOs2() {
  DoorState.ExitInProgress = true;
  AwaitStatusThreadStop();
  if (!DoorState.LocalMode) {
    if (DoorState.AnsiOn && ComCarrier()) ComWrite(kResetAttributes);
    ComClose();  // delivers what is queued, bounded, before releasing the line
  }
  SetExitHandler(DoorState.PreviousExitHandler);
}
}  // namespace

void DoorExitHandler() {
  DoorLogSessionEnd();
  try {
    switch (KitFlavour) {
      case Flavour::Dos:
        DoorExitHandlerDos();
        break;
      case Flavour::Os2:
        DoorExitHandlerOs2();
        break;
    }
  } catch (const std::bad_alloc&) {
    // The ending ran out of memory part-way: the line is still released and
    // the chain still goes on to the handler before ours.
    NoteOutOfMemory();
    SetExitHandler(DoorState.PreviousExitHandler);
    if (!DoorState.LocalMode) {
      try {
        ComClose();
      } catch (const std::bad_alloc&) {
      }
    }
  }
}

void DoorFatal(std::string_view message) {
  const std::string text(message.substr(0, 255));
  DoorLogEnding(DoorEnding::Fatal, text);
  ConSetForeground(12);
  ConWriteLn();
  ConWriteLn(text);
  // The tones and the pause are for a sysop reading the local screen. With no
  // sysop's terminal the message has gone to standard error (the BBS's log)
  // and waiting would only keep the BBS from learning why at once.
  const bool sysopReads = ConHasTerminal();
  switch (KitFlavour) {
    case Flavour::Dos:
      if (sysopReads) {
        for (int i = 0; i < 2; ++i) {
          ConSound(800);
          ConDelay(100);
          ConSound(1000);
          ConDelay(100);
        }
        ConNoSound();
        ConDelay(1000);
      }
      Halt(1);
    case Flavour::Os2:
      if (sysopReads) ConDelay(1000);
      Halt(-1);
  }
  Halt(1);
}

}  // namespace portico
