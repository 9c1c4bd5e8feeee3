// Runs a real program as a BBS would: the sysop's terminal a pseudo-terminal
// (its controlling terminal), the caller's line a socket pair, a pseudo-
// terminal, a pipe pair or an inherited socket; reads what each side shows.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

enum class CallerLine {
  None,             // standard input and output are /dev/null
  SocketPair,       // standard input and output are one end of a socket pair
  Pty,              // standard input and output are a pty slave (also the controlling terminal)
  PipePair,         // standard input a pipe from us, standard output a pipe to us
  InheritedSocket,  // one end of a socket pair at descriptor InheritedFd; stdio /dev/null
};

struct ChildOptions {
  std::string Program;
  std::vector<std::string> Args;
  std::string Cwd;
  // Added to a clean environment (PATH, TERM=xterm-256color, LANG=C.UTF-8); a
  // name given here replaces the clean one, and UnsetEnv takes names out.
  std::vector<std::pair<std::string, std::string>> Env;
  std::vector<std::string> UnsetEnv;
  bool SysopTerminal = true;  // a pty as controlling terminal (not with CallerLine::Pty)
  int TermRows = 25, TermCols = 80;  // the sysop's terminal, or the caller's pty (CallerLine::Pty)
  // The caller's emulator in a DoorRun (for CallerLine::Pty give TermRows and
  // TermCols the same size).
  int CallerRows = 25, CallerCols = 80;
  CallerLine Caller = CallerLine::None;
  int InheritedFd = 5;
  // SocketPair, InheritedSocket: a connected socket to use instead of a new
  // Unix socket pair, the test's end then the door's (the child process owns
  // both from then on).
  int CallerSocket[2] = {-1, -1};
  bool StderrToCaller = false;  // Pty: standard error is the caller's terminal too
  // Non-zero: the program runs as this user, with this group and the
  // supplementary Groups, as a BBS runs a door under an account of its own
  // (the test must be root).
  uid_t Uid = 0;
  gid_t Gid = 0;
  std::vector<gid_t> Groups;
};

class ChildProcess {
 public:
  explicit ChildProcess(const ChildOptions& options);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  void SysopType(std::string_view keys);
  void CallerSend(std::string_view bytes);
  void CallerClose();  // the caller hangs up
  // Sends what the caller's socket takes now, without waiting (a caller who
  // floods the line sends this way between pumps). The bytes taken, or -1
  // once the door's side has shut the line (or it was never a socket).
  ssize_t CallerSendSome(std::string_view bytes);

  // Reads whatever the child wrote, for up to ms milliseconds.
  void Pump(int ms);
  // Pumps until pred() holds or the time is up; returns pred().
  bool PumpUntil(const std::function<bool()>& pred, int timeoutMs);
  // Waits for the child to end, pumping meanwhile. Exit code, 128+signal when
  // killed by a signal, or -1 when it did not end in time.
  int Wait(int timeoutMs);
  bool Running();
  // The signal that killed the program, 0 when it exited by itself.
  int KilledBy() const { return killedBy_; }

  pid_t Pid() const { return pid_; }
  int SysopMaster() const { return sysopMaster_; }
  // Our end of the caller's line (for CallerLine::Pty the master side, whose
  // size the test may change).
  int CallerFd() const { return callerFd_; }

  std::string SysopBytes;   // everything written to the sysop's terminal
  std::string CallerBytes;  // everything the caller received
  std::string StderrBytes;

 private:
  pid_t pid_ = -1;
  int sysopMaster_ = -1;
  int callerFd_ = -1;     // our end for writing to the child (and reading, unless pipes)
  int callerInFd_ = -1;   // our end for reading from the child (pipes: separate)
  int stderrFd_ = -1;
  int exitStatus_ = -1;
  bool exited_ = false;
  int killedBy_ = 0;
};
