// Time accounting and the status line on row 25 (the sysop's view only).
//
// Time used is measured on the monotonic clock from the moment DoorOpen ran,
// so midnight, a month's end or a corrected system clock neither end a call
// early nor give a caller extra time.
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include <portico/door/input/input.h>
#include <portico/door/input/input_internal.h>
#include <portico/door/input/warnings_internal.h>
#include <portico/door/output/output.h>
#include <portico/door/output/output_internal.h>
#include <portico/door/output/text.h>
#include <portico/door/setup/ending_internal.h>
#include <portico/door/setup/log_internal.h>
#include <portico/platform/clock/clock.h>
#include <portico/platform/console/console.h>
#include <portico/platform/console/console_internal.h>
#include <portico/platform/exit/exit.h>
#include <portico/platform/exit/exit_internal.h>
#include <portico/platform/serial/serial.h>

namespace portico {

namespace {
constexpr int kStatusRow = 25;
constexpr char kDot = static_cast<char>(250);  // the small centred dot

// WriteAt within row 25: text that would run past column 80 is cut there.
void StatusWriteAt(int column, std::string_view text, int fg, int bg) {
  const size_t room = static_cast<size_t>(kScreenColumns - column + 1);
  WriteAt(column, kStatusRow, text.substr(0, room), fg, bg);
}

// The bar's items, in drawing order; later ones overwrite earlier ones.
void DrawStatusBar() {
  const int fg = DoorState.StatusForeground;
  const int bg = DoorState.StatusBackground;
  const std::string dot = std::string(" ") + kDot + " ";
  StatusWriteAt(1, std::string(80, ' '), fg, bg);
  StatusWriteAt(1, " Node #" + IntToText(DoorState.NodeNumber), fg, bg);
  StatusWriteAt(10, std::string(1, kDot), 3, bg);
  StatusWriteAt(12, DoorState.UserFullName, fg, bg);
  StatusWriteAt(43, dot, 3, bg);
  StatusWriteAt(46, "ALT-C to Chat", fg, bg);
  StatusWriteAt(59, dot, 3, bg);
  const bool showTimeLabel = KitFlavour == Flavour::Dos || !DoorState.LocalMode;
  if (showTimeLabel) StatusWriteAt(62, "Time Left:", fg, bg);
}

// The minutes field at column 73; nothing is drawn outside the flavour's range.
void DrawMinutesField(int16_t minutes) {
  const char* suffix = nullptr;
  switch (KitFlavour) {
    case Flavour::Dos:
      if (minutes >= 0 && minutes <= 9) suffix = "  mins";
      else if (minutes >= 10 && minutes <= 99) suffix = " mins";
      else if (minutes >= 100 && minutes <= 999) suffix = "mins";
      break;
    case Flavour::Os2:
      if (minutes >= 0 && minutes <= 9) suffix = "  mins ";
      else if (minutes >= 10 && minutes <= 99) suffix = " mins ";
      else if (minutes >= 100 && minutes <= 999) suffix = "mins ";
      else if (minutes >= 1000 && minutes <= 9999) suffix = "mins";
      break;
  }
  if (suffix) StatusWriteAt(73, IntToText(minutes) + suffix, DoorState.StatusForeground, DoorState.StatusBackground);
}

int64_t MillisecondsUsed() { return ClockMonotonicMs() - DoorState.StartMonotonicMs; }

// countdown2's status thread and what wakes it.
std::mutex g_threadMutex;
std::condition_variable g_threadWake;
bool g_nudged = false;
pthread_t g_thread;
std::atomic<bool> g_threadRunning{false};
thread_local bool t_onStatusThread = false;
bool g_threadLeft = false;  // the status thread has left its loop (under g_threadMutex)
// Under g_threadMutex: the thread sleeps between seconds, and the ending has
// told it to leave without another look at the session record.
bool g_threadAsleep = false;
bool g_threadStopped = false;

// False when the thread is to leave at once (the ending found it asleep and
// went on without waiting for it).
bool SleepStatusThread(int64_t ms) {
  std::unique_lock lock(g_threadMutex);
  g_threadAsleep = true;
  g_threadWake.wait_for(lock, std::chrono::milliseconds(ms),
                        [] { return g_threadStopped || g_nudged || DoorState.ExitInProgress; });
  g_threadAsleep = false;
  g_nudged = false;
  return !g_threadStopped;
}

[[noreturn]] void HangUpEndingOs2Now() {
  DoorState.CarrierLost = true;
  {
    OutputLockGuard lock;
    ConWriteLn();
    ConWriteLn("User Hung up!  Returning to BBS!");
  }
  // The pause lets the sysop read the message; with no screen to show it on
  // (run headless under a BBS) it would only keep the node busy.
  if (ConHasTerminal()) ConDelay(500);
  DoorLogEnding(DoorEnding::CallerHungUp);
  Halt(0);
}

[[noreturn]] void HangUpEndingOs2() { EndAfterHook(HangUpEndingOs2Now); }

// The built-in message is the sysop's alone; the door's own goes to the
// caller too, over the bottom row while a form is up.
[[noreturn]] void TimeLimitEndingDos() {
  if (DoorState.TimeOutMessage.empty() || !SayEndingOverForm(DoorState.TimeOutMessage)) {
    ConResetCursor();
    if (DoorState.TimeOutMessage.empty()) ConWriteLn("You ran out of time!");
    else DoorPipeWriteLn(DoorState.TimeOutMessage);
    DoorNewLine();
  }
  DoorLogEnding(DoorEnding::TimeLimit);
  Halt(0);
}

[[noreturn]] void TimeLimitEndingOs2() {
  {
    OutputLockGuard lock;
    const Text message =
        DoorState.TimeOutMessage.empty() ? Text("|07You ran out of time!") : DoorState.TimeOutMessage;
    if (!SayEndingOverForm(message)) {
      DoorSetBackground(0);
      DoorNewLine();
      DoorPipeWriteLn(message);
      DoorNewLine();
    }
  }
  DoorLogEnding(DoorEnding::TimeLimit);
  Halt(0);
}

void* StatusThreadMain(void*) {
  t_onStatusThread = true;
  DoorStatusThread();
  {
    std::lock_guard lock(g_threadMutex);
    g_threadLeft = true;
    // Nobody waits for a thread the ending found asleep: the process may be
    // taking its objects down already.
    if (g_threadStopped) return nullptr;
  }
  g_threadWake.notify_all();
  return nullptr;
}
}  // namespace

void ElapsedTime(int32_t nowHour, int32_t nowMinute, int32_t nowSecond, int32_t startHour, int32_t startMinute,
                 int32_t startSecond, int16_t& hours, int16_t& minutes, int16_t& seconds) {
  if (nowHour < startHour) nowHour += 24;
  int32_t d = (nowHour * 3600 + nowMinute * 60 + nowSecond) - (startHour * 3600 + startMinute * 60 + startSecond);
  hours = static_cast<int16_t>(d >= 3600 ? d / 3600 : 0);
  d = d - (d / 3600) * 3600;
  minutes = static_cast<int16_t>(d >= 60 ? d / 60 : 0);
  seconds = static_cast<int16_t>(d - (d / 60) * 60);
}

int16_t MinutesUsed() { return static_cast<int16_t>(MillisecondsUsed() / 60'000); }

int32_t SecondsUsed() { return static_cast<int32_t>(MillisecondsUsed() / 1000); }

int16_t DoorMinutesLeft() {
  switch (KitFlavour) {
    case Flavour::Dos:
      return static_cast<int16_t>(DoorState.MinutesLeft - MinutesUsed());
    case Flavour::Os2:
      if (DoorState.LocalMode) return 500;
      return static_cast<int16_t>(DoorState.MinutesLeft - SecondsUsed() / 60);
  }
  return 0;
}

void CheckTimeLimitDos() {
  if (DoorState.MinimumMinutes > DoorMinutesLeft() && DoorState.TimeCheckOn) EndAfterHook(TimeLimitEndingDos);
}

void DoorStatusLine() {
  if (DoorState.StatusRedraw) {
    DrawStatusBar();
    DoorState.StatusRedraw = false;
  }
  DrawMinutesField(DoorMinutesLeft());
  SyncDoorWarnings();
  SayDueTimeWarning();
  CheckTimeLimitDos();
  DoorReleaseTimeSlice();
}

void DoorStatusThread() {
  while (!DoorState.ExitInProgress) {
    if (DoorState.StatusLineOn) {
      if (DoorState.StatusRedraw) {
        DrawStatusBar();
        DoorState.StatusRedraw = false;
      }
      if (DoorState.LocalMode) StatusWriteAt(64, "[ local mode ]", 7, DoorState.StatusBackground);
      else DrawMinutesField(DoorMinutesLeft());
      ConRefresh();
    }
    SayDueTimeWarning();
    // While the door holds its endings off (DoorCriticalSection) neither the
    // time limit nor a hang-up is acted on; the hold's end wakes the thread.
    const bool endingsHeld = EndingsHeld();
    if (!endingsHeld && !DoorState.LocalMode && DoorMinutesLeft() <= 0) EndAfterHook(TimeLimitEndingOs2);
    if (!endingsHeld && !DoorState.LocalMode && !ComCarrier() && !DoorState.ExitInProgress) HangUpEndingOs2();
    // Nothing changes on the bar between seconds; a hang-up seen by the main
    // thread or the ending wakes the thread at once.
    const int64_t intoSecond = MillisecondsUsed() % 1000;
    if (!SleepStatusThread(1000 - std::clamp<int64_t>(intoSecond, 0, 999))) return;
  }
}

void StatusThreadNudge() {
  {
    std::lock_guard lock(g_threadMutex);
    g_nudged = true;
  }
  g_threadWake.notify_all();
}

void AwaitStatusThreadHangUp() {
  // A door that holds its endings and waits for a key anyway takes the ending
  // itself: the status thread would wait for it to let go.
  if (!g_threadRunning || EndingsHeldByThisThread()) HangUpEndingOs2();
  StatusThreadNudge();
  // The status thread's ending may ask this thread for the door's hook first.
  for (;;) AwaitEndingHookRequest(1000);
}

void AwaitStatusThreadStop() {
  if (!g_threadRunning || t_onStatusThread) return;
  std::unique_lock lock(g_threadMutex);
  if (g_threadLeft) return;
  if (g_threadAsleep) {
    // Asleep between seconds: it leaves when it wakes and touches nothing of
    // the session on the way, so the ending need not wait for it.
    g_threadStopped = true;
    lock.unlock();
    g_threadWake.notify_all();
    return;
  }
  g_nudged = true;
  lock.unlock();
  g_threadWake.notify_all();
  lock.lock();
  // Bounded: a status thread that is itself waiting for this ending to end
  // the process never leaves its loop.
  g_threadWake.wait_for(lock, std::chrono::seconds(1), [] { return g_threadLeft; });
}

void StartStatusThread() {
  SetHangupSignalHook(StatusThreadNudge);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // Room for the sanitizers' bookkeeping as well as the thread's own needs.
  pthread_attr_setstacksize(&attr, 256 * 1024);
  {
    std::lock_guard lock(g_threadMutex);
    g_threadLeft = false;
    g_threadStopped = false;
  }
  if (pthread_create(&g_thread, &attr, StatusThreadMain, nullptr) == 0) {
    g_threadRunning = true;
    DoorState.StatusThreadId = static_cast<uint64_t>(g_thread);
  }
  pthread_attr_destroy(&attr);
}

void StopStatusThreadForTest() {
  if (!g_threadRunning) return;
  DoorState.ExitInProgress = true;
  StatusThreadNudge();
  pthread_join(g_thread, nullptr);
  g_threadRunning = false;
}

}  // namespace portico
