#include <portico/platform/exit/exit.h>
#include <portico/platform/exit/exit_internal.h>

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <thread>
#include <utility>

#include <portico/platform/console/console.h>
#include <portico/platform/console/console_internal.h>
#include <portico/platform/files/log_sink.h>
#include <portico/platform/serial/serial.h>
#include <portico/platform/wait/wait.h>
#include <portico/platform/session/session_internal.h>

namespace portico {

namespace {
std::atomic<ExitRoutine> g_currentHandler{nullptr};
std::atomic<bool> g_halting{false};
std::atomic<std::thread::id> g_haltingThread{};
std::vector<std::string> g_params;
std::atomic<ExitRoutine> g_hangupHook{nullptr};
std::atomic<int> g_haltExitCode{0};
// Per thread: only the halting thread's reasons describe the ending.
thread_local int t_haltSignal = 0;
// Plain characters, not a std::string: a thread's first use of a thread_local
// with a destructor takes memory (the C library aborts when it has none), and
// this one is first used while a door ends for want of it.
thread_local char t_runTimeError[256];

void SetRunTimeError(const char* what, const char* detail = nullptr) {
  std::snprintf(t_runTimeError, sizeof t_runTimeError, detail ? "%s: %s" : "%s", what, detail);
}

// Endings held off while a door finishes work it must not leave half done.
// The mutex is held for a few instructions only, never while anything can
// throw or wait, so no ending can find it held by a thread that failed.
std::mutex g_holdMutex;
std::atomic<int> g_holdDepth{0};  // open holds, all threads
thread_local int t_holdDepth = 0;  // this thread's share
struct HeldEnding {
  bool Pending = false;
  int ExitCode = 0;
  int Signal = 0;
};
HeldEnding g_held;
std::atomic<ExitRoutine> g_releasedHook{nullptr};
std::atomic<bool> g_holdsBroken{false};
std::atomic<ExitRoutine> g_signalEndingHook{nullptr};
std::atomic<bool> g_outOfMemory{false};
// The exit code of an ending that ran out of memory: an unexpected error's.
constexpr int kOutOfMemoryExitCode = 128 + SIGABRT;

// The sysop's line on standard error, built without allocating: there may be
// no memory left for anything else.
void SayOutOfMemory() {
  if (ConStderrIsCallersLine()) return;
  static constexpr char kText[] = ": out of memory; the door ends\n";
  const char* name = program_invocation_short_name;
  iovec parts[] = {{const_cast<char*>(name), std::strlen(name)}, {const_cast<char*>(kText), sizeof kText - 1}};
  (void)!writev(STDERR_FILENO, parts, 2);
}

// True when the ending was held for later: a thread other than the holder's
// asked for it while a hold is open. The first such ending is the one taken.
bool HoldHalt(int exitCode, int sig) {
  std::lock_guard lock(g_holdMutex);
  if (g_holdDepth.load() == 0 || t_holdDepth > 0 || g_halting.load() || g_holdsBroken.load()) return false;
  if (!g_held.Pending) g_held = {true, exitCode, sig};
  return true;
}

// A halt runs the handlers until none is left. Each handler is taken out of
// the chain before it runs, so a handler that installs its predecessor hands
// over to it, and none runs twice. A handler that fails (an allocation in the
// ending itself) stops only its own part: the ending goes on.
void RunExitChain() {
  for (;;) {
    ExitRoutine handler = g_currentHandler.exchange(nullptr);
    if (!handler) return;
    try {
      handler();
    } catch (const std::bad_alloc&) {
      g_outOfMemory = true;
    } catch (...) {
    }
  }
}

// Claims the ending for this thread. False when another thread already ends
// the process.
bool ClaimHalt() {
  bool expected = false;
  if (g_halting.compare_exchange_strong(expected, true)) {
    g_haltingThread = std::this_thread::get_id();
    return true;
  }
  return false;
}

// The sysop's terminal given back. An allocation that fails on the way (the
// last screen's text) is the ending's own, and told as such.
void ShutDownConsole() {
  try {
    ConShutdown();
  } catch (const std::bad_alloc&) {
    g_outOfMemory = true;
  } catch (...) {
  }
}

[[noreturn]] void WaitForProcessEnd() {
  for (;;) pause();
}

[[noreturn]] void EndProcess(int exitCode) {
  ShutDownConsole();
  std::fflush(stdout);
  std::fflush(stderr);
  if (g_outOfMemory) {
    SayOutOfMemory();
    exitCode = kOutOfMemoryExitCode;
  }
  _exit(exitCode & 0xFF);
}

// An exception nobody caught, or a failed allocation: clean up through the
// chain, then let the run time report it in its own words (and abort).
void OnTerminate();

// Before any of the program's own objects are made: an allocation that fails
// while they are is told as what it is, too.
__attribute__((constructor(101))) void InstallTerminateHandlerEarly() { std::set_terminate(OnTerminate); }

void OnTerminate() {
  if (std::exception_ptr e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::bad_alloc&) {
      g_outOfMemory = true;
    } catch (...) {
    }
  } else if (void* probe = std::malloc(64)) {
    std::free(probe);
  } else {
    // No exception to tell why, and no memory: an exception that could not
    // even be made (the run time's reserve for them gone too) ends here.
    g_outOfMemory = true;
  }
  if (ClaimHalt()) {
    g_haltExitCode = 128 + SIGABRT;
    SetRunTimeError(g_outOfMemory ? "out of memory" : "unexpected error");
    if (std::exception_ptr e = std::current_exception(); e && !g_outOfMemory) {
      try {
        std::rethrow_exception(e);
      } catch (const std::exception& error) {
        SetRunTimeError("unexpected error", error.what());
      } catch (...) {
      }
    }
    RunExitChain();
    ShutDownConsole();
  }
  if (g_outOfMemory) SayOutOfMemory();
  signal(SIGABRT, SIG_DFL);
  __gnu_cxx::__verbose_terminate_handler();
  std::abort();
}

// A crash: no clean-up is safe any more, but the sysop's terminal must not be
// left in raw mode. Then the signal's default action.
void OnCrashSignal(int sig) {
  ConEmergencyRestore();
  LogSinkWriteCrashLine(sig);
  const char* abbrev = sigabbrev_np(sig);
  const char* said[] = {program_invocation_short_name, ": signal SIG", abbrev != nullptr ? abbrev : "?",
                        "; the door ends\n"};
  ConEmergencySay(said, 4);
  signal(sig, SIG_DFL);
  raise(sig);
}

// Signals whose default action would end the process where it stands: each
// is a clean ending through the chain instead, with exit code 128 + signal.
// SIGSYS, SIGTRAP, SIGXCPU and SIGXFSZ are here too: sent from outside they
// are a request to end. A real fault (seccomp, a breakpoint) is forced on the
// faulting thread by the kernel whatever the mask, and keeps its default.
constexpr int kEndingSignals[] = {
    SIGTERM,  // the BBS shuts the node down
    SIGINT,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,   SIGXCPU,
    SIGXFSZ, SIGPWR,  SIGSYS,  SIGTRAP, SIGIO,   SIGSTKFLT,
};

// Job control and the terminal's size: the console gives the sysop's terminal
// back while the door is stopped, takes it again when it goes on, and redraws
// the local screen whole on a new size; a caller's line that is a terminal
// has its size read again.
constexpr int kTerminalSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT, SIGWINCH};

