#include <portico/door/setup/state.h>
#include <portico/door/setup/state_internal.h>
#include <portico/platform/session/session_internal.h>

namespace portico {

DoorStateRecord DoorState;

Text ShortText(std::string_view s) { return Text(s.substr(0, 255)); }

void ResetDoorState() { DoorState = DoorStateRecord{}; }

namespace {

// The layer under the kit asks for the line's facts when it opens or first
// uses the line: countdown names its port 0-based and sets the rate itself,
// countdown2 names it 1-based and keeps the rate the BBS set.
SessionFacts DoorSessionFacts() {
  SessionFacts facts;
  switch (KitFlavour) {
    case Flavour::Dos:
      facts.ComPortNumber = DoorState.ComPort + 1;
      facts.SetLineRate = true;
      break;
    case Flavour::Os2:
      facts.ComPortNumber = DoorState.ComPort;
      facts.SetLineRate = false;
      break;
  }
  facts.BaudRate = static_cast<uint16_t>(DoorState.BaudRate);
  facts.ComHandle = DoorState.ComHandle;
  facts.LocalMode = DoorState.LocalMode;
  return facts;
}

[[maybe_unused]] const bool g_factsNamed = (SetSessionFactsSource(DoorSessionFacts), true);

}  // namespace

}  // namespace portico
