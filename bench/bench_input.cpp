// What waiting costs: processor time used by a door idling in DoorReadKey,
// and the time from a byte arriving on the line to DoorReadKey returning it.
// Targets: under 20 ms of processor time for a 10-second wait; median latency
// under 1 ms. Both flavours (countdown2 with its status thread running).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <portico/kit.h>
#include <portico/platform/session/session_internal.h>
#include <portico/platform/console/console_internal.h>
#include <portico/platform/exit/exit_internal.h>
#include <portico/door/output/output_internal.h>
#include <portico/door/input/input_internal.h>
#include <portico/door/setup/setup_internal.h>
#include <portico/door/setup/state_internal.h>
#include <portico/door/output/ansi.h>
#include <portico/platform/clock/clock.h>
#include <portico/platform/serial/serial.h>

using namespace portico;

namespace {

int g_caller = -1;

void FreshSession(Flavour flavour) {
  KitFlavour = flavour;
  ResetDoorState();
  ConResetForTest();
  ComResetForTest();
  ConSetEchoToStderr(false);
  EmulatorState = EmulatorStateRecord{};
  int sv[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
  g_caller = sv[0];
  DoorState.ComHandle = sv[1];
  DoorState.LocalMode = false;
  DoorState.InactivityMinutes = 5;
  DoorState.MinutesLeft = 60;
  DoorState.StatusLineOn = true;
  DoorState.StatusRedraw = true;
  DoorState.StatusForeground = 14;
  DoorState.StatusBackground = 5;
  DoorState.TimeCheckOn = true;
  DoorState.MinimumMinutes = 1;
  DoorState.StartMonotonicMs = ClockMonotonicMs();
  if (flavour == Flavour::Os2) StartStatusThread();
}

void EndSession() {
  StopStatusThreadForTest();
  ComResetForTest();
  close(g_caller);
}

double ProcessCpuMs() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000.0 + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1000.0;
}

void BM_IdleWaitCpu(benchmark::State& state) {
  const Flavour flavour = static_cast<Flavour>(state.range(0));
  for (auto _ : state) {
    FreshSession(flavour);
    std::thread caller([] {
      std::this_thread::sleep_for(std::chrono::seconds(10));
      (void)!write(g_caller, "\r", 1);
    });
    const double before = ProcessCpuMs();
    benchmark::DoNotOptimize(DoorReadKey());
    const double used = ProcessCpuMs() - before;
    caller.join();
    EndSession();
    state.counters["cpu_ms_per_10s_wait"] = used;
  }
}
BENCHMARK(BM_IdleWaitCpu)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_KeyLatency(benchmark::State& state) {
  const Flavour flavour = static_cast<Flavour>(state.range(0));
  FreshSession(flavour);
  std::atomic<int64_t> sentAtNs{0};
  std::atomic<bool> stop{false};
  std::atomic<int> pending{0};
  std::thread caller([&] {
    while (!stop) {
      int expected = 1;
      if (!pending.compare_exchange_strong(expected, 0)) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        continue;
      }
      // Let the door settle into its wait before the byte arrives.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      sentAtNs = std::chrono::steady_clock::now().time_since_epoch().count();
      (void)!write(g_caller, "k", 1);
    }
  });
  for (auto _ : state) {
    pending = 1;
    const uint8_t key = DoorReadKey();
    const int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
    benchmark::DoNotOptimize(key);
    state.SetIterationTime(static_cast<double>(now - sentAtNs.load()) / 1e9);
  }
  stop = true;
  caller.join();
  EndSession();
}
BENCHMARK(BM_KeyLatency)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(200)
    ->Repetitions(3)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// What reading one key costs once it has arrived: keys already waiting on the
// line, read one per iteration. Arg 0 is the flavour; arg 1 what is read:
// 0 plain characters through DoorReadKey (the figure to compare with), 1 the
// same characters through DoorReadInput, 2 cursor keys (ESC [ A, three bytes
// each) through DoorReadInput.
void BM_DoorReadInput(benchmark::State& state) {
  const Flavour flavour = static_cast<Flavour>(state.range(0));
  const int64_t kind = state.range(1);
  FreshSession(flavour);
  const std::string key = kind == 2 ? "\x1b[A" : "k";
  constexpr int kBatch = 256;
  std::string batch;
  for (int i = 0; i < kBatch; ++i) batch += key;
  int left = 0;
  for (auto _ : state) {
    if (left == 0) {
      state.PauseTiming();
      (void)!write(g_caller, batch.data(), batch.size());
      left = kBatch;
      state.ResumeTiming();
    }
    if (kind == 0) {
      benchmark::DoNotOptimize(DoorReadKey());
    } else {
      const InputEvent e = DoorReadInput();
      if (e.key != (kind == 2 ? Key::Up : Key::Char)) state.SkipWithError("a key read wrong");
      benchmark::DoNotOptimize(e);
    }
    --left;
  }
  // Read what is left, so the next run starts on an empty line.
  while (left-- > 0) kind == 0 ? (void)DoorReadKey() : (void)DoorReadInput();
  EndSession();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DoorReadInput)
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->ArgNames({"flavour", "kind"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
