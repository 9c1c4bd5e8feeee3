#include "support/door_side.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <stdexcept>

#include <portico/door/setup/state.h>
#include <portico/door/setup/state_internal.h>
#include <portico/platform/serial/serial.h>

using namespace portico;

int64_t TestNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

DoorSide StartDoorSide(const DoorSideOptions& options, const std::function<int()>& body) {
  DoorSide side;
  int childIn = -1, childOut = -1;
  switch (options.Line) {
    case CallerLine::SocketPair: {
      int sv[2];
      if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) throw std::runtime_error("socketpair failed");
      side.CallerIn = sv[0];
      side.CallerOut = dup(sv[0]);
      childIn = sv[1];
      childOut = dup(sv[1]);
      break;
    }
    case CallerLine::PipePair: {
      int toDoor[2], fromDoor[2];
      if (pipe(toDoor) != 0 || pipe(fromDoor) != 0) throw std::runtime_error("pipe failed");
      side.CallerOut = toDoor[1];
      side.CallerIn = fromDoor[0];
      childIn = toDoor[0];
      childOut = fromDoor[1];
      break;
    }
    case CallerLine::Pty: {
      int master, slave;
      if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
      side.CallerIn = master;
      side.CallerOut = dup(master);
      childIn = slave;
      childOut = dup(slave);
      break;
    }
    default:
      throw std::runtime_error("not a caller's line for a door side");
  }
  fflush(nullptr);
  side.Pid = fork();
  if (side.Pid < 0) throw std::runtime_error("fork failed");
  if (side.Pid == 0) {
    setsid();
    if (options.ControllingTerminal) ioctl(childIn, TIOCSCTTY, 0);
    dup2(childIn, STDIN_FILENO);
    dup2(childOut, STDOUT_FILENO);
    for (int fd = STDERR_FILENO + 1; fd < 1024; ++fd)
      if (fd != options.ExtraFd) close(fd);
    signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    alarm(30);
    ResetDoorState();
    ComResetForTest();
    _exit(body());
  }
  close(childIn);
  close(childOut);
  for (int fd : {side.CallerIn, side.CallerOut}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  return side;
}

int FinishDoorSide(DoorSide& side, int timeoutMs) {
  if (side.Pid <= 0) return -1;
  const int64_t end = TestNowMs() + timeoutMs;
  int status = 0;
  for (;;) {
    const pid_t r = waitpid(side.Pid, &status, WNOHANG);
    if (r == side.Pid) break;
    if (TestNowMs() >= end) {
      kill(side.Pid, SIGKILL);
      waitpid(side.Pid, &status, 0);
      side.Pid = -1;
      return -1;
    }
    poll(nullptr, 0, 10);
  }
  side.Pid = -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

std::string CallerReads(DoorSide& side, size_t want, int timeoutMs) {
  std::string out;
  while (out.size() < want && side.CallerIn >= 0) {
    pollfd p{side.CallerIn, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) break;
    char buffer[65536];
    const ssize_t n = read(side.CallerIn, buffer, std::min(sizeof buffer, want - out.size()));
    if (n > 0) {
      out.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    break;  // end of file, or EIO from a pty whose door side closed
  }
  return out;
}

void CallerWrites(DoorSide& side, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(side.CallerOut, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd p{side.CallerOut, POLLOUT, 0};
      poll(&p, 1, 100);
      continue;
    }
    return;
  }
}

void CallerHangsUp(DoorSide& side) {
  for (int* fd : {&side.CallerIn, &side.CallerOut}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}
