// How fast the doors answer at their ENTER prompt and what waiting there
// costs, measured on the real programs as a BBS runs them: the caller on a
// socket pair, the sysop's terminal a pseudo-terminal (or none: headless).
//
//   BM_EnterToExit   the caller's CR to the process's end (seen through a
//                    pidfd), sent at a random moment inside the indicator's
//                    frame. Target: median under 2 ms.
//   BM_HangupToExit  the caller's socket closed to the process's end. Target
//                    under 50 ms for countdown and for headless countdown2;
//                    countdown2 with a sysop's terminal keeps its pause of
//                    half a second so the sysop can read "User Hung up!".
//   BM_SyscallsPerFrame  system calls of all the door's threads while it
//                    waits at the prompt, counted by strace -c -f attached for
//                    two seconds, per frame of the indicator (two cursor
//                    sequences to the caller per frame).
//   BM_NodesAtPrompt N headless nodes (countdown or countdown2) at the
//                    prompt, each its own caller: processor time of all nodes
//                    over two seconds (/proc/<pid>/task/*/schedstat), per node
//                    per second and in cores; then every caller sends CR and
//                    the time until the last node has ended. Goal: 1,000
//                    nodes within half a core, all ended within 1 s.
//   BM_FatalEnding   a door that cannot go on (its drop file is missing):
//                    from its start to its end, headless (no pause: nobody
//                    reads the local screen) and with a sysop's terminal
//                    (the warning tones and the second to read the message).
//   BM_NodesFloor    the same for N minimal processes that only poll() for
//                    40 ms and send a frame: what the wake-ups themselves cost
//                    on this machine, the floor under BM_NodesAtPrompt.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/node_directory.h"

