// The door's side of a caller's line, run in a child process of the test as a
// BBS runs a door: the child's standard input and output are the line (a
// socket pair, a pipe pair or a pseudo-terminal) and the test is the caller.
// The child runs a function of the test against the kit and exits with its
// result, so a death by SIGPIPE or a hang shows as the exit status.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "support/child.h"

struct DoorSideOptions {
  CallerLine Line = CallerLine::SocketPair;  // SocketPair, PipePair or Pty
  bool ControllingTerminal = false;          // Pty: the line is the child's controlling terminal
  int ExtraFd = -1;                          // also hand the child this descriptor, at the same number
};

struct DoorSide {
  pid_t Pid = -1;
  int CallerIn = -1;   // the caller reads what the door sent
  int CallerOut = -1;  // the caller writes to the door
};

// Starts the child; body's result is its exit code. The child has a fresh kit
// state (door state and line), the default SIGPIPE disposition, and an alarm
// that ends it if it hangs.
DoorSide StartDoorSide(const DoorSideOptions& options, const std::function<int()>& body);
// The child's exit code, 128+signal when a signal ended it, -1 when it did not
// end within timeoutMs (it is then killed).
int FinishDoorSide(DoorSide& side, int timeoutMs = 20000);
// What the door sent: reads until want bytes arrived, the door's side closed,
// or timeoutMs passed without a byte.
std::string CallerReads(DoorSide& side, size_t want, int timeoutMs = 5000);
void CallerWrites(DoorSide& side, std::string_view bytes);
// The caller hangs up: both of its ends close.
void CallerHangsUp(DoorSide& side);

// In a door side's body: says on stderr what failed and makes the child's
// exit code the line number (never 0).
#define DOOR_CHECK(cond)                                                        \
  do {                                                                          \
    if (!(cond)) {                                                              \
      std::fprintf(stderr, "door side, line %d: %s failed\n", __LINE__, #cond); \
      return __LINE__ % 120 + 1;                                                \
    }                                                                           \
  } while (0)

// Milliseconds on the monotonic clock, for measuring in tests.
int64_t TestNowMs();
