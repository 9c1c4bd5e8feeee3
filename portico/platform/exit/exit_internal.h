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

/// An allocation failed and the door goes on ending without it: the process
/// then ends with the exit code of an unexpected error (128 + SIGABRT) and a
/// line on standard error saying it ran out of memory, whatever the ending
/// was. Allocates nothing.
void NoteOutOfMemory();
bool OutOfMemoryNoted();

/// A routine run when the caller's line hangs up by signal (SIGHUP), after the
/// line has noted it: countdown2's status thread is woken this way so the
/// hang-up ending comes at once. None by default.
void SetHangupSignalHook(ExitRoutine hook);

/// Wakes the signal thread to look at the line's sender again (ComSenderWait);
/// nothing when ProcessStart() has not started it. Async-signal-safe.
void SignalThreadWake();

/// Replaces the parameters ProcessStart() kept. For tests.
void SetParamsForTest(const std::vector<std::string>& params);

/// Holds off every ending asked for from another thread (and every ending
/// signal) until as many ReleaseEndings() have run on this thread; nestable.
void HoldEndings();
/// Lets go of one HoldEndings() of this thread. When the last hold of the
/// process goes, an ending held meanwhile runs now, on this thread; otherwise
/// the hook SetEndingsReleasedHook() named runs.
void ReleaseEndings();
/// True while any thread holds endings off.
bool EndingsHeld();
/// True while this thread holds endings off.
bool EndingsHeldByThisThread();
/// A routine run when the last hold lets go with no ending held: the kit
/// looks at once for an ending its checks skipped meanwhile.
void SetEndingsReleasedHook(ExitRoutine hook);
/// Lets go of one HoldEndings() of this thread like ReleaseEndings(), but an
/// ending held meanwhile is forgotten and the released hook does not run: the
/// door's ending is already decided, and that one goes on.
void ReleaseEndingsForgettingHeld();
/// From now on no hold keeps an ending back: an ending whose wait for the
/// door has run out of time goes on whatever the door holds.
void BreakEndingHolds();

/// A routine run on the signal thread before a signal ends the door (not
/// when the ending is held): the kit lets the door keep its work first, and
/// the routine returns once it has or its time is up. None by default.
void SetSignalEndingHook(ExitRoutine hook);

}  // namespace portico
