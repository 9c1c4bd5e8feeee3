// Two builds of the programs side by side, run alternately in one run on this
// machine, as a BBS runs them (a node directory with DOOR.SYS, the caller on
// a socket pair, no sysop's terminal); each row the median of its runs and
// the ratio new/old. scripts/compare-builds.sh builds two commits and runs it.
//
//   compare_builds OLD_DIR NEW_DIR [runs] [nodes] [stuck runs]
//
// Each directory holds countdown, countdown2 and stuck_door (bench/stuck_door.cpp
// built against that build's kit). The rows:
//   start to first byte, full first screen   fork() to the caller's first
//       byte, and to the ENTER prompt's last words
//   session wall, session CPU   fork() to the end of a whole session (the
//       caller presses ENTER at the prompt), without the pause before ENTER;
//       the processor time of all its threads (wait4)
//   peak RSS      the program's own high-water mark (VmHWM), read when it
//       exits (ptrace's exit stop), so the launcher's memory never counts
//   PSS per node  N nodes at the prompt at once: the sum of their
//       proportional set sizes (smaps_rollup) over N
//   ENTER to exit, hang-up to exit   from the caller's CR, or the caller's
//       socket closed, at a random moment of the prompt's frame, to the end
//   stuck caller  the door writes 1 MiB to a caller who never reads; the
//       caller hangs up 3 s later: from then to the end
//   threads       the program's threads at the prompt
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ptrace.h>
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
#include <string>
#include <string_view>
#include <vector>

#include "bench/node_directory.h"

