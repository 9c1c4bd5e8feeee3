#include "support/child.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace {
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void OpenPty(int& master, int& slave, int rows, int cols) {
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) throw std::runtime_error("openpty failed");
}

// A socket's peer that has ended is no death of the test's (no SIGPIPE): a
// door may end at once, before the bytes for it are written.
void WriteAll(int fd, std::string_view bytes) {
  bool socket = true;
  while (!bytes.empty()) {
    ssize_t n = socket ? send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) : -1;
    if (n < 0 && socket && errno == ENOTSOCK) socket = false;
    if (!socket) n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, 100);
        continue;
      }
      return;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}
}  // namespace

ChildProcess::ChildProcess(const ChildOptions& o) {
  int sysopSlave = -1;
  if (o.SysopTerminal && o.Caller != CallerLine::Pty) OpenPty(sysopMaster_, sysopSlave, o.TermRows, o.TermCols);

  int childIn = -1, childOut = -1, childExtra = -1;
  switch (o.Caller) {
    case CallerLine::None:
      childIn = open("/dev/null", O_RDONLY);
      childOut = open("/dev/null", O_WRONLY);
      break;
    case CallerLine::SocketPair:
    case CallerLine::InheritedSocket: {
      int sv[2] = {o.CallerSocket[0], o.CallerSocket[1]};
      if (sv[0] < 0) socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
      callerFd_ = callerInFd_ = sv[0];
      if (o.Caller == CallerLine::SocketPair) {
        childIn = sv[1];
        childOut = dup(sv[1]);
      } else {
        childExtra = sv[1];
        childIn = open("/dev/null", O_RDONLY);
        childOut = open("/dev/null", O_WRONLY);
      }
      break;
    }
    case CallerLine::Pty: {
      int m, s;
      OpenPty(m, s, o.TermRows, o.TermCols);
      callerFd_ = callerInFd_ = m;
      childIn = s;
      childOut = dup(s);
      break;
    }
    case CallerLine::PipePair: {
      int toChild[2], fromChild[2];
      if (pipe(toChild) != 0 || pipe(fromChild) != 0) throw std::runtime_error("pipe failed");
      callerFd_ = toChild[1];
      callerInFd_ = fromChild[0];
      childIn = toChild[0];
      childOut = fromChild[1];
      break;
    }
  }
  int errPipe[2];
  if (pipe(errPipe) != 0) throw std::runtime_error("pipe failed");
  stderrFd_ = errPipe[0];

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    setsid();
    if (sysopSlave >= 0) ioctl(sysopSlave, TIOCSCTTY, 0);
    if (o.Caller == CallerLine::Pty) ioctl(childIn, TIOCSCTTY, 0);
    dup2(childIn, 0);
    dup2(childOut, 1);
    dup2(o.StderrToCaller && o.Caller == CallerLine::Pty ? childIn : errPipe[1], 2);
    if (childExtra >= 0 && childExtra != o.InheritedFd) {
      dup2(childExtra, o.InheritedFd);
    } else if (childExtra >= 0) {
      fcntl(childExtra, F_SETFD, 0);  // kept across exec
    }
    // Close everything else the test process holds. The sysop's terminal stays
    // open (its slave side), as a terminal session's does.
    for (int fd = 3; fd < 1024; ++fd)
      if ((fd != o.InheritedFd || childExtra < 0) && fd != sysopSlave) close(fd);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    if (o.Uid != 0 &&
        (setgroups(o.Groups.size(), o.Groups.data()) != 0 || setgid(o.Gid) != 0 || setuid(o.Uid) != 0))
      _exit(123);
    if (!o.Cwd.empty() && chdir(o.Cwd.c_str()) != 0) _exit(121);
    std::vector<std::string> envStrings = {"PATH=/usr/bin:/bin", "TERM=xterm-256color", "LANG=C.UTF-8"};
    auto unset = [&](const std::string& name) {
      std::erase_if(envStrings, [&](const std::string& e) { return e.rfind(name + "=", 0) == 0; });
    };
    for (auto& name : o.UnsetEnv) unset(name);
    for (auto& [k, v] : o.Env) {
      unset(k);
      envStrings.push_back(k + "=" + v);
    }
    std::vector<char*> envp;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = {o.Program};
    args.insert(args.end(), o.Args.begin(), o.Args.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execve(o.Program.c_str(), argv.data(), envp.data());
    _exit(122);
  }
  if (sysopSlave >= 0) close(sysopSlave);
  close(childIn);
  close(childOut);
  if (childExtra >= 0) close(childExtra);
  close(errPipe[1]);
  for (int fd : {sysopMaster_, callerFd_, callerInFd_, stderrFd_})
    if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

ChildProcess::~ChildProcess() {
  if (!exited_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  for (int fd : {sysopMaster_, callerFd_, stderrFd_})
    if (fd >= 0) close(fd);
  if (callerInFd_ >= 0 && callerInFd_ != callerFd_) close(callerInFd_);
}

void ChildProcess::SysopType(std::string_view keys) {
  if (sysopMaster_ >= 0) WriteAll(sysopMaster_, keys);
}

void ChildProcess::CallerSend(std::string_view bytes) {
  if (callerFd_ >= 0) WriteAll(callerFd_, bytes);
}

ssize_t ChildProcess::CallerSendSome(std::string_view bytes) {
  if (callerFd_ < 0) return -1;
  const ssize_t n = send(callerFd_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
  return n;
}

void ChildProcess::CallerClose() {
  if (callerFd_ >= 0) close(callerFd_);
  if (callerInFd_ >= 0 && callerInFd_ != callerFd_) close(callerInFd_);
  callerFd_ = callerInFd_ = -1;
}

void ChildProcess::Pump(int ms) {
  const int64_t end = NowMs() + ms;
  for (;;) {
    pollfd fds[3];
    std::string* sinks[3];
    int n = 0;
    auto add = [&](int fd, std::string* sink) {
      if (fd >= 0) {
        fds[n] = {fd, POLLIN, 0};
        sinks[n++] = sink;
      }
    };
    add(sysopMaster_, &SysopBytes);
    add(callerInFd_, &CallerBytes);
    add(stderrFd_, &StderrBytes);
    const int64_t left = end - NowMs();
    if (n == 0 || poll(fds, static_cast<nfds_t>(n), static_cast<int>(left < 0 ? 0 : left)) <= 0) return;
    for (int i = 0; i < n; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[65536];
      ssize_t r = read(fds[i].fd, buf, sizeof buf);
      if (r > 0) sinks[i]->append(buf, static_cast<size_t>(r));
      else if (r == 0 || (r < 0 && errno != EAGAIN && errno != EINTR)) {
        // A pty master reports a hang-up whenever no process holds the
        // terminal open, also for a moment while the program starts: it is
        // let go only once the program has ended.
        if (fds[i].fd == sysopMaster_) {
          if (Running()) {
            usleep(5000);
            continue;
          }
          close(sysopMaster_);
          sysopMaster_ = -1;
        }
        else if (fds[i].fd == stderrFd_) { close(stderrFd_); stderrFd_ = -1; }
        else if (fds[i].fd == callerInFd_) {
          if (callerInFd_ == callerFd_) callerFd_ = -1;
          close(callerInFd_);
          callerInFd_ = -1;
        }
      }
    }
    if (NowMs() >= end) return;
  }
}

bool ChildProcess::PumpUntil(const std::function<bool()>& pred, int timeoutMs) {
  const int64_t end = NowMs() + timeoutMs;
  while (!pred()) {
    if (NowMs() >= end) return false;
    Pump(20);
  }
  return true;
}

bool ChildProcess::Running() {
  if (exited_) return false;
  int status;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    exited_ = true;
    exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    killedBy_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return false;
  }
  return true;
}

int ChildProcess::Wait(int timeoutMs) {
  const int64_t end = NowMs() + timeoutMs;
  while (Running()) {
    if (NowMs() >= end) return -1;
    Pump(10);
  }
  Pump(50);  // what was still in flight
  return exitStatus_;
}
