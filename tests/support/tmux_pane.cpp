#include "support/tmux_pane.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace {
constexpr const char* kTmux = "/usr/bin/tmux";
}  // namespace

bool HaveTmuxAnd(const char* path) { return access(kTmux, X_OK) == 0 && access(path, X_OK) == 0; }

// The server's socket lives in the pane's scratch directory: private to the
// test, and gone with it.
TmuxPane::TmuxPane(const std::string& command) : socket_(dir_ / "tmux.socket") {
  // The pane keeps its screen when the command ends, so the test can read
  // its last words.
  const std::string conf = dir_.Write("tmux.conf", "set -g remain-on-exit on\nset -g status off\n");
  Tmux({"-f", conf, "new-session", "-d", "-x", "80", "-y", "25", command});
}

TmuxPane::~TmuxPane() { Tmux({"kill-server"}); }

std::string TmuxPane::Tmux(const std::vector<std::string>& args) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    std::vector<std::string> all = {kTmux, "-S", socket_, "-u"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Box lines need a UTF-8 locale; nothing of the test's own terminal.
    std::string env[] = {"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "TERM=xterm-256color", "HOME=" + dir_.Path()};
    char* envp[] = {env[0].data(), env[1].data(), env[2].data(), env[3].data(), nullptr};
    execve(kTmux, argv.data(), envp);
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) text.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  waitpid(pid, nullptr, 0);
  return text;
}

std::string TmuxPane::Capture(bool escapes) {
  if (escapes) return Tmux({"capture-pane", "-p", "-e"});
  return Tmux({"capture-pane", "-p", "-J"});
}

void TmuxPane::SendKeys(const std::vector<std::string>& keys) {
  std::vector<std::string> args = {"send-keys"};
  args.insert(args.end(), keys.begin(), keys.end());
  Tmux(args);
}

pid_t TmuxPane::PanePid() { return static_cast<pid_t>(std::stol("0" + Tmux({"list-panes", "-F", "#{pane_pid}"}))); }

bool TmuxPane::PaneDead() { return Tmux({"list-panes", "-F", "#{pane_dead}"}).starts_with("1"); }