sigset_t HandledSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kEndingSignals) sigaddset(&set, sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&set, sig);
  for (int sig : kTerminalSignals) sigaddset(&set, sig);
  sigaddset(&set, SIGHUP);
  return set;
}

// The signal thread never stops for a held ending: it notes it and goes on
// taking signals (job control, a new size) until the hold lets go.
void HaltOnSignal(int sig, int exitCode) {
  if (HoldHalt(exitCode, sig)) return;
  if (ExitRoutine hook = g_signalEndingHook.load()) {
    hook();
    // The door may have opened a hold of its own meanwhile: the ending then
    // waits for it, as any other would.
    if (HoldHalt(exitCode, sig)) return;
  }
  t_haltSignal = sig;
  Halt(exitCode);
}

// The program returned from main() or called exit(): the same clean ending as
// Halt() with that code, but the process then goes on ending the C++ way (the
// door's own exit handlers and destructors run, its files are flushed).
void OnProgramExit(int status, void*) {
  if (!ClaimHalt()) {
    if (g_haltingThread.load() == std::this_thread::get_id()) return;
    WaitForProcessEnd();  // another thread's ending already runs the chain
  }
  g_haltExitCode = status;
  RunExitChain();
  ShutDownConsole();
  if (g_outOfMemory) {
    // The ending itself ran out of memory: not the ending main() asked for.
    std::fflush(stdout);
    std::fflush(stderr);
    SayOutOfMemory();
    _exit(kOutOfMemoryExitCode);
  }
}

