// What the kit and its tests ask of an ending under way, and the hooks the
// layer calls back; not part of what a door calls.
#pragma once

#include <string>
#include <vector>
#include <portico/platform/exit/exit.h>

namespace portico {

/// True once a halt has begun.
bool HaltInProgress();

int HaltExitCode();

int HaltSignal();

std::string HaltRunTimeError();

/// A routine run when the caller's line hangs up by signal (SIGHUP), after the
/// line has noted it: countdown2's status thread is woken this way so the
/// hang-up ending comes at once. None by default.
void SetHangupSignalHook(ExitRoutine hook);

/// Replaces the parameters ProcessStart() kept. For tests.
void SetParamsForTest(const std::vector<std::string>& params);

}  // namespace portico
