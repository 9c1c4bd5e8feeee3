// Both programs under each BBS as it really starts a door. Every node
// directory under docs/examples/nodes with a bbs.start file holds a BBS's drop
// files exactly as it writes them and says how it starts the door: on a
// pseudo-terminal that is the door's controlling terminal, on a socket the door
// inherits, or by waiting on a port for the door to connect. Each is run as
// that BBS runs it; an independent emulator reads the caller's screen.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/door_report.h"
#include "support/door_run.h"
#include "support/scratch_dir.h"
#include "support/tcp_line.h"

namespace {

namespace fs = std::filesystem;

enum class StartedOn { Pty, Socket, ConnectBack };

// One bbs.start, read as written.
struct BbsStart {
  std::string Name;  // the node directory's name
  StartedOn Line = StartedOn::Pty;
  bool TermSet = false;
  std::string Term;
  int Fd = 3;
  std::string Args;
  std::string Env;
  int Node = 1;
  bool Telnet = false;
  std::vector<std::string> Problems;  // what the file says that the test cannot follow
};

std::string Trimmed(std::string text) {
  const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  text.erase(text.begin(), std::find_if_not(text.begin(), text.end(), blank));
  text.erase(std::find_if_not(text.rbegin(), text.rend(), blank).base(), text.end());
  return text;
}

BbsStart ReadBbsStart(const fs::path& dir) {
  BbsStart start;
  start.Name = dir.filename().string();
  std::ifstream in(dir / "bbs.start");
  std::string line;
  std::map<std::string, bool> seen;
  while (std::getline(in, line)) {
    line = Trimmed(line);
    if (line.empty() || line[0] == '#') continue;
    const size_t equals = line.find('=');
    if (equals == std::string::npos) {
      start.Problems.push_back("no key=value: " + line);
      continue;
    }
    const std::string key = Trimmed(line.substr(0, equals));
    const std::string value = Trimmed(line.substr(equals + 1));
    seen[key] = true;
    if (key == "line") {
      if (value == "pty")
        start.Line = StartedOn::Pty;
      else if (value == "socket")
        start.Line = StartedOn::Socket;
      else if (value == "connect-back")
        start.Line = StartedOn::ConnectBack;
      else
        start.Problems.push_back("line=" + value);
    } else if (key == "term") {
      start.TermSet = !value.empty();
      start.Term = value;
    } else if (key == "fd") {
      start.Fd = std::atoi(value.c_str());
      if (start.Fd < 3) start.Problems.push_back("fd=" + value);
    } else if (key == "args") {
      start.Args = value;
    } else if (key == "env") {
      start.Env = value;
    } else if (key == "node") {
      start.Node = std::atoi(value.c_str());
    } else if (key == "telnet") {
      if (value != "yes" && value != "no") start.Problems.push_back("telnet=" + value);
      start.Telnet = value == "yes";
    } else if (key != "source") {
      start.Problems.push_back("unknown key " + key);
    }
  }
  if (!seen["line"]) start.Problems.push_back("no line=");
  return start;
}

// The node directories that say how their BBS starts the door, by name.
std::vector<std::string> NodeNames() {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(NODES_DIR, error))
    if (entry.is_directory() && fs::exists(entry.path() / "bbs.start")) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::string Substitute(std::string text, const std::map<std::string, std::string>& values) {
  for (const auto& [key, value] : values) {
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
      text.replace(at, key.size(), value);
  }
  return text;
}

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// One run of a program under a BBS: a copy of the node directory (the door may
// leave files behind), the program started as the BBS starts it, the caller's
// screen read by an emulator.
class BbsRun {
 public:
  BbsRun(const BbsStart& start, const Program& program) : start_(start) {
    fs::copy(fs::path(NODES_DIR) / start.Name, node_.Path(), fs::copy_options::recursive);
    int port = 0;
    if (start.Line == StartedOn::ConnectBack) {
      listener_ = TcpListen(AF_INET, port);
      EXPECT_GE(listener_, 0);
    }
    // The lines are split into words first, so a directory with blanks in its
    // name stays one word.
    const std::map<std::string, std::string> values = {{"{dir}", node_.Path()},
                                                       {"{node}", std::to_string(start.Node)},
                                                       {"{port}", std::to_string(port)},
                                                       {"{fd}", std::to_string(start.Fd)}};
    ChildOptions o;
    o.Program = program.Path;
    for (const auto& word : Words(start.Args)) o.Args.push_back(Substitute(word, values));
    for (const auto& word : Words(start.Env)) {
      const size_t equals = word.find('=');
      const std::string value = equals == std::string::npos ? "" : word.substr(equals + 1);
      o.Env.emplace_back(word.substr(0, equals), Substitute(value, values));
    }
    if (start.TermSet)
      o.Env.emplace_back("TERM", start.Term);
    else
      o.UnsetEnv.push_back("TERM");
    o.Cwd = node_.Path();
    o.SysopTerminal = false;  // a BBS runs as a service: the door has no sysop's terminal of its own
    switch (start.Line) {
      case StartedOn::Pty:
        o.Caller = CallerLine::Pty;
        o.StderrToCaller = true;
        break;
      case StartedOn::Socket: {
        // A TCP connection over loopback, as a BBS's own caller socket is.
        int caller = -1, door = -1;
        EXPECT_TRUE(TcpPair(AF_INET, caller, door));
        o.Caller = CallerLine::InheritedSocket;
        o.InheritedFd = start.Fd;
        o.CallerSocket[0] = caller;
        o.CallerSocket[1] = door;
        break;
      }
      case StartedOn::ConnectBack:
        o.Caller = CallerLine::None;
        break;
    }
    child_ = std::make_unique<ChildProcess>(o);
  }
  ~BbsRun() {
    child_.reset();
    if (callerFd_ >= 0) close(callerFd_);
    if (listener_ >= 0) close(listener_);
  }