void OnHangupSignal() {
  ComNoteHangupSignal();
  PlatformWake();
  if (ExitRoutine hook = g_hangupHook.load()) hook();
  if (CurrentSessionFacts().LocalMode) {
    // No caller: the hang-up can only be the sysop's own terminal going.
    ConDetachTerminal();
    HaltOnSignal(SIGHUP, 0);
  }
}

// A stop from job control: the terminal goes back to the sysop's own modes
// first, then the process stops for real. SIGCONT brings it back.
void OnStopSignal() {
  ConSuspendTerminal();
  kill(getpid(), SIGSTOP);
}

// What the signal thread is woken by besides signals: the line's sender was
// armed. Made by ProcessStart before the thread.
int g_signalThreadWakeFd = -1;

void OnSignal(int sig) {
  switch (sig) {
    case SIGHUP:  // the caller's line hung up: a lost carrier
      OnHangupSignal();
      break;
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
      OnStopSignal();
      break;
    case SIGCONT:
      ConResumeTerminal();
      PlatformWake();
      break;
    case SIGWINCH:
      // The sysop's terminal, or the caller's when the line is a terminal.
      ConTerminalResized();
      ComNoteWindowChange();
      break;
    default:
      // Everything else in the set ends the door.
      HaltOnSignal(sig, 128 + sig);
  }
}

// Signals that end or affect the door arrive here, on a thread of their own,
// so the ending runs through the chain like any other; what the signal asks
// of the sysop's terminal is done under the console's own lock. Between
// signals the same thread sends what a busy door left in the line's queue
// (ComSenderWait): output leaves at once without a thread of its own.
void SignalThread(int signalFd) {
  for (;;) {
    const ComSenderNeeds sender = ComSenderWait();
    pollfd fds[3] = {{signalFd, POLLIN, 0}, {g_signalThreadWakeFd, POLLIN, 0}, {sender.RoomFd, POLLOUT, 0}};
    if (poll(fds, sender.RoomFd >= 0 ? 3 : 2, sender.TimeoutMs) < 0) continue;
    if (fds[1].revents & POLLIN) {
      uint64_t count = 0;
      while (read(g_signalThreadWakeFd, &count, sizeof count) > 0) {
      }
    }
    ComSenderRun();
    signalfd_siginfo info{};
    if ((fds[0].revents & POLLIN) && read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
      OnSignal(static_cast<int>(info.ssi_signo));
  }
}

// Without a signal descriptor (the process's descriptors used up): signals
// only, and the line's queue waits for the door's next wait.
void SignalOnlyThread() {
  const sigset_t set = HandledSignals();
  for (;;) {
    int sig = 0;
    if (sigwait(&set, &sig) == 0) OnSignal(sig);
  }
}
}  // namespace

void SignalThreadWake() {
  // A counter that is full already wakes the thread: a failed write loses nothing.
  const uint64_t one = 1;
  if (g_signalThreadWakeFd >= 0 && write(g_signalThreadWakeFd, &one, sizeof one) < 0) return;
}

void SetHangupSignalHook(ExitRoutine hook) { g_hangupHook = hook; }

