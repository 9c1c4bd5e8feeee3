// The one wait. Everything the door waits for is a descriptor: the caller's
// line (input, and room for queued output), the sysop's keyboard and a wake
// counter another thread or the signal thread can bump. One poll() over them
// blocks in the kernel until one of them moves or the deadline passes.
#include <portico/platform/wait/wait.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

#include <portico/platform/clock/clock.h>
#include <portico/platform/console/console.h>
#include <portico/platform/console/console_internal.h>
#include <portico/platform/serial/serial.h>

namespace portico {

namespace {
// Made before main, so that PlatformWake only ever writes to it.
const int g_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);

constexpr short kLineHangup = POLLHUP | POLLERR | POLLNVAL | POLLRDHUP;

// When the last wait that could block came back (ClockMonotonicMs).
std::atomic<int64_t> g_lastBlockingWaitMs{-1};

void DrainWake() {
  uint64_t count = 0;
  while (read(g_wakeFd, &count, sizeof count) > 0) {
  }
}

// What is ready without waiting: buffered line input, a queued key, a line
// that has hung up. Every read of the terminal takes all it holds into the key
// queue, so the queue is the whole story until poll() says more has come; no
// system call is needed to know it.
unsigned ReadyNow(const ComPollInfo& line) {
  unsigned events = 0;
  if (line.InputReady) events |= WaitLineInput;
  if (line.Hangup) events |= WaitHangup;
  if (ConKeyCodeWaiting()) events |= WaitLocalKey;
  return events;
}

int PollNoted(pollfd* fds, nfds_t count, int timeoutMs) {
  const int ready = poll(fds, count, timeoutMs);
  if (timeoutMs != 0) g_lastBlockingWaitMs.store(ClockMonotonicMs(), std::memory_order_relaxed);
  return ready;
}

// Milliseconds until the deadline for poll(): -1 for none, never negative.
int TimeoutMs(int64_t deadlineMs) {
  if (deadlineMs < 0) return -1;
  return static_cast<int>(std::clamp<int64_t>(deadlineMs - ClockMonotonicMs(), 0, INT32_MAX));
}

struct WaitSet {
  pollfd Fds[4];
  nfds_t Count = 0;
  int Line[2] = {-1, -1};  // slots of the line's input and output
  int Keyboard = -1;
  int Wake = -1;

  int Add(int fd, short events) {
    Fds[Count] = {fd, events, 0};
    return static_cast<int>(Count++);
  }
  short Events(int slot) const { return slot < 0 ? 0 : Fds[slot].revents; }
};

// Hands what poll() saw to the line and the keyboard.
void ServiceWaitSet(const WaitSet& set) {
  const short in = set.Events(set.Line[0]);
  const short out = set.Events(set.Line[1]);
  if (in || out)
    ComService((in & (POLLIN | kLineHangup)) != 0, (out & POLLOUT) != 0, ((in | out) & kLineHangup) != 0);
  if (set.Events(set.Keyboard) & POLLIN) ConPumpKeyboard();
}

WaitSet LineWaitSet(const ComPollInfo& line) {
  WaitSet set;
  if (line.InFd >= 0) set.Line[0] = set.Add(line.InFd, POLLIN | POLLRDHUP);
  if (line.OutFd >= 0) set.Line[1] = set.Add(line.OutFd, POLLOUT);
  return set;
}
}  // namespace

unsigned PlatformWait(int64_t deadlineMs) {
  ConRefresh();
  ComPush();
  // A keyboard that has hung up stays readable for ever; it is left out for
  // the rest of this wait so the loop still blocks.
  bool keyboardUsable = true;
  for (;;) {
    const ComPollInfo line = ComPollState();
    if (const unsigned ready = ReadyNow(line)) return ready;

    WaitSet set = LineWaitSet(line);
    const int keyboardFd = ConKeyboardFd();
    if (keyboardFd >= 0 && keyboardUsable) set.Keyboard = set.Add(keyboardFd, POLLIN);
    if (g_wakeFd >= 0) set.Wake = set.Add(g_wakeFd, POLLIN);

    // With the fake clock nothing is waited for: what is ready now is
    // reported, otherwise the clock jumps to the deadline.
    const bool fake = ClockIsFake() && deadlineMs >= 0;
    const int ready = PollNoted(set.Fds, set.Count, fake ? 0 : TimeoutMs(deadlineMs));
    unsigned events = 0;
    if (ready > 0) {
      if (set.Events(set.Wake) & POLLIN) {
        DrainWake();
        events |= WaitWakeup;
      }
      if (set.Events(set.Keyboard) & (POLLHUP | POLLERR | POLLNVAL)) keyboardUsable = false;
      ServiceWaitSet(set);
      events |= ReadyNow(ComPollState());
    }
    if (events) return events;
    // Only output moved, or nothing at all: wait on until the deadline.
    const int64_t now = ClockMonotonicMs();
    if (deadlineMs >= 0 && now >= deadlineMs) return WaitTimeout;
    if (fake) {
      ClockAdvanceFakeMs(deadlineMs - now);
      return WaitTimeout;
    }
  }
}

int64_t PlatformLastBlockingWaitMs() { return g_lastBlockingWaitMs.load(std::memory_order_relaxed); }

void PlatformWake() {
  // Async-signal-safe: one write to a counter that already exists. A counter
  // that is full already wakes the wait, so a failed write loses nothing.
  const uint64_t one = 1;
  if (g_wakeFd >= 0 && write(g_wakeFd, &one, sizeof one) < 0) return;
}

// A delay keeps the line moving: queued output goes out and arriving input is
// read into the line's buffer (where a hang-up shows), but neither ends it.
// Keys and wake-ups are left for the next PlatformWait.
void PlatformSleepUntil(int64_t deadlineMs) {
  ConRefresh();
  ComPush();
  if (deadlineMs < 0) return;
  for (;;) {
    const int64_t now = ClockMonotonicMs();
    if (now >= deadlineMs) return;
    if (ClockIsFake()) {
      ClockAdvanceFakeMs(deadlineMs - now);
      return;
    }
    WaitSet set = LineWaitSet(ComPollState());
    if (PollNoted(set.Fds, set.Count, TimeoutMs(deadlineMs)) > 0) ServiceWaitSet(set);
  }
}

}  // namespace portico