namespace {

using Clock = BenchClock;

struct Door {
  pid_t Pid = -1;
  int Caller = -1;
  int PidFd = -1;
  Clock::time_point Started;
  std::string Tail;  // the last bytes the caller received
  bool SawPrompt = false;
  bool CallerEof = false;
  double FirstByteMs = -1;
  double PromptMs = -1;
};

// Starts program for a caller on a socket pair, headless, in node. With
// traced, the program stops at its exit (ptrace) so its memory can be read.
Door Start(const std::string& program, const NodeDirectory& node, bool traced = false,
           const char* flavour = nullptr) {
  Door d;
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) std::abort();
  const std::string argument = "/D" + node.Path();
  d.Started = Clock::now();
  d.Pid = fork();
  if (d.Pid < 0) std::abort();
  if (d.Pid == 0) {
    setsid();
    dup2(sv[1], 0);
    dup2(sv[1], 1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    if (syscall(SYS_close_range, 3u, ~0u, 0u) != 0)
      for (int fd = 3; fd < 1024; ++fd) close(fd);
    if (chdir(node.Path().c_str()) != 0) _exit(121);
    if (traced && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(123);
    std::string stuck = std::string("STUCK_FLAVOUR=") + (flavour ? flavour : "dos");
    char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(argument.c_str()), nullptr};
    char* const envp[] = {const_cast<char*>("PATH=/usr/bin:/bin"), const_cast<char*>("LANG=C.UTF-8"),
                          stuck.data(), nullptr};
    execve(program.c_str(), argv, envp);
    _exit(122);
  }
  close(sv[1]);
  d.Caller = sv[0];
  fcntl(d.Caller, F_SETFL, O_NONBLOCK);
  if (traced) {
    // The stop at exec: from now on the program stops once more, at its exit.
    int status = 0;
    if (waitpid(d.Pid, &status, 0) != d.Pid || !WIFSTOPPED(status)) std::abort();
    ptrace(PTRACE_SETOPTIONS, d.Pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
    ptrace(PTRACE_CONT, d.Pid, nullptr, nullptr);
  } else {
    d.PidFd = static_cast<int>(syscall(SYS_pidfd_open, d.Pid, 0));
    if (d.PidFd < 0) std::abort();
  }
  return d;
}

void ReadCaller(Door& d) {
  char buf[65536];
  for (;;) {
    const ssize_t n = read(d.Caller, buf, sizeof buf);
    if (n == 0) d.CallerEof = true;
    if (n <= 0) return;
    if (d.FirstByteMs < 0) d.FirstByteMs = MsSince(d.Started);
    d.Tail.append(buf, static_cast<size_t>(n));
    if (!d.SawPrompt && d.Tail.find("To continue.") != std::string::npos) {
      d.SawPrompt = true;
      d.PromptMs = MsSince(d.Started);
    }
    if (d.Tail.size() > 64) d.Tail.erase(0, d.Tail.size() - 64);
  }
}

enum class Until { Prompt, Exit, Time };

// Reads the caller's side until the prompt, the end (pidfd) or the time.
// The moment the awaited event was seen, or a default time point on failure.
Clock::time_point Pump(Door& d, Until until, int ms, bool read = true) {
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    pollfd fds[2];
    nfds_t n = 0;
    if (d.PidFd >= 0) fds[n++] = {d.PidFd, POLLIN, 0};
    if (read && d.Caller >= 0 && !d.CallerEof) fds[n++] = {d.Caller, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    const int ready = poll(fds, n, static_cast<int>(std::max<int64_t>(left, 0)));
    const Clock::time_point now = Clock::now();
    if (ready > 0) {
      const bool ended = d.PidFd >= 0 && (fds[0].revents & POLLIN);
      if (read && d.Caller >= 0) ReadCaller(d);
      if (until == Until::Exit && ended) return now;
      if (until == Until::Prompt && d.SawPrompt) return now;
      if (ended) return {};
    }
    if (now >= end) return until == Until::Time ? now : Clock::time_point{};
  }
}

// Waits for the end; the processor time of the whole process (wait4), -1
// when it did not end with exit code 0.
double Reap(Door& d, double* cpuMs = nullptr) {
  int status = 0;
  rusage usage{};
  if (wait4(d.Pid, &status, 0, &usage) != d.Pid) return -1;
  for (int* fd : {&d.Caller, &d.PidFd})
    if (*fd >= 0) close(*fd), *fd = -1;
  if (cpuMs)
    *cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
             (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}

void Fail(const std::string& program, const char* what) {
  std::fprintf(stderr, "%s: %s\n", program.c_str(), what);
  std::exit(1);
}

int Threads(pid_t pid) {
  std::error_code ec;
  int n = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++n;
  return n;
}

long ProcField(pid_t pid, const char* file, std::string_view field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, field.size(), field) == 0) return std::strtol(line.c_str() + field.size(), nullptr, 10);
  return -1;
}

struct Figures {
  std::vector<double> FirstByte, Screen, Wall, Cpu, Rss, Pss, Enter, Hangup, Stuck, Threads;
};

// A whole session, ENTER at a random moment of the prompt's frame.
void Session(const std::string& program, const NodeDirectory& node, std::mt19937& rng, Figures& f) {
  Door d = Start(program, node);
  if (Pump(d, Until::Prompt, 15000) == Clock::time_point{}) Fail(program, "never reached its prompt");
  f.Threads.push_back(Threads(d.Pid));
  Pump(d, Until::Time, std::uniform_int_distribution<int>(0, 39)(rng));
  const Clock::time_point acted = Clock::now();
  if (send(d.Caller, "\r", 1, MSG_NOSIGNAL) != 1) Fail(program, "took no ENTER");
  const Clock::time_point ended = Pump(d, Until::Exit, 15000);
  double cpu = 0;
  if (ended == Clock::time_point{} || Reap(d, &cpu) != 0) Fail(program, "did not end with 0 after ENTER");
  f.FirstByte.push_back(d.FirstByteMs);
  f.Screen.push_back(d.PromptMs);
  f.Enter.push_back(MsBetween(acted, ended));
  f.Wall.push_back(d.PromptMs + MsBetween(acted, ended));
  f.Cpu.push_back(cpu);
}

void Hangup(const std::string& program, const NodeDirectory& node, std::mt19937& rng, Figures& f) {
  Door d = Start(program, node);
  if (Pump(d, Until::Prompt, 15000) == Clock::time_point{}) Fail(program, "never reached its prompt");
  Pump(d, Until::Time, std::uniform_int_distribution<int>(0, 39)(rng));
  const Clock::time_point acted = Clock::now();
  close(d.Caller);
  d.Caller = -1;
  const Clock::time_point ended = Pump(d, Until::Exit, 15000);
  if (ended == Clock::time_point{} || Reap(d) != 0) Fail(program, "did not end with 0 after the hang-up");
  f.Hangup.push_back(MsBetween(acted, ended));
}

// The program's own peak resident memory, read at its exit stop.
void PeakRss(const std::string& program, const NodeDirectory& node, Figures& f) {
  Door d = Start(program, node, /*traced=*/true);
  if (Pump(d, Until::Prompt, 15000) == Clock::time_point{}) Fail(program, "never reached its prompt");
  if (send(d.Caller, "\r", 1, MSG_NOSIGNAL) != 1) Fail(program, "took no ENTER");
  long peak = -1;
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(d.Pid, &status, WNOHANG);
    if (r == 0) {
      Pump(d, Until::Time, 5);
      continue;
    }
    if (r != d.Pid) Fail(program, "was lost");
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    int deliver = 0;
    if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8)))
      peak = ProcField(d.Pid, "status", "VmHWM:");
    else
      deliver = WSTOPSIG(status);
    ptrace(PTRACE_CONT, d.Pid, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(deliver)));
  }
  close(d.Caller);
  if (peak < 0) Fail(program, "had no exit stop to read its memory at");
  f.Rss.push_back(static_cast<double>(peak));
}

// nodes doors at the prompt at once: their proportional set sizes per node.
void Nodes(const std::string& program, const NodeDirectory& node, size_t nodes, Figures& f) {
  std::vector<Door> doors;
  for (size_t i = 0; i < nodes; ++i) doors.push_back(Start(program, node));
  for (Door& d : doors)
    if (Pump(d, Until::Prompt, 60000) == Clock::time_point{}) Fail(program, "a node never reached its prompt");
  long pss = 0;
  for (Door& d : doors) pss += ProcField(d.Pid, "smaps_rollup", "Pss:");
  for (Door& d : doors) send(d.Caller, "\r", 1, MSG_NOSIGNAL);
  for (Door& d : doors) {
    if (Pump(d, Until::Exit, 15000) == Clock::time_point{}) Fail(program, "a node did not end after ENTER");
    if (Reap(d) != 0) Fail(program, "a node did not end with 0");
  }
  f.Pss.push_back(static_cast<double>(pss) / static_cast<double>(nodes));
}

