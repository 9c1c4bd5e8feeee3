// The few facts of the session the layer under the kit acts on: the kit
// names their source once, at start-up, and the layer asks whenever it acts,
// so it never reaches up into the kit.
#pragma once

#include <cstdint>
#include <portico/platform/session/session.h>

namespace portico {

/// What the layer needs to know of the session, as the kit has it now.
struct SessionFacts {
  int ComPortNumber = 0;     ///< the COM port the caller is on, 1 = COM1
  bool SetLineRate = false;  ///< a serial device is set to BaudRate
  uint16_t BaudRate = 0;     ///< the rate a serial device is set to
  int32_t ComHandle = 0;     ///< a descriptor the BBS handed over (0: none)
  bool LocalMode = false;    ///< no caller: the sysop's terminal is all there is
};

/// A routine that tells the facts as they are at the moment it is called.
using SessionFactsSource = SessionFacts (*)();

/// Names where the facts come from; until then every fact is its default.
void SetSessionFactsSource(SessionFactsSource source);

/// The facts as their source tells them now.
SessionFacts CurrentSessionFacts();

}  // namespace portico
