// The door's ending hook as the kit's ending sites use it: inside the kit (and
// its tests), not part of what a door calls.
#pragma once

#include <cstdint>

#include <portico/door/setup/state.h>

namespace portico {

/// An ending the kit decided (the hang-up, the time limit, inactivity): the
/// door's ending hook runs first, on the door's thread, then ending (its
/// message, its log line and the halt). On the door's thread the hook runs
/// here; from another thread the door's thread is asked for it and woken, and
/// this thread waits for it. Either way the wait is bounded: past
/// kEndingHookLimitMs the ending goes on without the hook, and the log says
/// so. With no hook, or once the hook has had its turn, ending runs at once.
[[noreturn]] void EndAfterHook(Routine ending);

/// The door's thread, in every wait: when another thread's ending asks for the
/// hook, runs it and never returns (that thread ends the door). Nothing
/// otherwise; cheap enough for every pass of a wait.
void ServeEndingHook();

/// The door's thread with nothing left to do but wait for an ending another
/// thread takes: serves the hook when asked, otherwise sleeps at most ms.
void AwaitEndingHookRequest(int64_t ms);

/// True once an ending's turn for the hook has begun: the kit's checks start
/// no second ending meanwhile.
bool EndingHookUnderWay();

/// How long an ending waits for the door's hook.
constexpr int64_t kEndingHookLimitMs = 5000;

}  // namespace portico