// The caller never reads what the door writes and hangs up after 3 s.
void Stuck(const std::string& stuckDoor, const char* flavour, const NodeDirectory& node, Figures& f) {
  Door d = Start(stuckDoor, node, false, flavour);
  Pump(d, Until::Time, 3000, /*read=*/false);
  const Clock::time_point acted = Clock::now();
  shutdown(d.Caller, SHUT_RDWR);
  close(d.Caller);
  d.Caller = -1;
  const Clock::time_point ended = Pump(d, Until::Exit, 15000, false);
  if (ended == Clock::time_point{}) Fail(stuckDoor, "did not end after the stuck caller hung up");
  Reap(d);  // a lost caller may end with any code the door gives it
  f.Stuck.push_back(MsBetween(acted, ended));
}

std::string Cell(const std::vector<double>& v, int decimals) {
  if (v.empty()) return "-";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, Median(v));
  return buf;
}

std::string Ratio(const std::vector<double>& oldV, const std::vector<double>& newV) {
  if (oldV.empty() || newV.empty() || Median(oldV) <= 0) return "-";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", Median(newV) / Median(oldV));
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OLD_DIR NEW_DIR [runs] [nodes] [stuck runs]\n", argv[0]);
    return 2;
  }
  const std::string dirs[2] = {argv[1], argv[2]};
  const int runs = argc > 3 ? std::atoi(argv[3]) : 30;
  const size_t nodes = argc > 4 ? static_cast<size_t>(std::atoi(argv[4])) : 200;
  const int stuckRuns = argc > 5 ? std::atoi(argv[5]) : 5;
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  const NodeDirectory node;
  std::mt19937 rng(24);
  const char* programs[2] = {"countdown", "countdown2"};
  const char* flavours[2] = {"dos", "os2"};
  Figures f[2][2];  // [program][build]
  // Every kind of run alternates the builds, run by run.
  for (int i = 0; i < runs; ++i)
    for (int p = 0; p < 2; ++p)
      for (int b = 0; b < 2; ++b) {
        const std::string program = dirs[b] + "/" + programs[p];
        Session(program, node, rng, f[p][b]);
        Hangup(program, node, rng, f[p][b]);
        if (i < std::max(runs / 3, 5)) PeakRss(program, node, f[p][b]);
      }
  for (int round = 0; round < 3 && nodes > 0; ++round)
    for (int p = 0; p < 2; ++p)
      for (int b = 0; b < 2; ++b) Nodes(dirs[b] + "/" + programs[p], node, nodes, f[p][b]);
  for (int i = 0; i < stuckRuns; ++i)
    for (int p = 0; p < 2; ++p)
      for (int b = 0; b < 2; ++b) Stuck(dirs[b] + "/stuck_door", flavours[p], node, f[p][b]);

  struct Row {
    const char* Name;
    std::vector<double> Figures::*Values;
    int Decimals;
  };
  const Row rows[] = {
      {"start to first byte (ms)", &Figures::FirstByte, 2},
      {"full first screen (ms)", &Figures::Screen, 2},
      {"session wall (ms)", &Figures::Wall, 2},
      {"session CPU (ms)", &Figures::Cpu, 2},
      {"peak RSS (kB)", &Figures::Rss, 0},
      {"PSS per node (kB)", &Figures::Pss, 0},
      {"ENTER to exit (ms)", &Figures::Enter, 2},
      {"hang-up to exit (ms)", &Figures::Hangup, 2},
      {"stuck caller to exit (ms)", &Figures::Stuck, 2},
      {"threads at the prompt", &Figures::Threads, 0},
  };
  std::printf("old: %s\nnew: %s\n%d runs each (peak RSS %d), %zu nodes, %d stuck callers; medians\n\n",
              dirs[0].c_str(), dirs[1].c_str(), runs, std::max(runs / 3, 5), nodes, stuckRuns);
  std::printf("%-28s %10s %10s %8s   %10s %10s %8s\n", "", "countdown", "", "", "countdown2", "", "");
  std::printf("%-28s %10s %10s %8s   %10s %10s %8s\n", "row", "old", "new", "new/old", "old", "new", "new/old");
  for (const Row& r : rows)
    std::printf("%-28s %10s %10s %8s   %10s %10s %8s\n", r.Name, Cell(f[0][0].*r.Values, r.Decimals).c_str(),
                Cell(f[0][1].*r.Values, r.Decimals).c_str(), Ratio(f[0][0].*r.Values, f[0][1].*r.Values).c_str(),
                Cell(f[1][0].*r.Values, r.Decimals).c_str(), Cell(f[1][1].*r.Values, r.Decimals).c_str(),
                Ratio(f[1][0].*r.Values, f[1][1].*r.Values).c_str());
  return 0;
}
