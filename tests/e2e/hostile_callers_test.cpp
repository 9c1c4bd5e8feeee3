// Callers who attack the line, against the real programs as a BBS runs them:
// the caller on a TCP connection (so the door speaks telnet) or a socket
// pair, the sysop's terminal a pseudo-terminal.
//
// * A flood of telnet requests from a caller who never reads: the door's
//   memory stays bounded (its resident set, read from /proc, grows by no more
//   than a few MB) and the door ends, as a hang-up after the line's stall
//   limit, even when it only answers negotiation and writes nothing itself;
//   under an address-space limit too.
// * A caller who sends their last keys and half-closes the connection: the
//   door acts on the keys before the hang-up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <pty.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/door_run.h"
#include "support/door_side.h"
#include "support/scratch_dir.h"
#include "support/sysop_pty.h"
#include "support/tcp_line.h"

namespace {

constexpr char IAC = '\xff', DO = '\xfd', DONT = '\xfe', WILL = '\xfb';
constexpr char ECHO_ = 1;

// A field of /proc/<pid>/status in kB, -1 once the process is gone.
long StatusKb(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  return -1;
}

enum class Program { Countdown, Countdown2, Oneliners };

const char* PathOf(Program p) {
  switch (p) {
    case Program::Countdown:
      return COUNTDOWN_PATH;
    case Program::Countdown2:
      return COUNTDOWN2_PATH;
    case Program::Oneliners:
      return ONELINERS_PATH;
  }
  return "";
}

const char* NameOf(Program p) {
  switch (p) {
    case Program::Countdown:
      return "countdown";
    case Program::Countdown2:
      return "countdown2";
    case Program::Oneliners:
      return "oneliners";
  }
  return "";
}

// What the door shows once it waits for the caller's keys.
const char* PromptOf(Program p) { return p == Program::Oneliners ? "Add a line to the wall?" : "To continue."; }

// A node directory and, for oneliners, the working directory with its wall.
struct Bbs {
  NodeDirectory Node;
  ScratchDir Work;
  Bbs() {
    Node.Config("door.sys");
    Node.DoorSys();
    Work.Write("oneliners.cfg", "Portico Test BBS\r\nSysop Name\r\ndoor.sys\r\n0\r\n");
  }
  std::string Wall() const {
    std::ifstream in(Work / "oneliners.dat", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

// The caller's line: a TCP connection (telnet) or a socket pair. The test
// keeps its own descriptor for the caller's socket, to send without reading
// and to half-close it.
ChildOptions StartOn(Program program, const Bbs& bbs, bool tcp, int& callerFd) {
  ChildOptions o = CallerOnSocketPair(PathOf(program), bbs.Node);
  if (program == Program::Oneliners) {
    o.Args.push_back("/N2");
    o.Cwd = bbs.Work.Path();
  }
  int pair[2] = {-1, -1};
  if (tcp) {
    EXPECT_TRUE(TcpPair(AF_INET, pair[0], pair[1]));
  } else {
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  }
  o.CallerSocket[0] = pair[0];
  o.CallerSocket[1] = pair[1];
  callerFd = dup(pair[0]);
  return o;
}

// ---------------------------------------------------------------------------
// The flood.

enum class Flood {
  RefusedOptions,  // every option asked for over and over: refused once each, then no answer at all
  Toggling,        // the door's echo switched off and on over and over: an answer to every request
};

struct FloodRow {
  Program Door;
  Flood Kind;
  bool AddressSpaceLimit;  // the door runs under RLIMIT_AS a little above its size
};

std::string FloodBytes(Flood kind) {
  std::string bytes;
  if (kind == Flood::Toggling) {
    for (int i = 0; i < 2048; ++i) bytes += std::string{IAC, DONT, ECHO_, IAC, DO, ECHO_};
    return bytes;
  }
  for (int option = 0; option < 256; ++option)
    bytes += std::string{IAC, DO, static_cast<char>(option), IAC, WILL, static_cast<char>(option)};
  return bytes;
}

std::string FloodName(const ::testing::TestParamInfo<FloodRow>& info) {
  std::string name = NameOf(info.param.Door);
  name += info.param.Kind == Flood::Toggling ? "_Toggling" : "_RefusedOptions";
  if (info.param.AddressSpaceLimit) name += "_UnderAnAddressSpaceLimit";
  return name;
}

class TelnetFlood : public ::testing::TestWithParam<FloodRow> {};

// The caller floods and never reads. A door that answers every request fills
// its queue and stalls: it must end by itself, as a hang-up. A door that
// answers nothing keeps reading: the caller hangs up after 64 MB, and the
// door must then end at once. Either way its memory stays where it was.
// The address sanitizer's run time keeps freed memory in quarantine and maps
// terabytes of shadow: neither a resident-size bound nor an address-space
// limit says anything about the door under it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryIsMeasurable = false;
#else
constexpr bool kMemoryIsMeasurable = true;
#endif

TEST_P(TelnetFlood, MemoryStaysBoundedAndTheDoorEnds) {
  const FloodRow row = GetParam();
  if (row.AddressSpaceLimit && !kMemoryIsMeasurable) GTEST_SKIP() << "an address-space limit under the address sanitizer";
  Bbs bbs;
  int caller = -1;
  DoorRun run(StartOn(row.Door, bbs, /*tcp=*/true, caller));
  ASSERT_TRUE(run.WaitForCaller(PromptOf(row.Door))) << run.Caller.ScreenText();
  const pid_t pid = run.Child().Pid();
  const long baselineKb = StatusKb(pid, "VmRSS");
  ASSERT_GT(baselineKb, 0);
  if (row.AddressSpaceLimit) {
    const rlim_t limit = (static_cast<rlim_t>(StatusKb(pid, "VmSize")) + 32 * 1024) * 1024;
    const rlimit as{limit, limit};
    ASSERT_EQ(prlimit(pid, RLIMIT_AS, &as, nullptr), 0);
  }
  const int sysopFd = open(ptsname(run.Child().SysopMaster()), O_RDWR | O_NOCTTY);
  fcntl(caller, F_SETFL, fcntl(caller, F_GETFL) | O_NONBLOCK);

  const std::string flood = FloodBytes(row.Kind);
  constexpr uint64_t kHangUpAfter = 64ull << 20;
  uint64_t sent = 0;
  size_t at = 0;
  long peakKb = baselineKb;
  bool hungUp = false;
  const int64_t start = TestNowMs();
  int64_t hungUpAt = -1;
  // From here on nothing reads the caller's side; the sysop's terminal is
  // read (and thrown away) so the door never waits on it.
  while (run.Child().Running() && TestNowMs() - start < 40000) {
    if (!hungUp) {
      const ssize_t n = send(caller, flood.data() + at, flood.size() - at, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) {
        sent += static_cast<uint64_t>(n);
        at = (at + static_cast<size_t>(n)) % flood.size();
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        hungUp = true;  // the door has dropped the line
      }
      if (row.Kind == Flood::RefusedOptions && sent >= kHangUpAfter) {
        shutdown(caller, SHUT_RDWR);  // the harness holds the socket too: hang up, not just close
        hungUp = true;
        hungUpAt = TestNowMs();
      }
    }
    const long rss = StatusKb(pid, "VmRSS");
    if (rss > peakKb) peakKb = rss;
    pollfd fds[2] = {{run.Child().SysopMaster(), POLLIN, 0}, {caller, POLLOUT, 0}};
    if (poll(fds, hungUp ? 1 : 2, 10) > 0 && (fds[0].revents & POLLIN)) {
      char discard[65536];
      if (read(fds[0].fd, discard, sizeof discard) < 0) {
      }
    }
  }
  const int64_t endedAfter = TestNowMs() - start;
  const int code = run.Child().Wait(2000);
  std::fprintf(stderr, "%s: %llu bytes sent, VmRSS %ld kB before, peak %ld kB, ended after %lld ms with %d\n",
               FloodName({row, 0}).c_str(), static_cast<unsigned long long>(sent), baselineKb, peakKb,
               static_cast<long long>(endedAfter), code);
  EXPECT_NE(code, -1) << "the door did not end";
  if (!row.AddressSpaceLimit) {
    EXPECT_NE(code, 128 + SIGABRT);
  }
  EXPECT_GE(sent, 256u * 1024u) << "the flood never got going";
  if (kMemoryIsMeasurable) {
    EXPECT_LT(peakKb - baselineKb, 4 * 1024) << "the door's memory grew with the flood";
  }
  if (hungUpAt >= 0) {
    EXPECT_LT(TestNowMs() - hungUpAt, 5000) << "the door outlived its caller";
  }
  // Ten seconds of a full queue that the caller does not take, then the end.
  EXPECT_LT(endedAfter, 30000);
  termios after{};
  ASSERT_EQ(tcgetattr(sysopFd, &after), 0);
  EXPECT_TRUE(SameModes(FreshPtyModes(), after)) << "the sysop's terminal was left as the door had it";
  close(sysopFd);
  if (caller >= 0) close(caller);
}

std::vector<FloodRow> FloodRows() {
  std::vector<FloodRow> rows;
  for (Program p : {Program::Countdown, Program::Countdown2, Program::Oneliners}) {
    rows.push_back({p, Flood::RefusedOptions, false});
    rows.push_back({p, Flood::Toggling, false});
  }
  rows.push_back({Program::Oneliners, Flood::Toggling, true});
  rows.push_back({Program::Countdown2, Flood::Toggling, true});
  return rows;
}

INSTANTIATE_TEST_SUITE_P(ThreePrograms, TelnetFlood, ::testing::ValuesIn(FloodRows()), FloodName);

// ---------------------------------------------------------------------------
// Half-closed callers.

struct HalfCloseRow {
  Program Door;
  bool Tcp;
};

std::string HalfCloseName(const ::testing::TestParamInfo<HalfCloseRow>& info) {
  return std::string(NameOf(info.param.Door)) + (info.param.Tcp ? "_Tcp" : "_SocketPair");
}

class HalfClosedCaller : public ::testing::TestWithParam<HalfCloseRow> {};

// The caller's last keys and then shutdown(SHUT_WR), as a script does: the
// door acts on every key before it takes the end of input for a hang-up.
TEST_P(HalfClosedCaller, KeepsWhatTheySent) {
  const HalfCloseRow row = GetParam();
  Bbs bbs;
  int caller = -1;
  DoorRun run(StartOn(row.Door, bbs, row.Tcp, caller));
  ASSERT_TRUE(run.WaitForCaller(PromptOf(row.Door))) << run.Caller.ScreenText();
  const std::string keys = row.Door == Program::Oneliners ? "Yhalf-closed but heard\r" : "\r";
  ASSERT_EQ(write(caller, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  ASSERT_EQ(shutdown(caller, SHUT_WR), 0);
  const int code = run.Wait(15000);
  EXPECT_NE(code, -1) << "the door did not end";
  if (row.Door == Program::Oneliners) {
    // The line is saved whole. Whether the wall is shown again afterwards is a
    // race the door rightly loses: the save holds the ending off, and the end
    // of input is taken for the hang-up it is as soon as the save is done.
    EXPECT_NE(bbs.Wall().find("\thalf-closed but heard\n"), std::string::npos) << bbs.Wall();
    EXPECT_EQ(code, 0) << run.Caller.ScreenText();
  } else {
    // ENTER was read: the door's own ending, not a lost carrier.
    EXPECT_EQ(code, 0) << run.Sysop.ScreenText();
  }
  close(caller);
}

INSTANTIATE_TEST_SUITE_P(ThreePrograms, HalfClosedCaller,
                         ::testing::Values(HalfCloseRow{Program::Countdown, false}, HalfCloseRow{Program::Countdown, true},
                                           HalfCloseRow{Program::Countdown2, false},
                                           HalfCloseRow{Program::Countdown2, true},
                                           HalfCloseRow{Program::Oneliners, false},
                                           HalfCloseRow{Program::Oneliners, true}),
                         HalfCloseName);

}  // namespace
