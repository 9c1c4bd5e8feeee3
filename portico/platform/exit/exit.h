/// @file
/// Program endings. Every ending is a halt with an exit code: the halt stores
/// the code, runs the exit-handler chain (one current handler at a time), then
/// ends the process. A halt may come from any thread; only the first one runs
/// the chain, later ones wait for the process to end.
///
/// A door started with DoorStart() has its process set up already. It may end
/// with Halt(), by returning from main() or with std::exit(): each runs the
/// kit's exit handler, which puts the caller's line and the sysop's terminal
/// back in order and writes the door log's end line.
#pragma once

#include <string>
#include <string_view>
#include <vector>
#include <portico/export.h>

namespace portico {
PORTICO_PUBLIC_BEGIN


/// A routine of the exit chain, or one the layer calls back.
using ExitRoutine = void (*)();

/// The exit handler Halt() runs now (none: nullptr).
ExitRoutine CurrentExitHandler();
/// Makes handler the one Halt() runs. A handler that chains keeps the one it
/// replaces and makes it current again when done; Halt() runs handlers until
/// none is left.
void SetExitHandler(ExitRoutine handler);
/// Ends the program with exitCode: runs the exit handlers, restores the
/// sysop's terminal, then ends the process. Never returns; safe from any
/// thread.
[[noreturn]] void Halt(int exitCode);

/// Process set-up done by each program's entry before anything else: keeps the
/// parameters, installs the handlers for unexpected run-time errors and crash
/// signals, and blocks every other signal the door answers (those that would end
/// it, the hang-up, job control, a new terminal size) in every thread: one
/// signal thread takes them all. Between signals that thread also sends the
/// caller what a door that is busy elsewhere left queued.
void ProcessStart(int argc, char** argv);
/// How many parameters the program was started with (the program's name not
/// counted).
int ParamCount();
/// Parameter i of the command line.
std::string ParamStr(int i);  // 1-based; empty when there is no such parameter
PORTICO_PUBLIC_END
}  // namespace portico