namespace {

using Clock = BenchClock;

const NodeDirectory& Node() {
  static const NodeDirectory node;
  return node;
}

// PORTICO_BENCH_COUNTDOWN and PORTICO_BENCH_COUNTDOWN2 name other builds of
// the programs (say, an older commit's) to measure them the same way.
const char* ProgramOf(int64_t arg) {
  const char* other = std::getenv(arg == 0 ? "PORTICO_BENCH_COUNTDOWN" : "PORTICO_BENCH_COUNTDOWN2");
  if (other != nullptr && *other != '\0') return other;
  return arg == 0 ? COUNTDOWN_PATH : COUNTDOWN2_PATH;
}

// One running door as its caller and its sysop see it.
struct Door {
  pid_t Pid = -1;
  int Caller = -1;       // our end of the caller's socket pair
  int SysopMaster = -1;  // the sysop's terminal, -1 headless
  // Our hold on the terminal: a master reads as hung up while nobody has the
  // terminal open (before the door opens /dev/tty), which would end the test.
  int SysopHold = -1;
  int PidFd = -1;        // readable once the process has ended
  std::string Received;  // what the caller received (the tail only, see Pump)
  size_t CursorMoves = 0;
  bool CallerEof = false;
  bool SawPrompt = false;
};

void CloseAll(Door& d) {
  for (int* fd : {&d.Caller, &d.SysopMaster, &d.SysopHold, &d.PidFd})
    if (*fd >= 0) {
      close(*fd);
      *fd = -1;
    }
}

Door StartDoor(const char* program, bool sysopTerminal, const NodeDirectory& node = Node()) {
  Door d;
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) std::abort();
  int slave = -1;
  if (sysopTerminal) {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    if (openpty(&d.SysopMaster, &slave, nullptr, nullptr, &ws) != 0) std::abort();
    fcntl(d.SysopMaster, F_SETFD, FD_CLOEXEC);
  }
  const std::string argument = "/D" + node.Path();
  d.Pid = fork();
  if (d.Pid < 0) std::abort();
  if (d.Pid == 0) {
    setsid();
    if (slave >= 0) ioctl(slave, TIOCSCTTY, 0);
    dup2(sv[1], 0);
    dup2(sv[1], 1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    if (syscall(SYS_close_range, 3u, ~0u, 0u) != 0)
      for (int fd = 3; fd < 65536; ++fd) close(fd);
    if (chdir(node.Path().c_str()) != 0) _exit(121);
    char* const argv[] = {const_cast<char*>(program), const_cast<char*>(argument.c_str()), nullptr};
    char* const envp[] = {const_cast<char*>("PATH=/usr/bin:/bin"), const_cast<char*>("LANG=C.UTF-8"),
                          const_cast<char*>("TERM=xterm-256color"), nullptr};
    execve(program, argv, envp);
    _exit(122);
  }
  close(sv[1]);
  if (slave >= 0) fcntl(slave, F_SETFD, FD_CLOEXEC);
  d.SysopHold = slave;
  d.Caller = sv[0];
  fcntl(d.Caller, F_SETFL, O_NONBLOCK);
  if (d.SysopMaster >= 0) fcntl(d.SysopMaster, F_SETFL, O_NONBLOCK);
  d.PidFd = static_cast<int>(syscall(SYS_pidfd_open, d.Pid, 0));
  if (d.PidFd < 0) std::abort();
  return d;
}

// Reads whatever either side has for us. Only a short tail of the caller's
// bytes is kept; the cursor moves (two per indicator frame) are counted.
void ReadSides(Door& d) {
  char buf[65536];
  if (d.Caller >= 0 && !d.CallerEof) {
    for (;;) {
      const ssize_t n = read(d.Caller, buf, sizeof buf);
      if (n == 0) d.CallerEof = true;
      if (n <= 0) break;
      // Count "ESC [" where the new bytes begin, one old byte included.
      const size_t from = d.Received.empty() ? 0 : d.Received.size() - 1;
      d.Received.append(buf, static_cast<size_t>(n));
      for (size_t at = d.Received.find("\x1b[", from); at != std::string::npos; at = d.Received.find("\x1b[", at + 2))
        ++d.CursorMoves;
      if (!d.SawPrompt && d.Received.find("To continue.") != std::string::npos) d.SawPrompt = true;
      // Keep enough for a prompt that arrives across two reads.
      if (d.Received.size() > 64) d.Received.erase(0, d.Received.size() - 64);
    }
  }
  if (d.SysopMaster >= 0)
    while (read(d.SysopMaster, buf, sizeof buf) > 0) {
    }
}

enum class Until { Prompt, Exit, Time };

// Pumps both sides until the prompt has arrived, the process has ended or the
// time is up. Returns the moment the awaited event was seen.
bool Pump(Door& d, Until until, int timeoutMs, Clock::time_point* seen = nullptr) {
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string promptTail;
  for (;;) {
    pollfd fds[3];
    nfds_t n = 0;
    if (d.Caller >= 0 && !d.CallerEof) fds[n++] = {d.Caller, POLLIN, 0};
    if (d.SysopMaster >= 0) fds[n++] = {d.SysopMaster, POLLIN, 0};
    fds[n++] = {d.PidFd, POLLIN, 0};
    const int left = static_cast<int>(std::max<int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count()));
    const int ready = poll(fds, n, left);
    const Clock::time_point now = Clock::now();
    if (ready > 0) {
      const bool ended = (fds[n - 1].revents & POLLIN) != 0;
      ReadSides(d);
      if (until == Until::Exit && ended) {
        if (seen) *seen = now;
        return true;
      }
      if (until == Until::Prompt && d.SawPrompt) {
        if (seen) *seen = now;
        return true;
      }
      if (ended && until != Until::Exit) return false;
    }
    if (now >= end) return until == Until::Time;
  }
}

