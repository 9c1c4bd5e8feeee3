// The door log. Every line is built whole and handed to the sink in one piece;
// the sink's one write per line is what keeps many nodes' lines apart in one
// file. Why a session ends is noted per thread by the site that halts, so the
// exit chain, which runs on the halting thread, reports that thread's reason
// even when the other thread of countdown2 was about to end it for another.
#include <portico/door/setup/log_internal.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include <portico/door/setup/state.h>
#include <portico/door/setup/state_internal.h>
#include <portico/platform/clock/clock.h>
#include <portico/platform/exit/exit.h>
#include <portico/platform/exit/exit_internal.h>
#include <portico/platform/files/log_sink.h>
#include <portico/platform/serial/serial.h>

namespace portico {

namespace {
constexpr size_t kDoorTextLimit = 1000;
// ALT-H drops the line; a hang-up noticed this soon after is the sysop's doing.
constexpr int64_t kSysopHangUpWindowMs = 10'000;

struct DropFileKindName {
  int Kind;
  const char* Name;
};
constexpr DropFileKindName kDropFileKinds[] = {
    {1, "LOCAL"},
    {2, "DOOR.SYS"},
    {3, "DORINFO.DEF"},
    {4, "DOOR32.SYS"},
    {5, "BBSDEV.DRP"},
};

struct EndingName {
  DoorEnding Cause;
  const char* Text;
};
constexpr EndingName kEndings[] = {
    {DoorEnding::Normal, "normal"},
    {DoorEnding::CallerHungUp, "caller hung up"},
    {DoorEnding::SysopHungUp, "sysop hung up"},
    {DoorEnding::TimeLimit, "time limit"},
    {DoorEnding::Inactivity, "inactivity"},
    {DoorEnding::Fatal, "fatal"},
};

std::atomic<bool> g_sessionOpen{false};
std::atomic<bool> g_endWritten{false};
std::atomic<bool> g_writeFailed{false};
std::atomic<int64_t> g_openedMs{0};
std::atomic<int64_t> g_sysopHangUpMs{-1};

// Plain characters: a thread_local with a destructor takes memory at its
// first use (the C library aborts when there is none), and the ending may
// come for want of it.
struct NotedEndingRecord {
  bool Set = false;
  DoorEnding Cause = DoorEnding::Normal;
  char Message[256] = {};
};
thread_local NotedEndingRecord t_ending;

const char* DropFileKindText(int kind) {
  for (const auto& k : kDropFileKinds)
    if (k.Kind == kind) return k.Name;
  return "unknown";
}

std::string Prefix(int node) { return "node " + std::to_string(node) + ": "; }

// A file line carries its own time, program and process id; the system log
// adds those itself.
void WriteLine(const std::string& body) {
  std::string line;
  switch (LogSinkKindNow()) {
    case LogSinkKind::Off:
      return;
    case LogSinkKind::Syslog:
      line = body;
      break;
    case LogSinkKind::File:
      line = LogSinkTimestamp() + " " + LogSinkProgramName() + "[" + std::to_string(LogSinkProcessId()) + "] " + body;
      break;
  }
  if (!LogSinkWrite(line) && !g_writeFailed.exchange(true))
    LogSinkWarn(LogSinkProgramName() + ": the door log (PORTICO_LOG) did not take a line; the disk may be full");
}

// The end line when there is no memory to build it with: the same fields in
// a buffer of its own, the cause "out of memory".
void WriteEndLineWithoutMemory(int node, int exitCode, int64_t msUsed) {
  char line[512];
  size_t at = 0;
  auto add = [&](const char* text) {
    while (*text && at + 1 < sizeof line) line[at++] = *text++;
    line[at] = '\0';
  };
  if (LogSinkKindNow() == LogSinkKind::File) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    at = std::strftime(line, sizeof line, "%Y-%m-%d %H:%M:%S %z ", &local);
    // The program's name escaped as every field is (a name may hold anything).
    for (const char* p = program_invocation_short_name; *p && at + 5 < 200; ++p) {
      const auto c = static_cast<unsigned char>(*p);
      if (c >= 0x20 && c < 0x7f && c != '\\' && c != '"') {
        line[at++] = static_cast<char>(c);
      } else {
        at += static_cast<size_t>(std::snprintf(line + at, 5, "\\x%02x", c));
      }
    }
    line[at] = '\0';
    char pid[24];
    std::snprintf(pid, sizeof pid, "[%d] ", LogSinkProcessId());
    add(pid);
  }
  const int64_t seconds = msUsed < 0 ? 0 : msUsed / 1000;
  char rest[160];
  std::snprintf(rest, sizeof rest, "node %d: end cause=\"out of memory\" exit=%d used=%lldm%02llds", node,
                exitCode & 0xFF, static_cast<long long>(seconds / 60), static_cast<long long>(seconds % 60));
  add(rest);
  LogSinkWrite(std::string_view(line, at));
}

std::string SignalName(int sig) {
  if (const char* abbrev = sigabbrev_np(sig)) return std::string("SIG") + abbrev;
  return std::to_string(sig);
}

// Why the ending under way happens, from the halting thread's point of view.
std::string EndingCauseNow(int exitCode) {
  const std::string runTimeError = HaltRunTimeError();
  if (!runTimeError.empty()) return runTimeError;
  if (const int sig = HaltSignal()) return "signal " + SignalName(sig);
  if (t_ending.Set) return DoorLogCauseText(t_ending.Cause, std::string_view(t_ending.Message));
  // countdown's Ctrl-Break at the sysop's keyboard is its only 255.
  if (KitFlavour == Flavour::Dos && exitCode == 255) return "Ctrl-Break";
  return DoorLogCauseText(DoorEnding::Normal, {});
}
}  // namespace

