/// @file
/// Which program this is, and the few facts of the session that the layer
/// under the kit acts on. The kit knows them; it names their source once, at
/// start-up, and the layer asks whenever it acts, so it never reaches up into
/// the kit.
#pragma once

#include <cstdint>

/// The two ways the kit behaves. The two programs share one codebase; each
/// program's entry fixes the flavour before anything else runs. Routines that
/// differ switch on it in one place.
enum class Flavour : uint8_t {
  Dos,  ///< countdown: single-threaded, the caller's line from a COM port
  Os2,  ///< countdown2: takes a line handle (/H), status line on its own thread
};
/// The flavour in force. Set it first thing in main(), before ProcessStart().
extern Flavour KitFlavour;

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
