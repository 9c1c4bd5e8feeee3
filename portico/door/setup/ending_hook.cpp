// The door's ending hook: before the kit ends a call the door did not end
// itself, the door gets one bounded turn, on its own thread, to keep its work
// (a draft, a game half played).
//
// An ending decided on the door's thread runs the hook there, with a watcher
// thread that ends the door at the bound should the hook not return. One
// decided elsewhere (countdown2's status thread, the signal thread) asks the
// door's thread for it, wakes its wait, and waits itself, bounded; the door's
// thread runs the hook at its next pass and then waits for the end, which the
// deciding thread brings as it always has. A door busy in its own code past
// the bound does not hold the ending up: it goes on without the hook.
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include <portico/door/setup/ending_internal.h>
#include <portico/door/setup/log_internal.h>
#include <portico/door/setup/setup.h>
#include <portico/platform/exit/exit.h>
#include <portico/platform/exit/exit_internal.h>
#include <portico/platform/wait/wait.h>

namespace portico {

namespace {

// Where an ending's turn for the hook stands.
enum class Turn : uint8_t {
  None,     // no ending has asked
  Asked,    // another thread's ending waits for the door's thread to come
  Running,  // the hook runs
  Done,     // the hook returned
  GivenUp,  // the bound passed: the ending went on without it
};

std::mutex g_mutex;
std::condition_variable g_changed;
Routine g_hook = nullptr;      // under g_mutex
std::thread::id g_hookThread;  // under g_mutex: the thread that set the hook
Turn g_turn = Turn::None;      // under g_mutex
// Read on every pass of a wait without the mutex: an ending asks for the hook.
std::atomic<bool> g_asked{false};
// An ending has taken the hook's one turn.
std::atomic<bool> g_taken{false};
// The ending routine has been started by the door's thread or by the watcher.
std::atomic<bool> g_endingStarted{false};
thread_local bool t_inHook = false;

[[noreturn]] void WaitForTheEnd() {
  for (;;) pause();
}

void Note(const char* text) {
  try {
    DoorLogNote(text);
  } catch (...) {
    // No memory for the line: the ending matters more than the note.
  }
}

std::string LimitText() { return std::to_string(kEndingHookLimitMs / 1000) + "s"; }

// On the door's thread. The hook runs with the endings held, so a signal to
// end that comes meanwhile does not cut a save short; the ending that asked
// for the hook is the one that goes on afterwards.
void RunHookHere(Routine hook) {
  t_inHook = true;
  HoldEndings();
  try {
    if (hook) hook();
  } catch (const std::exception& e) {
    try {
      DoorLogNote(std::string("ending hook failed: ") + e.what());
    } catch (...) {
    }
  } catch (...) {
    Note("ending hook failed");
  }
  ReleaseEndingsForgettingHeld();
  {
    std::lock_guard lock(g_mutex);
    if (g_turn == Turn::Running) g_turn = Turn::Done;
  }
  g_changed.notify_all();
}

// The hook for this ending, or none: no hook set, the door already ending of
// its own accord, or an earlier ending has had the turn. here tells whether
// this thread is the door's.
Routine TakeTurn(bool& here) {
  std::lock_guard lock(g_mutex);
  if (g_hook == nullptr || HaltInProgress() || g_taken.exchange(true)) return nullptr;
  here = std::this_thread::get_id() == g_hookThread;
  return g_hook;
}

// Waits, bounded, for the hook to return. Past the bound the ending goes on
// without it: nothing the door holds keeps it back any more, and the log says
// why the door's work may be missing.
bool AwaitHook() {
  std::unique_lock lock(g_mutex);
  if (g_changed.wait_for(lock, std::chrono::milliseconds(kEndingHookLimitMs), [] { return g_turn == Turn::Done; }))
    return true;
  const bool ran = g_turn == Turn::Running;
  g_turn = Turn::GivenUp;
  g_asked = false;
  lock.unlock();
  BreakEndingHolds();
  try {
    DoorLogNote(ran ? "ending hook cut off: still running after " + LimitText()
                    : "ending hook not run: the door did not come to a wait within " + LimitText());
  } catch (...) {
  }
  return false;
}

// Another thread's ending: the door's thread is asked and woken, wherever it
// waits (a key wait's PlatformWait, or a wait for the ending itself).
void AskDoorThread() {
  {
    std::lock_guard lock(g_mutex);
    g_turn = Turn::Asked;
  }
  g_asked = true;
  g_changed.notify_all();
  PlatformWake();
}

[[noreturn]] void StartEnding(Routine ending) {
  if (!g_endingStarted.exchange(true)) ending();
  WaitForTheEnd();
}

// Before a signal ends the door, on the signal thread: the hook's turn, and
// back to the signal's own ending.
void HookBeforeSignalEnding() {
  bool here = false;
  const Routine hook = TakeTurn(here);
  if (hook == nullptr) return;
  if (here) {
    std::lock_guard lock(g_mutex);
    g_turn = Turn::GivenUp;
    return;  // never the door's own thread; a hook set there has no wait to run in
  }
  AskDoorThread();
  AwaitHook();
}

}  // namespace

void DoorSetEndingHook(Routine hook) {
  {
    std::lock_guard lock(g_mutex);
    g_hook = hook;
    g_hookThread = std::this_thread::get_id();
  }
  SetSignalEndingHook(HookBeforeSignalEnding);
}

void EndAfterHook(Routine ending) {
  // The hook itself ran into an ending (it waited for a key on a line that
  // is gone): the ending already under way ends the door, at the latest at
  // its bound.
  if (t_inHook) WaitForTheEnd();
  bool here = false;
  const Routine hook = TakeTurn(here);
  if (hook == nullptr) StartEnding(ending);
  if (!here) {
    AskDoorThread();
    AwaitHook();
    StartEnding(ending);
  }
  {
    std::lock_guard lock(g_mutex);
    g_turn = Turn::Running;
  }
  try {
    std::thread([ending] {
      if (!AwaitHook()) StartEnding(ending);
    }).detach();
  } catch (...) {
    // Without a watcher the hook would have no bound: the ending goes on.
    Note("ending hook not run: no thread to bound it");
    StartEnding(ending);
  }
  RunHookHere(hook);
  StartEnding(ending);
}

void ServeEndingHook() {
  if (!g_asked.load()) return;
  Routine hook = nullptr;
  {
    std::lock_guard lock(g_mutex);
    if (g_turn != Turn::Asked || std::this_thread::get_id() != g_hookThread) return;
    g_turn = Turn::Running;
    g_asked = false;
    hook = g_hook;
  }
  RunHookHere(hook);
  WaitForTheEnd();  // the thread that asked ends the door
}

void AwaitEndingHookRequest(int64_t ms) {
  {
    std::unique_lock lock(g_mutex);
    g_changed.wait_for(lock, std::chrono::milliseconds(ms), [] { return g_turn == Turn::Asked; });
  }
  ServeEndingHook();
}

bool EndingHookUnderWay() { return g_taken.load(); }

}  // namespace portico