std::string DoorLogEscape(std::string_view raw) { return LogSinkEscape(raw); }

// Built by appending: GCC 12 at -O2 and above takes "\"" + std::string for
// an overlapping copy (a false -Wrestrict).
std::string DoorLogQuote(std::string_view raw) {
  std::string quoted = "\"";
  quoted += DoorLogEscape(raw);
  quoted += '"';
  return quoted;
}

std::string DoorLogStartText(const DoorLogSessionFacts& facts) {
  std::string text = Prefix(facts.Node) + "start caller=" + DoorLogQuote(facts.Caller) +
                     " drop=" + (facts.Local ? "LOCAL" : DropFileKindText(facts.DropFileKind));
  if (facts.Local) return text + " line=local";
  return text + " line=" + facts.LineKind + " telnet=" + (facts.Telnet ? "yes" : "no") +
         " charset=" + (facts.Utf8 ? "utf-8" : "cp437");
}

std::string DoorLogEndText(int node, std::string_view cause, int exitCode, int64_t msUsed) {
  const int64_t seconds = msUsed < 0 ? 0 : msUsed / 1000;
  char used[32];
  std::snprintf(used, sizeof used, "%lldm%02llds", static_cast<long long>(seconds / 60),
                static_cast<long long>(seconds % 60));
  return Prefix(node) + "end cause=" + DoorLogQuote(cause) + " exit=" + std::to_string(exitCode & 0xFF) +
         " used=" + used;
}

std::string DoorLogDoorText(int node, std::string_view text) {
  return Prefix(node) + "door " + DoorLogQuote(text.substr(0, kDoorTextLimit));
}

std::string DoorLogCauseText(DoorEnding cause, std::string_view message) {
  for (const auto& e : kEndings) {
    if (e.Cause != cause) continue;
    if (cause == DoorEnding::Fatal) return std::string(e.Text) + ": " + std::string(message);
    return e.Text;
  }
  return "normal";
}

