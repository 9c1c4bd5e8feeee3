// A door run under a BBS that waits for its door to connect (ENiGMA½'s socket
// mode): the BBS listens on 127.0.0.1, the program is started with
// PORTICO_COM1=tcp:127.0.0.1:<port> and no terminal, and each run is timed from
// just before fork() to the connection arriving, to the caller's first byte and
// to the ENTER prompt; the caller then sends CR and the run must end with exit
// code 0. Target: the connection within 10 ms and the first byte within 10 ms of
// start, as for a door on standard input and output (bench_door_start).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/node_directory.h"

namespace {

using Clock = BenchClock;

struct RunFigures {
  double ConnectMs = -1;
  double FirstByteMs = -1;
  double PromptMs = -1;
  int ExitCode = -1;
};

int Listen(int& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(fd, 1) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    std::abort();
  port = ntohs(address.sin_port);
  return fd;
}

RunFigures RunDoor(const char* program, const std::string& node) {
  int port = 0;
  const int listener = Listen(port);
  const std::string setting = "PORTICO_COM1=tcp:127.0.0.1:" + std::to_string(port);
  const std::string dir = "/D" + node;
  RunFigures f;
  const Clock::time_point start = Clock::now();
  const pid_t pid = fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    setsid();  // no controlling terminal: no sysop's screen
    const int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd) dup2(null, fd);
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    if (chdir(node.c_str()) != 0) _exit(121);
    char* const argv[] = {const_cast<char*>(program), const_cast<char*>(dir.c_str()), const_cast<char*>("/N1"),
                          nullptr};
    char* const envp[] = {const_cast<char*>("PATH=/usr/bin:/bin"), const_cast<char*>("LANG=C.UTF-8"),
                          const_cast<char*>("TERM=xterm"), const_cast<char*>(setting.c_str()), nullptr};
    execve(program, argv, envp);
    _exit(122);
  }
  pollfd waiting{listener, POLLIN, 0};
  int caller = -1;
  if (poll(&waiting, 1, 10'000) > 0) caller = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  close(listener);
  if (caller >= 0) {
    f.ConnectMs = MsSince(start);
    std::string received;
    bool crSent = false;
    for (;;) {
      pollfd p{caller, POLLIN, 0};
      if (poll(&p, 1, 10'000) <= 0) break;
      char buf[65536];
      const ssize_t n = read(caller, buf, sizeof buf);
      if (n <= 0) break;
      if (f.FirstByteMs < 0) f.FirstByteMs = MsSince(start);
      const size_t from = received.size() > 16 ? received.size() - 16 : 0;
      received.append(buf, static_cast<size_t>(n));
      if (!crSent && received.find("To continue.", from) != std::string::npos) {
        f.PromptMs = MsSince(start);
        crSent = send(caller, "\r", 1, MSG_NOSIGNAL) == 1;
      }
      if (received.size() > 4096) received.erase(0, received.size() - 16);
    }
    close(caller);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) == pid) f.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return f;
}

void BM_ConnectBackStart(benchmark::State& state) {
  const char* program = state.range(0) == 0 ? COUNTDOWN_PATH : COUNTDOWN2_PATH;
  static const NodeDirectory node("enigma-socket");
  std::vector<double> connect, firstByte, prompt;
  for (auto _ : state) {
    const RunFigures f = RunDoor(program, node.Path());
    if (f.ExitCode != 0 || f.ConnectMs < 0 || f.PromptMs < 0) {
      state.SkipWithError("the door did not connect, reach its prompt and end with exit code 0");
      return;
    }
    state.SetIterationTime(f.PromptMs / 1000.0);
    connect.push_back(f.ConnectMs);
    firstByte.push_back(f.FirstByteMs);
    prompt.push_back(f.PromptMs);
  }
  state.counters["connect_ms_median"] = Median(connect);
  state.counters["connect_ms_max"] = *std::max_element(connect.begin(), connect.end());
  state.counters["first_byte_ms_median"] = Median(firstByte);
  state.counters["prompt_ms_median"] = Median(prompt);
  state.SetLabel(state.range(0) == 0 ? "countdown" : "countdown2");
}

BENCHMARK(BM_ConnectBackStart)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"countdown2"})
    ->UseManualTime()
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