int Reap(Door& d) {
  int status = 0;
  if (waitpid(d.Pid, &status, 0) != d.Pid) return -1;
  CloseAll(d);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string LabelOf(const benchmark::State& state) {
  return std::string(state.range(0) == 0 ? "countdown" : "countdown2") +
         (state.range(1) ? " sysop terminal" : " headless");
}

void Report(benchmark::State& state, std::vector<double> ms, const char* what) {
  std::sort(ms.begin(), ms.end());
  state.counters[std::string(what) + "_ms_median"] = ms[ms.size() / 2];
  state.counters[std::string(what) + "_ms_p90"] = ms[ms.size() * 9 / 10];
  state.counters[std::string(what) + "_ms_max"] = ms.back();
  state.SetLabel(LabelOf(state));
}

// Starts the door the benchmark's arguments name (program, sysop's terminal)
// and pumps it to its ENTER prompt. False, with the door gone and the
// benchmark told, when it never got there.
bool StartAtPrompt(benchmark::State& state, Door& d) {
  d = StartDoor(ProgramOf(state.range(0)), state.range(1) != 0);
  if (Pump(d, Until::Prompt, 15000)) return true;
  kill(d.Pid, SIGKILL);
  Reap(d);
  state.SkipWithError("the door did not reach its prompt");
  return false;
}

// At a random moment of the indicator's 40 ms frame the caller acts; the
// time from the act to the process's end, which must be exit code 0.
void MeasureActToExit(benchmark::State& state, unsigned seed, void (*act)(Door&), const char* what,
                      const char* failure) {
  std::mt19937 rng(seed);
  std::vector<double> ms;
  for (auto _ : state) {
    Door d;
    if (!StartAtPrompt(state, d)) return;
    Pump(d, Until::Time, std::uniform_int_distribution<int>(0, 39)(rng));
    const Clock::time_point acted = Clock::now();
    act(d);
    Clock::time_point ended;
    const bool done = Pump(d, Until::Exit, 15000, &ended);
    const int code = Reap(d);
    if (!done || code != 0) {
      state.SkipWithError(failure);
      return;
    }
    state.SetIterationTime(MsBetween(acted, ended) / 1000.0);
    ms.push_back(MsBetween(acted, ended));
  }
  Report(state, ms, what);
}

void BM_EnterToExit(benchmark::State& state) {
  MeasureActToExit(
      state, 12,
      [](Door& d) {
        if (send(d.Caller, "\r", 1, MSG_NOSIGNAL) != 1) std::abort();
      },
      "enter_to_exit", "the door did not end with exit code 0 after ENTER");
}

void BM_HangupToExit(benchmark::State& state) {
  MeasureActToExit(
      state, 34,
      [](Door& d) {
        close(d.Caller);
        d.Caller = -1;
      },
      "hangup_to_exit", "the door did not end with exit code 0 after the hang-up");
}

// A node directory whose drop file is missing.
const NodeDirectory& NodeWithoutDropFile() {
  static const NodeDirectory node;
  static const bool removed = std::filesystem::remove(node.Path() + "/door.sys");
  if (!removed) std::abort();
  return node;
}

void BM_FatalEnding(benchmark::State& state) {
  std::vector<double> ms;
  for (auto _ : state) {
    const Clock::time_point started = Clock::now();
    Door d = StartDoor(ProgramOf(state.range(0)), state.range(1) != 0, NodeWithoutDropFile());
    Clock::time_point ended;
    const bool done = Pump(d, Until::Exit, 15000, &ended);
    const int code = Reap(d);
    if (!done || code != (state.range(0) == 0 ? 1 : 255)) {
      state.SkipWithError("the door did not end with its fatal exit code");
      return;
    }
    state.SetIterationTime(MsBetween(started, ended) / 1000.0);
    ms.push_back(MsBetween(started, ended));
  }
  Report(state, ms, "start_to_exit");
}

// Runs strace -c -f attached to the door for the window; the total of its
// summary, or -1 when strace is missing or could not attach.
long CountSyscalls(Door& d, int windowMs) {
  char path[] = "/tmp/portico-strace-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return -1;
  close(fd);
  const std::string pid = std::to_string(d.Pid);
  const pid_t tracer = fork();
  if (tracer == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execlp("strace", "strace", "-c", "-f", "-o", path, "-p", pid.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // strace reports on standard error once it has attached; ours is /dev/null,
  // so give it a moment of the door's own waiting before the window opens.
  Pump(d, Until::Time, 300);
  const size_t movesBefore = d.CursorMoves;
  Pump(d, Until::Time, windowMs);
  const size_t moves = d.CursorMoves - movesBefore;
  kill(tracer, SIGINT);
  int status = 0;
  waitpid(tracer, &status, 0);
  std::ifstream in(path);
  std::string line;
  long total = -1;
  while (std::getline(in, line)) {
    if (line.find(" total") == std::string::npos) continue;
    std::istringstream fields(line);
    std::string pct, seconds, usecs, calls;
    fields >> pct >> seconds >> usecs >> calls;
    total = std::strtol(calls.c_str(), nullptr, 10);
  }
  std::remove(path);
  if (total < 0 || moves < 2) return -1;
  d.CursorMoves = moves;  // handed back: the frames seen in the window
  return total;
}

void BM_SyscallsPerFrame(benchmark::State& state) {
  for (auto _ : state) {
    Door d;
    if (!StartAtPrompt(state, d)) return;
    const long calls = CountSyscalls(d, 2000);
    const double frames = static_cast<double>(d.CursorMoves) / 2.0;
    send(d.Caller, "\r", 1, MSG_NOSIGNAL);
    Pump(d, Until::Exit, 15000);
    if (Reap(d) != 0 || calls < 0) {
      state.SkipWithError("strace could not count the door's system calls (is the strace package installed?)");
      return;
    }
    state.counters["frames"] = frames;
    state.counters["syscalls"] = static_cast<double>(calls);
    state.counters["syscalls_per_frame"] = static_cast<double>(calls) / frames;
  }
  state.SetLabel(LabelOf(state));
}

// Processor time a process has used, in nanoseconds, all its threads
// (the first field of /proc/<pid>/task/<tid>/schedstat, exact where the
// tick-based utime and stime are not). -1 when it is gone.
int64_t ProcessCpuNs(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code ec;
  int64_t total = 0;
  bool any = false;
  for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
    std::ifstream in(task.path() / "schedstat");
    int64_t ns = 0;
    if (in >> ns) {
      total += ns;
      any = true;
    }
  }
  return any ? total : -1;
}

void RaiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

// The least any process can cost that sends a frame every 40 ms and ends on
// its caller's key: poll() with the frame's time-out, one send, nothing else.
// A fork of this program; it shows what one wake-up costs on this machine.
Door StartFloorNode() {
  Door d;
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) std::abort();
  d.Pid = fork();
  if (d.Pid < 0) std::abort();
  if (d.Pid == 0) {
    const int line = sv[1];
    if (send(line, "To continue.", 12, MSG_NOSIGNAL) != 12) _exit(1);
    const char frame[] = "\x1b[11;54H\x1b[11;54H/";
    for (;;) {
      pollfd p{line, POLLIN, 0};
      if (poll(&p, 1, 40) > 0) _exit(0);
      send(line, frame, sizeof frame - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    }
  }
  close(sv[1]);
  d.Caller = sv[0];
  fcntl(d.Caller, F_SETFL, O_NONBLOCK);
  d.PidFd = static_cast<int>(syscall(SYS_pidfd_open, d.Pid, 0));
  if (d.PidFd < 0) std::abort();
  return d;
}

void MeasureNodes(benchmark::State& state, bool floor) {
  const size_t count = static_cast<size_t>(state.range(0));
  const int64_t program = floor ? 0 : state.range(1);
  RaiseDescriptorLimit();
  for (auto _ : state) {
    std::vector<Door> nodes;
    nodes.reserve(count);
    for (size_t i = 0; i < count; ++i) nodes.push_back(floor ? StartFloorNode() : StartDoor(ProgramOf(program), false));

    // Every node to its prompt.
    std::vector<pollfd> fds(count);
    std::vector<bool> atPrompt(count, false);
    size_t waiting = count;
    const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(120);
    while (waiting > 0 && Clock::now() < giveUp) {
      for (size_t i = 0; i < count; ++i) fds[i] = {atPrompt[i] ? -1 : nodes[i].Caller, POLLIN, 0};
      if (poll(fds.data(), fds.size(), 1000) <= 0) continue;
      for (size_t i = 0; i < count; ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
        ReadSides(nodes[i]);
        if (nodes[i].SawPrompt) {
          atPrompt[i] = true;
          --waiting;
        } else if (nodes[i].CallerEof) {
          break;
        }
      }
    }
    const bool allReady = waiting == 0;

    // Two seconds at the prompt; the callers keep reading what comes. What
    // the nodes sent while the others started is read first, so that only
    // the window's frames are counted.
    for (Door& d : nodes) ReadSides(d);
    std::vector<int64_t> before(count);
    size_t movesBefore = 0;
    for (size_t i = 0; i < count; ++i) {
      before[i] = ProcessCpuNs(nodes[i].Pid);
      movesBefore += nodes[i].CursorMoves;
    }
    const Clock::time_point windowStart = Clock::now();
    const Clock::time_point windowEnd = windowStart + std::chrono::seconds(2);
    while (allReady && Clock::now() < windowEnd) {
      for (size_t i = 0; i < count; ++i) fds[i] = {nodes[i].Caller, POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(windowEnd - Clock::now()).count();
      if (poll(fds.data(), fds.size(), static_cast<int>(std::max<int64_t>(left, 0))) > 0)
        for (size_t i = 0; i < count; ++i)
          if (fds[i].revents & POLLIN) ReadSides(nodes[i]);
    }
    const double windowS = MsBetween(windowStart, Clock::now()) / 1000.0;
    int64_t cpuNs = 0;
    size_t moves = 0;
    for (size_t i = 0; i < count; ++i) {
      cpuNs += ProcessCpuNs(nodes[i].Pid) - before[i];
      moves += nodes[i].CursorMoves;
    }
    const double frames = static_cast<double>(moves - movesBefore) / 2.0;

    // Every caller presses ENTER; the time until the last node has ended.
    // The callers go on reading as a caller's terminal does: a door ends
    // once the caller has what it still sends (or after its patience with a
    // caller who stopped reading).
    const Clock::time_point sent = Clock::now();
    for (Door& d : nodes) send(d.Caller, "\r", 1, MSG_NOSIGNAL);
    std::vector<bool> ended(count, false);
    std::vector<pollfd> both(2 * count);
    size_t running = count;
    double lastEndMs = 0;
    while (running > 0 && MsBetween(sent, Clock::now()) < 15000) {
      for (size_t i = 0; i < count; ++i) {
        both[2 * i] = {ended[i] ? -1 : nodes[i].PidFd, POLLIN, 0};
        both[2 * i + 1] = {ended[i] || nodes[i].CallerEof ? -1 : nodes[i].Caller, POLLIN, 0};
      }
      if (poll(both.data(), both.size(), 1000) <= 0) continue;
      const Clock::time_point now = Clock::now();
      for (size_t i = 0; i < count; ++i) {
        if (both[2 * i + 1].revents & (POLLIN | POLLHUP)) ReadSides(nodes[i]);
        if (both[2 * i].revents & POLLIN) {
          ended[i] = true;
          --running;
          lastEndMs = MsBetween(sent, now);
        }
      }
    }
    int failures = 0;
    for (Door& d : nodes) {
      if (running > 0) kill(d.Pid, SIGKILL);
      if (Reap(d) != 0) ++failures;
    }
    if (!allReady || running > 0 || failures > 0) {
      const std::string why = std::to_string(waiting) + " never reached the prompt, " + std::to_string(running) +
                              " still running 15 s after ENTER, " + std::to_string(failures) +
                              " ended with a code other than 0";
      state.SkipWithError(why.c_str());
      return;
    }
    const double cpuS = static_cast<double>(cpuNs) / 1e9;
    state.counters["cores_all_nodes"] = cpuS / windowS;
    state.counters["cpu_ms_per_node_per_s"] = cpuS * 1000.0 / windowS / static_cast<double>(count);
    state.counters["frames_per_node_per_s"] = frames / windowS / static_cast<double>(count);
    state.counters["cpu_us_per_frame"] = frames > 0 ? cpuS * 1e6 / frames : 0;
    state.counters["last_exit_after_enter_ms"] = lastEndMs;
    state.SetIterationTime(lastEndMs / 1000.0);
  }
  state.SetLabel(floor ? "floor" : program == 0 ? "countdown" : "countdown2");
}

BENCHMARK(BM_EnterToExit)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"program", "sysop"})
    ->UseManualTime()
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HangupToExit)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"program", "sysop"})
    ->UseManualTime()
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FatalEnding)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"program", "sysop"})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SyscallsPerFrame)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"program", "sysop"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
void BM_NodesAtPrompt(benchmark::State& state) { MeasureNodes(state, false); }
void BM_NodesFloor(benchmark::State& state) { MeasureNodes(state, true); }

BENCHMARK(BM_NodesAtPrompt)
    ->ArgsProduct({{200, 1000}, {0, 1}})
    ->ArgNames({"nodes", "program"})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NodesFloor)->Arg(200)->Arg(1000)->ArgNames({"nodes"})->UseManualTime()->Iterations(1)->Unit(
    benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
