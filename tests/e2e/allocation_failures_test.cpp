// Allocation failures injected into the real programs as a BBS runs them (a
// caller on a socket pair who presses ENTER at once, the sysop's terminal a
// pty, the door log on): from the Nth allocation on, every one fails, for N
// over start-up, the session and the ending. The harness
// (tests/tools/alloc_fail.cpp, loaded with LD_PRELOAD) fails every malloc,
// the C library's own included, and tells which failures the program's C++
// code saw. Whatever N is, the door ends within a bounded wait, never reports
// an allocation failure as a missing file ("DOOR.SYS can't be opened": the C
// library's opendir fails for want of memory while the drop file is looked
// up), and writes the log's end line once the log is open; when a C++
// allocation failed, it exits non-zero saying it ran out of memory. A failure
// only the C library saw and went without (the time zone read again, a
// buffer it does without) may let the door end as usual.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/door_report.h"
#include "support/door_run.h"

namespace {

#ifdef ALLOC_FAIL_PATH

struct Counts {
  uint64_t Allocations = 0;
  uint64_t Failed = 0;
  uint64_t FailedNew = 0;  // of them, the C++ code's
};

Counts ReadCounts(const std::string& path) {
  Counts c;
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char*>(&c.Allocations), sizeof c.Allocations);
  in.read(reinterpret_cast<char*>(&c.Failed), sizeof c.Failed);
  in.read(reinterpret_cast<char*>(&c.FailedNew), sizeof c.FailedNew);
  return c;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

struct Outcome {
  int ExitCode = 0;
  Counts Count;
  std::string Stderr, CallerScreen, SysopScreen, Log;
  bool LogOpened = false;
};

// Where the program's operator new and new[] are in its file, as the harness
// takes them (PORTICO_TEST_NEW_AT): the programs carry the C++ run time and
// export neither when nothing they load needs it.
std::string OperatorNewOffsets(const std::string& program) {
  std::string offsets[2];
  if (FILE* nm = popen(("nm -P " + program + " 2>/dev/null").c_str(), "r")) {
    char line[512];
    while (fgets(line, sizeof line, nm) != nullptr) {
      char name[256], type[8], value[64];
      if (std::sscanf(line, "%255s %7s %63s", name, type, value) != 3) continue;
      if (std::string(name) == "_Znwm") offsets[0] = value;
      if (std::string(name) == "_Znam") offsets[1] = value;
    }
    pclose(nm);
  }
  return (offsets[0].empty() ? "0" : offsets[0]) + "," + (offsets[1].empty() ? "0" : offsets[1]);
}

// One run with allocations failing from failAt on (0: none).
Outcome RunFailingFrom(const Program& program, uint64_t failAt) {
  NodeDirectory node;
  // The configuration names DOOR.SYS, the BBS wrote door.sys: the kit reads
  // the directory to find it (opendir, which needs memory of its own).
  node.Config("DOOR.SYS");
  node.DoorSys();
  const std::string log = node.Path() + "/door.log";
  const std::string counts = node.Path() + "/alloc.counts";
  ChildOptions o = CallerOnSocketPair(program.Path, node, {"/N2"});
  o.Env = {{"LD_PRELOAD", ALLOC_FAIL_PATH},
           {"PORTICO_TEST_ALLOC_COUNT", counts},
           {"PORTICO_LOG", log},
           {"PORTICO_TEST_NEW_AT", OperatorNewOffsets(program.Path)}};
  if (failAt > 0) o.Env.push_back({"PORTICO_TEST_ALLOC_FAIL_AT", std::to_string(failAt)});
  Outcome out;
  {
    DoorRun run(o);
    run.Child().CallerSend("\r");  // ENTER at the prompt, whenever it comes
    out.ExitCode = run.Wait(20'000);
    out.Stderr = run.Child().StderrBytes;
    out.CallerScreen = run.Caller.ScreenText();
    out.SysopScreen = run.Sysop.ScreenText();
  }
  out.Count = ReadCounts(counts);
  out.LogOpened = Exists(log);
  if (out.LogOpened) out.Log = ReadAll(log);
  return out;
}

// Allocation numbers to fail from: every one of the first, a spread over the
// middle, and every one of the last (the ending's).
std::vector<uint64_t> FailurePoints(uint64_t total, uint64_t first, uint64_t spread, uint64_t last) {
  std::set<uint64_t> points;
  for (uint64_t n = 1; n <= std::min(first, total); ++n) points.insert(n);
  for (uint64_t i = 1; i <= spread; ++i) points.insert(std::max<uint64_t>(1, total * i / (spread + 1)));
  for (uint64_t n = total > last ? total - last + 1 : 1; n <= total; ++n) points.insert(n);
  return {points.begin(), points.end()};
}

bool Mentions(const std::string& text, std::string_view what) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower.find(what) != std::string::npos;
}

void ExpectEndedClearly(const Outcome& out, const std::string& where) {
  const std::string all = out.Stderr + out.CallerScreen + out.SysopScreen + out.Log;
  ASSERT_NE(out.ExitCode, -1) << where << ": did not end\n" << all;
  EXPECT_FALSE(Mentions(all, "can't be opened")) << where << ": an allocation failure told as a missing file\n"
                                                 << all;
  if (out.LogOpened) {
    EXPECT_NE(out.Log.find(": end cause="), std::string::npos) << where << ": no end line\n" << out.Log;
  }
  // The terminal library dereferences an allocation of its own that failed
  // (inside setupterm, newterm, doupdate, endwin): with the failures starting
  // within one of its calls the door dies by the fault, and the most it can
  // leave is what the fault's handler writes: the sysop's line naming the
  // signal, and the end line naming it unless the end line was already out.
  for (const int sig : {SIGSEGV, SIGABRT}) {
    const std::string signal = std::string("signal SIG") + sigabbrev_np(sig);
    if (out.ExitCode != 128 + sig || out.Stderr.find(": " + signal + "; the door ends") == std::string::npos) continue;
    const std::string named = ": end cause=\"" + signal + "\" exit=" + std::to_string(128 + sig);
    if (out.Log.find(named) == std::string::npos) {
      EXPECT_NE(out.Log.find(": end cause="), std::string::npos) << where << ": no end line\n" << out.Log;
    }
    return;
  }
  if (out.Count.FailedNew > 0 || out.ExitCode != 0) {
    EXPECT_NE(out.ExitCode, 0) << where << "\n" << all;
    EXPECT_TRUE(Mentions(out.Stderr, "out of memory")) << where << ": exit " << out.ExitCode << "\n" << all;
  }
}

class AllocationFailures : public ::testing::TestWithParam<Program> {};

// The table over start-up: every allocation number through the drop file's
// lookup (opendir) and the log's opening, up to the first exception the
// program throws (see below).
TEST_P(AllocationFailures, FailingFromAnyPointOfStartUpEndsClearly) {
  const Program& program = GetParam();
  const Outcome healthy = RunFailingFrom(program, 0);
  ASSERT_EQ(healthy.ExitCode, 0) << healthy.Stderr << healthy.SysopScreen;
  ASSERT_GT(healthy.Count.Allocations, 100u);
  ASSERT_NE(healthy.Log.find(": end cause=\"normal\""), std::string::npos) << healthy.Log;
  size_t sawByCxx = 0, logOpened = 0;
  for (uint64_t n = 1; n <= 50; ++n) {
    const std::string where = std::string(program.Name) + ", allocations failing from " + std::to_string(n) +
                              " of " + std::to_string(healthy.Count.Allocations);
    const Outcome out = RunFailingFrom(program, n);
    ExpectEndedClearly(out, where);
    if (HasFatalFailure()) return;
    if (out.Count.FailedNew > 0) ++sawByCxx;
    if (out.LogOpened) ++logOpened;
  }
  EXPECT_GT(sawByCxx, 0u) << "no failure reached the C++ code: the harness did not find operator new";
  EXPECT_GT(logOpened, 0u) << "the table never reached the log's opening";
}

// The whole session and the ending: every allocation number of the first 40,
// a spread over the session, and every one of the ending's last 40.
TEST_P(AllocationFailures, FailingFromAnyPointEndsClearly) {
  const Program& program = GetParam();
  const Outcome healthy = RunFailingFrom(program, 0);
  ASSERT_EQ(healthy.ExitCode, 0) << healthy.Stderr << healthy.SysopScreen;
  for (const uint64_t n : FailurePoints(healthy.Count.Allocations, 40, 30, 40)) {
    const std::string where = std::string(program.Name) + ", allocations failing from " + std::to_string(n) +
                              " of " + std::to_string(healthy.Count.Allocations);
    ExpectEndedClearly(RunFailingFrom(program, n), where);
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, AllocationFailures, ::testing::Values(kCountdown, kCountdown2),
                         [](const ::testing::TestParamInfo<Program>& info) { return std::string(info.param.Name); });

#else

TEST(AllocationFailures, NeedTheHarness) { GTEST_SKIP() << "not in a sanitizer's build: its allocator comes first"; }

#endif

}  // namespace
