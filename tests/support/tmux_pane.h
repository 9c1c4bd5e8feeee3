// A real terminal program for end-to-end tests: one tmux pane, 80x25, on a
// private tmux server (its socket in a scratch directory), in a UTF-8 locale, running a command as a user would
// (a telnet client, say); the test types into it and reads its screen.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/scratch_dir.h"

class TmuxPane {
 public:
  // Starts command (run by the shell) in a new pane. The pane stays, with its
  // last screen, after the command ends.
  explicit TmuxPane(const std::string& command);
  ~TmuxPane();
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  // The screen as text, wrapped lines joined; with escapes, its colours as
  // SGR sequences too.
  std::string Capture(bool escapes = false);
  // Keys as tmux send-keys names them ("Enter", "a").
  void SendKeys(const std::vector<std::string>& keys);
  // The process the pane runs (the command itself when started with exec).
  pid_t PanePid();
  bool PaneDead();

 private:
  std::string Tmux(const std::vector<std::string>& args);
  ScratchDir dir_;
  std::string socket_;
};

// True when tmux and the program at path are installed.
bool HaveTmuxAnd(const char* path);
