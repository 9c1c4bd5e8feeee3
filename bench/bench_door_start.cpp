// A whole door run as a BBS starts one: a node directory with the
// configuration and a DOOR.SYS, the program forked and executed with the
// caller on a socket pair as standard input and output and no terminal. Each
// run is timed from just before fork() to the caller's first byte and to the
// ENTER prompt ("To continue.") arriving; the caller then sends CR and the
// program's peak resident memory is taken from wait4().
// Targets: first byte under 10 ms, peak resident memory under 8 MB. For
// scale, the same harness times /bin/echo, the cost of starting any process
// with shared libraries on this machine.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/node_directory.h"

namespace {

using Clock = BenchClock;

struct RunFigures {
  double FirstByteMs = -1;
  double PromptMs = -1;
  long PeakKb = 0;
  double CpuMs = 0;  // the program's own processor time, user and system
  int ExitCode = -1;
};

// One run of the program, as a BBS starts it for a caller: the caller
// answers the prompt text with CR.
RunFigures RunDoor(const char* program, const std::string& argument, const std::string& node,
                   std::string_view prompt) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::abort();
  RunFigures f;
  const Clock::time_point start = Clock::now();
  const pid_t pid = fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    setsid();  // no controlling terminal: no sysop's screen
    dup2(sv[1], 0);
    dup2(sv[1], 1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    if (chdir(node.c_str()) != 0) _exit(121);
    char* const argv[] = {const_cast<char*>(program), const_cast<char*>(argument.c_str()), nullptr};
    char* const envp[] = {const_cast<char*>("PATH=/usr/bin:/bin"), const_cast<char*>("LANG=C.UTF-8"), nullptr};
    execve(program, argv, envp);
    _exit(122);
  }
  close(sv[1]);
  const int caller = sv[0];

  std::string received;
  bool crSent = false;
  for (;;) {
    pollfd p{caller, POLLIN, 0};
    if (poll(&p, 1, 10'000) <= 0) break;  // a run that stalls ends the measuring
    char buf[65536];
    const ssize_t n = read(caller, buf, sizeof buf);
    if (n <= 0) break;  // the program has ended
    if (f.FirstByteMs < 0) f.FirstByteMs = MsSince(start);
    // Only the tail can complete the prompt text; keep the search short.
    const size_t from = received.size() > 16 ? received.size() - 16 : 0;
    received.append(buf, static_cast<size_t>(n));
    if (!crSent && received.find(prompt, from) != std::string::npos) {
      f.PromptMs = MsSince(start);
      crSent = send(caller, "\r", 1, MSG_NOSIGNAL) == 1;  // a program already gone raises no SIGPIPE
    }
    if (received.size() > 4096) received.erase(0, received.size() - 16);
  }
  close(caller);
  int status = 0;
  rusage ru{};
  if (wait4(pid, &status, 0, &ru) == pid) {
    f.PeakKb = ru.ru_maxrss;
    f.CpuMs = (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000.0 + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1000.0;
    f.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return f;
}

void BM_DoorStart(benchmark::State& state) {
  const char* program = state.range(0) == 0 ? COUNTDOWN_PATH : COUNTDOWN2_PATH;
  static const NodeDirectory node;
  std::vector<double> firstByte, prompt, cpu;
  long peakKb = 0;
  for (auto _ : state) {
    const RunFigures f = RunDoor(program, "/D" + node.Path(), node.Path(), "To continue.");
    if (f.ExitCode != 0 || f.FirstByteMs < 0 || f.PromptMs < 0) {
      state.SkipWithError("the door run did not reach its prompt and end with exit code 0");
      return;
    }
    state.SetIterationTime(f.PromptMs / 1000.0);
    firstByte.push_back(f.FirstByteMs);
    prompt.push_back(f.PromptMs);
    cpu.push_back(f.CpuMs);
    peakKb = std::max(peakKb, f.PeakKb);
  }
  state.counters["first_byte_ms_median"] = Median(firstByte);
  state.counters["first_byte_ms_max"] = *std::max_element(firstByte.begin(), firstByte.end());
  state.counters["prompt_ms_median"] = Median(prompt);
  state.counters["door_cpu_ms_median"] = Median(cpu);
  state.counters["peak_rss_MB_max"] = static_cast<double>(peakKb) / 1024.0;
  state.SetLabel(state.range(0) == 0 ? "countdown" : "countdown2");
}

// The time per iteration is the time to the ENTER prompt.
BENCHMARK(BM_DoorStart)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"countdown2"})
    ->UseManualTime()
    ->Iterations(50)
    ->Unit(benchmark::kMillisecond);

void BM_ProcessStartBaseline(benchmark::State& state) {
  static const NodeDirectory node;
  std::vector<double> firstByte, cpu;
  for (auto _ : state) {
    const RunFigures f = RunDoor("/bin/echo", "To continue.", node.Path(), "To continue.");
    if (f.ExitCode != 0 || f.FirstByteMs < 0) {
      state.SkipWithError("/bin/echo did not run");
      return;
    }
    state.SetIterationTime(f.FirstByteMs / 1000.0);
    firstByte.push_back(f.FirstByteMs);
    cpu.push_back(f.CpuMs);
  }
  state.counters["first_byte_ms_median"] = Median(firstByte);
  state.counters["cpu_ms_median"] = Median(cpu);
}

BENCHMARK(BM_ProcessStartBaseline)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
