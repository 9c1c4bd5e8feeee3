// The caller's line: how output written a character at a time leaves (bytes a
// second, and write calls per screen), and how soon a wait sees the caller
// hang up (target: well under 100 ms) on a socket and on a pseudo-terminal.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <portico/door/setup/state.h>
#include <portico/door/setup/state_internal.h>
#include <portico/platform/clock/clock.h>
#include <portico/platform/console/console.h>
#include <portico/platform/console/console_internal.h>
#include <portico/platform/serial/serial.h>
#include <portico/platform/wait/wait.h>

using namespace portico;

namespace {
void FreshLine(int doorFd) {
  ResetDoorState();
  ConResetForTest();
  ComResetForTest();
  DoorState.ComHandle = doorFd;
  DoorState.LocalMode = false;
}

void BM_ScreenWrittenByTheCharacter(benchmark::State& state) {
  int sv[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
  FreshLine(sv[1]);
  std::atomic<bool> done{false};
  std::thread caller([&] {
    char buffer[65536];
    while (!done) {
      pollfd p{sv[0], POLLIN, 0};
      if (poll(&p, 1, 50) > 0) benchmark::DoNotOptimize(read(sv[0], buffer, sizeof buffer));
    }
  });
  std::string screen;
  for (int i = 0; i < kScreenColumns * 24; ++i) screen += static_cast<char>('A' + i % 26);
  const uint64_t writesBefore = ComWriteCalls();
  for (auto _ : state) {
    for (char c : screen) ComWrite(std::string_view(&c, 1));
    ComPush();
  }
  ComFlushOutput();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * screen.size()));
  state.counters["writes_per_screen"] =
      static_cast<double>(ComWriteCalls() - writesBefore) / static_cast<double>(state.iterations());
  ComResetForTest();
  done = true;
  caller.join();
  close(sv[0]);
}
BENCHMARK(BM_ScreenWrittenByTheCharacter);

// From the caller's hang-up to the door's wait returning with it.
void BM_HangUpSeenByTheWait(benchmark::State& state) {
  const bool pty = state.range(0) == 1;
  for (auto _ : state) {
    int door, caller;
    if (pty) {
      openpty(&caller, &door, nullptr, nullptr, nullptr);
    } else {
      int sv[2];
      socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
      caller = sv[0];
      door = sv[1];
    }
    FreshLine(door);
    ComCarrier();
    std::atomic<int64_t> hungUpAt{0};
    std::thread hangUp([&] {
      poll(nullptr, 0, 5);
      hungUpAt = std::chrono::duration_cast<std::chrono::nanoseconds>(
                     std::chrono::steady_clock::now().time_since_epoch())
                     .count();
      close(caller);
    });
    const unsigned events = PlatformWait(ClockMonotonicMs() + 5000);
    const int64_t seenAt =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    hangUp.join();
    if (!(events & WaitHangup)) state.SkipWithError("the wait did not report the hang-up");
    state.SetIterationTime(static_cast<double>(seenAt - hungUpAt) / 1e9);
    ComResetForTest();
  }
}
BENCHMARK(BM_HangUpSeenByTheWait)->Arg(0)->Arg(1)->ArgNames({"pty"})->UseManualTime()->Unit(benchmark::kMicrosecond);
}  // namespace

BENCHMARK_MAIN();
