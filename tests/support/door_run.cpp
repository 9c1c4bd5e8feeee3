#include "support/door_run.h"

#include <utility>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>

namespace {
constexpr int kWidestScreen = 200;  // cells past a screen's edge read as blanks

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

void NodeDirectory::Config(std::string_view kind, std::string_view line4, std::string_view sysop) {
  File("quelmark.cfg", {"Portico Test BBS", std::string(sysop), std::string(kind), std::string(line4)});
}

void NodeDirectory::File(std::string_view name, const std::vector<std::string>& lines) {
  std::string bytes;
  for (const auto& line : lines) bytes += line + "\r\n";
  dir_.Write(name, bytes);
}

ChildOptions CallerOnSocketPair(std::string program, const NodeDirectory& node,
                                const std::vector<std::string>& switches) {
  ChildOptions o;
  o.Program = std::move(program);
  o.Args = {"/D" + node.Path()};
  o.Args.insert(o.Args.end(), switches.begin(), switches.end());
  o.Cwd = node.Path();
  o.Caller = CallerLine::SocketPair;
  return o;
}

void NodeDirectory::DoorSys(std::string_view name, std::string_view minutes, std::string_view graphics,
                            std::string_view node) {
  File("door.sys", {"COM1:", "38400", "8", std::string(node), "38400", "Y", "Y", "Y", "Y", std::string(name),
                    "Springfield, IL", "217-555-0100", "217-555-0199", "SECRET", "100", "12", "12/23/97", "3600",
                    std::string(minutes), std::string(graphics)});
}

DoorRun::DoorRun(const ChildOptions& options)
    : Sysop(options.TermRows, options.TermCols),
      Caller(options.CallerRows, options.CallerCols),
      child_(std::make_unique<ChildProcess>(options)) {
  if (child_->SysopMaster() >= 0) sysopHold_ = open(ptsname(child_->SysopMaster()), O_RDWR | O_NOCTTY | O_CLOEXEC);
}

DoorRun::~DoorRun() {
  child_.reset();
  if (sysopHold_ >= 0) close(sysopHold_);
}

void DoorRun::Update(int ms) {
  child_->Pump(ms);
  if (child_->SysopBytes.size() > sysopSeen_) {
    Sysop.Feed(std::string_view(child_->SysopBytes).substr(sysopSeen_));
    sysopSeen_ = child_->SysopBytes.size();
  }
  if (child_->CallerBytes.size() > callerSeen_) {
    Caller.FeedCp437(std::string_view(child_->CallerBytes).substr(callerSeen_));
    callerSeen_ = child_->CallerBytes.size();
  }
  if (const std::string r = Sysop.TakeReplies(); !r.empty()) child_->SysopType(r);
  if (const std::string r = Caller.TakeReplies(); !r.empty()) child_->CallerSend(r);
}

bool DoorRun::WaitUntil(const std::function<bool()>& pred, int timeoutMs) {
  const int64_t end = NowMs() + timeoutMs;
  for (;;) {
    Update(0);
    if (pred()) return true;
    if (NowMs() >= end) return false;
    // A program that has ended shows nothing more once its last bytes are in.
    if (!child_->Running()) {
      Update(50);
      return pred();
    }
    Update(20);
  }
}

bool DoorRun::WaitForSysop(std::string_view text, int timeoutMs) {
  return WaitUntil([&] { return ScreenShows(Sysop, text); }, timeoutMs);
}

bool DoorRun::WaitForCaller(std::string_view text, int timeoutMs) {
  return WaitUntil([&] { return ScreenShows(Caller, text); }, timeoutMs);
}

int DoorRun::Wait(int timeoutMs) {
  const int code = child_->Wait(timeoutMs);
  Update(0);
  return code;
}

bool ScreenShows(const VTermScreenReader& screen, std::string_view text) {
  return screen.ScreenText().find(text) != std::string::npos;
}

int ColumnOf(const VTermScreenReader& screen, int y, std::string_view text) {
  // Cell by cell, so a character of several UTF-8 bytes counts as one column.
  std::vector<std::string> cells;
  for (int x = 1; x <= kWidestScreen; ++x) cells.push_back(Utf8Of(screen.At(x, y).Ch));
  for (size_t x = 0; x < cells.size(); ++x) {
    std::string run;
    for (size_t i = x; i < cells.size() && run.size() < text.size(); ++i) run += cells[i];
    if (run.compare(0, text.size(), text) == 0) return static_cast<int>(x) + 1;
  }
  return 0;
}