void DoorLog(std::string_view text) { WriteLine(DoorLogDoorText(DoorState.NodeNumber, text)); }

namespace {

// A fault (a crash inside a library) still leaves the end line in a file log.
void ArmCrashLine() {
  try {
    LogSinkArmCrashLine(DoorState.NodeNumber, g_openedMs.load());
  } catch (const std::bad_alloc&) {
    NoteOutOfMemory();
  }
}

}  // namespace

void DoorLogNote(std::string_view text) { WriteLine(Prefix(DoorState.NodeNumber) + std::string(text)); }

void DoorLogOpen() {
  g_openedMs = ClockMonotonicMs();
  g_sessionOpen = true;
  const std::string setting = LogSinkSetting();
  const std::string problem = LogSinkOpen(setting);
  if (!problem.empty())
    LogSinkWarn(LogSinkProgramName() + ": no door log: " + problem + " (PORTICO_LOG); the session goes on without it");
  ArmCrashLine();
}

void DoorLogSessionStart() {
  DoorLogSessionFacts facts;
  facts.Node = DoorState.NodeNumber;
  facts.Caller = DoorState.UserFullName;
  facts.DropFileKind = DoorState.DropFileKind;
  facts.Local = DoorState.LocalMode;
  if (!facts.Local) {
    const ComLineInfo line = ComLineKind();
    facts.LineKind = ComLineTypeName(line.Type);
    facts.Telnet = line.Telnet;
    facts.Utf8 = line.Utf8;
  }
  WriteLine(DoorLogStartText(facts));
  ArmCrashLine();
}

void DoorLogEnding(DoorEnding cause, std::string_view message) {
  if (cause == DoorEnding::CallerHungUp) {
    const int64_t sysop = g_sysopHangUpMs.load();
    if (sysop >= 0 && ClockMonotonicMs() - sysop <= kSysopHangUpWindowMs) cause = DoorEnding::SysopHungUp;
  }
  t_ending.Set = true;
  t_ending.Cause = cause;
  const size_t n = std::min(message.size(), sizeof t_ending.Message - 1);
  if (n > 0) std::memcpy(t_ending.Message, message.data(), n);  // an empty view's data() may be null
  t_ending.Message[n] = '\0';
}

void DoorLogSysopHangUp() { g_sysopHangUpMs = ClockMonotonicMs(); }

// The end line is written whatever else fails: without memory to build it,
// a line of its own says so. An ending that ran out of memory exits as an
// unexpected error does, so the line names that code.
void DoorLogSessionEnd() {
  if (!g_sessionOpen || g_endWritten.exchange(true)) return;
  // A fault while the line is made (on this thread or another) still leaves
  // the crash line; once it is out, the crash line has nothing to add.
  struct Disarm {
    ~Disarm() { LogSinkDisarmCrashLine(); }
  } disarm;
  const int node = DoorState.NodeNumber;
  const int64_t used = ClockMonotonicMs() - g_openedMs.load();
  std::string body;
  try {
    if (!OutOfMemoryNoted()) {
      const int exitCode = HaltExitCode();
      body = DoorLogEndText(node, EndingCauseNow(exitCode), exitCode, used);
    }
  } catch (const std::bad_alloc&) {
    NoteOutOfMemory();
    body.clear();
  }
  if (body.empty()) {
    WriteEndLineWithoutMemory(node, 128 + SIGABRT, used);
    return;
  }
  try {
    WriteLine(body);
  } catch (const std::bad_alloc&) {
    // Only the line's own prefix can have failed, before anything was written.
    NoteOutOfMemory();
    WriteEndLineWithoutMemory(node, 128 + SIGABRT, used);
  }
}

void DoorLogResetForTest() {
  LogSinkClose();
  g_sessionOpen = false;
  g_endWritten = false;
  g_writeFailed = false;
  g_openedMs = 0;
  g_sysopHangUpMs = -1;
  t_ending = {};
}

}  // namespace portico
