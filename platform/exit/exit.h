// Program endings. Every ending is a halt with an exit code: the halt stores
// the code, runs the exit-handler chain (one current handler at a time), then
// ends the process. A halt may come from any thread; only the first one runs
// the chain, later ones wait for the process to end.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "door/setup/state.h"

Routine CurrentExitHandler();
void SetExitHandler(Routine handler);
[[noreturn]] void Halt(int exitCode);
bool HaltInProgress();
// The ending under way, as seen from the thread that runs the exit chain: its
// exit code, the signal that caused it (0 for none) and, for an exception
// nobody caught, what it said (empty otherwise).
int HaltExitCode();
int HaltSignal();
std::string HaltRunTimeError();

// A routine run when the caller's line hangs up by signal (SIGHUP), after the
// line has noted it: countdown2's status thread is woken this way so the
// hang-up ending comes at once. None by default.
void SetHangupSignalHook(Routine hook);

// The kit's exit handler and fatal ending.
void DoorExitHandler();
[[noreturn]] void DoorFatal(std::string_view message);

// Process set-up done by each program's entry before anything else: keeps the
// parameters, installs the handlers for unexpected run-time errors and crash
// signals, and blocks every other signal the door answers (those that would end
// it, the hang-up, job control, a new terminal size) in every thread: one
// signal thread takes them all.
void ProcessStart(int argc, char** argv);
int ParamCount();
std::string ParamStr(int i);  // 1-based; empty when there is no such parameter
void SetParamsForTest(const std::vector<std::string>& params);