ExitRoutine CurrentExitHandler() { return g_currentHandler.load(); }
void SetExitHandler(ExitRoutine handler) { g_currentHandler = handler; }
bool HaltInProgress() { return g_halting.load(); }
int HaltExitCode() { return g_haltExitCode.load(); }
int HaltSignal() { return t_haltSignal; }
std::string HaltRunTimeError() { return t_runTimeError; }
void NoteOutOfMemory() { g_outOfMemory = true; }
bool OutOfMemoryNoted() { return g_outOfMemory.load(); }

void HoldEndings() {
  std::lock_guard lock(g_holdMutex);
  ++t_holdDepth;
  ++g_holdDepth;
}

void ReleaseEndings() {
  HeldEnding held;
  {
    std::lock_guard lock(g_holdMutex);
    if (t_holdDepth == 0) return;
    --t_holdDepth;
    if (--g_holdDepth > 0) return;
    held = std::exchange(g_held, HeldEnding{});
  }
  if (held.Pending) {
    t_haltSignal = held.Signal;
    Halt(held.ExitCode);
  }
  if (ExitRoutine hook = g_releasedHook.load()) hook();
}

void ReleaseEndingsForgettingHeld() {
  std::lock_guard lock(g_holdMutex);
  if (t_holdDepth == 0) return;
  --t_holdDepth;
  if (--g_holdDepth == 0) g_held = HeldEnding{};
}

void BreakEndingHolds() { g_holdsBroken = true; }

void SetSignalEndingHook(ExitRoutine hook) { g_signalEndingHook = hook; }

bool EndingsHeld() { return g_holdDepth.load() > 0; }

bool EndingsHeldByThisThread() { return t_holdDepth > 0; }

void SetEndingsReleasedHook(ExitRoutine hook) { g_releasedHook = hook; }

void Halt(int exitCode) {
  // Asked for from another thread while a door holds its endings: this thread
  // stops here and the holder ends the door when it lets go.
  if (HoldHalt(exitCode, t_haltSignal)) WaitForProcessEnd();
  if (!ClaimHalt()) {
    // A handler that halts again ends the process with the new code; any other
    // thread waits for the ending already under way.
    if (g_haltingThread.load() == std::this_thread::get_id()) EndProcess(exitCode);
    WaitForProcessEnd();
  }
  g_haltExitCode = exitCode;
  RunExitChain();
  EndProcess(exitCode);
}

void ProcessStart(int argc, char** argv) {
  g_params.assign(argv + 1, argv + argc);
  signal(SIGPIPE, SIG_IGN);  // a write to a caller who has gone is a lost carrier, not a death
  std::set_terminate(OnTerminate);
  // Returning from main() or exit() ends the session as cleanly as Halt().
  on_exit(OnProgramExit, nullptr);
  struct sigaction crash {};
  crash.sa_handler = OnCrashSignal;
  crash.sa_flags = SA_RESETHAND | SA_NODEFER;
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(sig, &crash, nullptr);
  // Blocked before any other thread exists, so every thread inherits the mask
  // and only the signal thread receives them.
  const sigset_t set = HandledSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // Job control is the signal thread's: with a handler of our own in place
  // (never run, the signal stays blocked until sigwait takes it) the terminal
  // library leaves SIGTSTP alone instead of swapping its handler at every
  // screen update.
  struct sigaction taken {};
  taken.sa_handler = [](int) {};
  sigaction(SIGTSTP, &taken, nullptr);
  const int signalFd = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  if (signalFd >= 0) g_signalThreadWakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (signalFd >= 0 && g_signalThreadWakeFd >= 0) {
    std::thread(SignalThread, signalFd).detach();
  } else {
    if (signalFd >= 0) close(signalFd);
    std::thread(SignalOnlyThread).detach();
  }
}

int ParamCount() { return static_cast<int>(g_params.size()); }

std::string ParamStr(int i) {
  if (i < 1 || i > ParamCount()) return {};
  return g_params[static_cast<size_t>(i - 1)];
}

void SetParamsForTest(const std::vector<std::string>& params) { g_params = params; }

}  // namespace portico
