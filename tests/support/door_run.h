// A whole door run as a BBS starts one: a node directory holding the
// configuration and the drop file (written with CR LF, in lower case, as BBSes
// on Linux leave them), the program started on it, and an independent
// terminal emulator on each side reading what the caller and the sysop see.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/child.h"
#include "support/scratch_dir.h"
#include "support/vterm_screen.h"

// A node directory. Every file is written with CR LF line ends.
class NodeDirectory {
 public:
  // quelmark.cfg: BBS name, sysop, drop-file kind, rate or inactivity limit.
  void Config(std::string_view kind, std::string_view line4 = "0", std::string_view sysop = "Sysop Name");
  // Any file of the directory, line by line.
  void File(std::string_view name, const std::vector<std::string>& lines);
  // door.sys for a caller on COM1 with this name, minutes and graphics line.
  void DoorSys(std::string_view name = "John Quincy Public", std::string_view minutes = "60",
               std::string_view graphics = "GR", std::string_view node = "2");
  const std::string& Path() const { return dir_.Path(); }

 private:
  ScratchDir dir_;
};

// A door started as a BBS starts one for a caller on a socket pair: the
// program on the node directory (/D<node>, then the switches given), in it.
ChildOptions CallerOnSocketPair(std::string program, const NodeDirectory& node,
                                const std::vector<std::string>& switches = {});

class DoorRun {
 public:
  // Starts the program; the caller's emulator is the options' caller size
  // (80x25 unless set), the sysop's the size of the sysop's terminal.
  explicit DoorRun(const ChildOptions& options);
  ~DoorRun();
  DoorRun(const DoorRun&) = delete;
  DoorRun& operator=(const DoorRun&) = delete;

  // Reads what the program wrote since the last look and feeds it to the
  // emulators; what the emulators answer goes back, as a terminal's would.
  void Update(int ms = 20);
  // Updates until pred() holds, the program ends or timeoutMs passes;
  // returns pred().
  bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 15000);
  bool WaitForSysop(std::string_view text, int timeoutMs = 15000);
  bool WaitForCaller(std::string_view text, int timeoutMs = 15000);
  // The exit code (see ChildProcess::Wait); the emulators are up to date.
  int Wait(int timeoutMs = 15000);

  ChildProcess& Child() { return *child_; }
  VTermScreenReader Sysop;
  VTermScreenReader Caller;

 private:
  std::unique_ptr<ChildProcess> child_;
  // Our own hold on the sysop's terminal. A pty master reads as hung up while
  // no process has the terminal open (between the child's start and the
  // program opening /dev/tty, and after it ends); holding it keeps the
  // terminal from being taken for gone, and readable to the end.
  int sysopHold_ = -1;
  size_t sysopSeen_ = 0;
  size_t callerSeen_ = 0;
};

// True when the screen shows text somewhere.
bool ScreenShows(const VTermScreenReader& screen, std::string_view text);
// The column (1-based) where text starts in row y, 0 when it is not there.
int ColumnOf(const VTermScreenReader& screen, int y, std::string_view text);
