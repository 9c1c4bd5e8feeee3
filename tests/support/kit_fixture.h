// A fresh kit for each unit test: program-load state, a headless console, no
// line, the real clock (or a fake one on request), and optionally a caller on
// a socket pair whose bytes the test reads back.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include <portico/kit.h>
#include <portico/platform/session/session_internal.h>
#include <portico/platform/console/console_internal.h>
#include <portico/platform/exit/exit_internal.h>
#include <portico/door/output/output_internal.h>
#include <portico/door/input/input_internal.h>
#include <portico/door/setup/setup_internal.h>
#include <portico/door/setup/state_internal.h>
#include <portico/door/output/ansi.h>
#include <portico/platform/serial/serial.h>

using namespace portico;

class KitTest {
 public:
  // Resets everything for a session of the given flavour.
  static void Fresh(Flavour flavour);
  // As DoorOpen leaves a session without a caller: LocalMode on, the local
  // screen on, the activity clock started.
  static void LocalSession();
  // Connects a caller on a socket pair: LocalMode off, ComHandle set.
  static void ConnectCaller();
  // Everything the caller has received so far (pushes the queue first).
  static std::string CallerReceived();
  // Sends bytes from the caller to the door.
  static void CallerSends(std::string_view bytes);
  // The caller's end of the socket pair (-1 when none).
  static int CallerFd();
  // The caller hangs up.
  static void CallerHangsUp();
  // Screen row y (1-25) as code page 437 text, trailing blanks removed.
  static std::string ScreenRow(int y);
  static void TearDown();
  // A headless console that echoes its text to standard error, as a door
  // started without a terminal does. Call it inside a death test's statement:
  // there standard error is the pipe the test reads.
  static void EchoToStderr();
};

// Base for gtest fixtures parameterised by flavour.
class FlavourTest : public ::testing::TestWithParam<Flavour> {
 protected:
  void SetUp() override { KitTest::Fresh(GetParam()); }
  void TearDown() override { KitTest::TearDown(); }
};

// Base for fixtures with a caller connected on a socket pair: a session of
// an hour with ANSI, a 5-minute inactivity limit and no status line.
class CallerSessionTest : public FlavourTest {
 protected:
  void SetUp() override;
};

std::string FlavourName(const ::testing::TestParamInfo<Flavour>& info);