  // Reads what reached the caller and feeds it to the caller's emulator;
  // the emulator's answers go back as a terminal's would.
  void Update(int ms) {
    child_->Pump(start_.Line == StartedOn::ConnectBack ? ms / 2 : ms);
    if (start_.Line == StartedOn::ConnectBack) PumpConnectBack(ms / 2);
    const std::string& bytes = Bytes();
    if (bytes.size() > seen_) {
      Caller.FeedCp437(std::string_view(bytes).substr(seen_));
      seen_ = bytes.size();
    }
    if (const std::string replies = Caller.TakeReplies(); !replies.empty()) Send(replies);
  }
  bool WaitForCaller(std::string_view text, int timeoutMs = 15000) {
    const int64_t end = TestNow() + timeoutMs;
    while (!ScreenShows(Caller, text)) {
      if (TestNow() >= end) return false;
      if (!child_->Running()) {
        Update(50);
        return ScreenShows(Caller, text);
      }
      Update(20);
    }
    return true;
  }
  void Send(std::string_view bytes) {
    if (start_.Line != StartedOn::ConnectBack) return child_->CallerSend(bytes);
    if (callerFd_ >= 0 && send(callerFd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0) ADD_FAILURE() << "send";
  }
  void HangUp() {
    if (start_.Line != StartedOn::ConnectBack) return child_->CallerClose();
    if (callerFd_ >= 0) close(callerFd_);
    callerFd_ = -1;
  }
  int Wait(int timeoutMs = 15000) {
    const int64_t end = TestNow() + timeoutMs;
    while (child_->Running() && TestNow() < end) Update(20);
    const int code = child_->Wait(std::max<int64_t>(end - TestNow(), 0));
    Update(0);
    return code;
  }
  const std::string& Bytes() const {
    return start_.Line == StartedOn::ConnectBack ? connectBackBytes_ : child_->CallerBytes;
  }
  std::string Describe() const {
    return "caller's screen:\n" + Caller.ScreenText() + "\nstderr:\n" + child_->StderrBytes;
  }

  VTermScreenReader Caller{25, 80};

 private:
  static int64_t TestNow() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  // The BBS's side of a connect-back line: the door's connection, once it
  // comes, then whatever the door sends on it.
  void PumpConnectBack(int ms) {
    if (callerFd_ < 0 && listener_ >= 0) {
      callerFd_ = TcpAccept(listener_, ms);
      if (callerFd_ >= 0) {
        close(listener_);
        listener_ = -1;
      }
      return;
    }
    if (callerFd_ < 0) return;
    pollfd p{callerFd_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return;
    char buffer[65536];
    const ssize_t n = read(callerFd_, buffer, sizeof buffer);
    if (n > 0) connectBackBytes_.append(buffer, static_cast<size_t>(n));
  }

  BbsStart start_;
  ScratchDir node_;
  std::unique_ptr<ChildProcess> child_;
  int listener_ = -1;
  int callerFd_ = -1;
  std::string connectBackBytes_;
  size_t seen_ = 0;
};

struct BbsCase {
  std::string Node;
  const Program* Prog;
};

std::vector<BbsCase> Cases() {
  std::vector<BbsCase> cases;
  for (const auto& name : NodeNames())
    for (const Program* p : {&kCountdown, &kCountdown2}) cases.push_back({name, p});
  return cases;
}

void PrintTo(const BbsCase& c, std::ostream* os) { *os << c.Node << " " << c.Prog->Name; }

class RealBbs : public ::testing::TestWithParam<BbsCase> {
 protected:
  BbsStart Start() const {
    BbsStart start = ReadBbsStart(fs::path(NODES_DIR) / GetParam().Node);
    for (const auto& problem : start.Problems) ADD_FAILURE() << GetParam().Node << "/bbs.start: " << problem;
    return start;
  }
  // What the caller received, as the BBS said the door should speak to it.
  static void ExpectWhatTheCallerReceived(const BbsStart& start, const BbsRun& run) {
    const std::string& bytes = run.Bytes();
    if (start.Telnet) {
      EXPECT_NE(bytes.find('\xff'), std::string::npos) << "the door's telnet offers";
    } else {
      EXPECT_EQ(bytes.find('\xff'), std::string::npos) << "a telnet byte (IAC) reached a raw line";
    }
    if (start.Line == StartedOn::Pty) {
      // The door's terminal is the caller's: nothing of the sysop's screen.
      for (const char* local : {"ALT-C to Chat", "Time Left", "\x1b[?1049h"})
        EXPECT_EQ(bytes.find(local), std::string::npos) << "the sysop's screen reached the caller: " << local;
      EXPECT_EQ(run.Caller.RowText(25), "");
    }
  }
};

TEST_P(RealBbs, CallerSeesTheReportAndEnterEndsIt) {
  const BbsStart start = Start();
  if (!start.Problems.empty()) return;
  BbsRun run(start, *GetParam().Prog);
  ASSERT_TRUE(run.WaitForCaller("To continue.")) << run.Describe();
  ExpectReport(run.Caller, "caller");
  run.Send("\r");
  EXPECT_EQ(run.Wait(), 0) << run.Describe();
  ExpectWhatTheCallerReceived(start, run);
}

TEST_P(RealBbs, CallerHangingUpEndsTheDoor) {
  const BbsStart start = Start();
  if (!start.Problems.empty()) return;
  BbsRun run(start, *GetParam().Prog);
  ASSERT_TRUE(run.WaitForCaller("To continue.")) << run.Describe();
  run.HangUp();
  EXPECT_EQ(run.Wait(), 0) << run.Describe();
  ExpectWhatTheCallerReceived(start, run);
}

INSTANTIATE_TEST_SUITE_P(NodeDirectories, RealBbs, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<BbsCase>& info) {
                           std::string name = info.param.Node + "_" + info.param.Prog->Name;
                           const auto notAlnum = [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); };
                           std::replace_if(name.begin(), name.end(), notAlnum, '_');
                           return name;
                         });

// A line the door cannot use is a set-up failure: the fatal message on
// standard error (there is no sysop's terminal), the fatal exit code, and not a
// byte on standard output, where a caller could be.
struct FailureCase {
  const char* Name;
  const Program* Prog;
  std::vector<std::string> DropFile;  // its name, then its lines
  std::vector<std::string> Args;
  bool ClosedPort;  // PORTICO_COM1=tcp:127.0.0.1:<a port nobody listens on>
  std::vector<std::string> Messages;
};

const std::vector<std::string> kDoor32Handle77 = {"door32.sys", "2", "77", "115200", "Interop Test BBS", "1",
                                                  "Jane Caller", "testcaller", "100", "546", "1", "1"};
const std::vector<std::string> kDoorSys = {"DOOR.SYS", "COM1:", "57600", "8", "1", "57600", "Y", "Y", "Y", "Y",
                                           "Jane Caller", "Springfield", "123-456-7890", "123-456-7890", "NOPE",
                                           "100", "14", "12/16/26", "15360", "256", "GR"};
const char* const kHandleMessage = "HEY! The line handle from the BBS can't be used!";

std::vector<FailureCase> FailureCases() {
  return {
      {"Door32Handle77", &kCountdown, kDoor32Handle77, {}, false, {kHandleMessage, "handle 77: Bad file descriptor"}},
      {"Door32Handle77", &kCountdown2, kDoor32Handle77, {}, false, {kHandleMessage, "handle 77: Bad file descriptor"}},
      {"HandleSwitch77", &kCountdown2, kDoorSys, {"/H77"}, false, {kHandleMessage, "handle 77: Bad file descriptor"}},
      {"ConnectRefused", &kCountdown, kDoorSys, {}, true,
       {"You need a FOSSIL DRIVER to run this DOOR!", ": Connection refused"}},
      {"ConnectRefused", &kCountdown2, kDoorSys, {}, true,
       {"Unable to initialise COM1 - It is either being used by another", ": Connection refused"}},
  };
}

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.Name << " " << c.Prog->Name; }

class LineFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(LineFailure, EndsWithTheFatalMessageAndExitCode) {
  const FailureCase& c = GetParam();
  NodeDirectory node;
  const bool door32 = c.DropFile[0] == "door32.sys";
  node.Config(door32 ? "DOOR32.SYS" : "DOOR.SYS");
  node.File(c.DropFile[0], std::vector<std::string>(c.DropFile.begin() + 1, c.DropFile.end()));
  ChildOptions o;
  o.Program = c.Prog->Path;
  o.Args = {"/D" + node.Path(), "/N1"};
  o.Args.insert(o.Args.end(), c.Args.begin(), c.Args.end());
  o.Cwd = node.Path();
  o.Caller = CallerLine::PipePair;
  o.SysopTerminal = false;
  std::string setting;
  if (c.ClosedPort) {
    int port = 0;
    const int gone = TcpListen(AF_INET, port);
    ASSERT_GE(gone, 0);
    close(gone);
    setting = "PORTICO_COM1=tcp:127.0.0.1:" + std::to_string(port);
    o.Env = {{"PORTICO_COM1", setting.substr(setting.find('=') + 1)}};
  }
  DoorRun run(o);
  EXPECT_EQ(run.Wait(10000), c.Prog->FatalCode) << run.Child().StderrBytes;
  const std::string& err = run.Child().StderrBytes;
  for (const auto& message : c.Messages) EXPECT_NE(err.find(message), std::string::npos) << err;
  if (!setting.empty()) {
    EXPECT_NE(err.find(setting + ": Connection refused"), std::string::npos) << err;
  }
  EXPECT_EQ(run.Child().CallerBytes, "") << "sent on standard output";
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, LineFailure, ::testing::ValuesIn(FailureCases()),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                           return std::string(info.param.Name) + "_" + info.param.Prog->Name;
                         });

}  // namespace
