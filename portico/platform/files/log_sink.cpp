#include <portico/platform/files/log_sink.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <portico/platform/console/console_internal.h>

namespace portico {

namespace {
LogSinkKind g_kind = LogSinkKind::Off;
int g_fd = -1;
// openlog keeps the pointer it is given: the ident lives as long as the process.
std::string g_ident;

// The end line a crash leaves, made ready while the session runs: a fault's
// handler may take no lock and no memory, so everything but the time, the
// signal and the time used is written out beforehand.
struct CrashLine {
  std::atomic<bool> Armed{false};
  int Fd = -1;
  char Head[256] = {};  // "program[pid] "
  size_t HeadLength = 0;
  int Node = 0;
  int64_t OpenedMs = 0;
  long UtcOffset = 0;   // seconds east of UTC when armed
  char Zone[8] = {};    // "+0000"
};
CrashLine g_crash;

// Decimal digits of value into out, at least width of them; the count.
size_t Digits(char* out, long long value, int width) {
  char reversed[24];
  size_t n = 0;
  const bool negative = value < 0;
  unsigned long long v = negative ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  do {
    reversed[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0 && n < sizeof reversed);
  while (n < static_cast<size_t>(width) && n < sizeof reversed) reversed[n++] = '0';
  size_t at = 0;
  if (negative) out[at++] = '-';
  while (n > 0) out[at++] = reversed[--n];
  return at;
}

// The civil date of a day counted from 1970-01-01.
void CivilFromDays(long long days, long long& year, int& month, int& day) {
  days += 719468;
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const long long dayOfEra = days - era * 146097;
  const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const long long monthIndex = (5 * dayOfYear + 2) / 153;
  day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

int64_t MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}
}  // namespace

std::string LogSinkSetting() {
  const char* value = std::getenv("PORTICO_LOG");
  return value ? value : "";
}

std::string LogSinkOpen(std::string_view setting) {
  LogSinkClose();
  if (setting.empty()) return {};
  if (setting == "syslog") {
    // syslog(3) drops messages without a word when nothing listens: say so now.
    struct stat st {};
    if (stat(_PATH_LOG, &st) != 0) return std::string("syslog: ") + _PATH_LOG + ": " + std::strerror(errno);
    if (!S_ISSOCK(st.st_mode)) return std::string("syslog: ") + _PATH_LOG + ": not a socket";
    g_ident = LogSinkProgramName();
    openlog(g_ident.c_str(), LOG_PID | LOG_NDELAY, LOG_USER);
    g_kind = LogSinkKind::Syslog;
    return {};
  }
  const std::string path(setting);
  // A directory opens for reading only, so O_WRONLY alone turns it away.
  // Without O_NONBLOCK a FIFO nobody reads (or a serial device waiting for its
  // carrier) would hold the door in open(2) for ever; with it, a FIFO without
  // a reader fails at once with ENXIO.
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
  if (fd < 0) return path + ": " + (errno == ENXIO ? std::string("not a regular file") : std::strerror(errno));
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // A fifo or a device would block a line or scatter it: only a file.
    close(fd);
    return path + ": not a regular file";
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  g_fd = fd;
  g_kind = LogSinkKind::File;
  return {};
}

LogSinkKind LogSinkKindNow() { return g_kind; }

bool LogSinkWrite(std::string_view line) {
  switch (g_kind) {
    case LogSinkKind::Off:
      return false;
    case LogSinkKind::Syslog:
      syslog(LOG_INFO, "%.*s", static_cast<int>(line.size()), line.data());
      return true;
    case LogSinkKind::File:
      break;
  }
  // Never a second write for the rest: that could land after another node's
  // line. A regular file takes a line whole unless the disk is full. The line
  // and its end go in one writev, so writing needs no memory of its own (the
  // end line may be written when there is none).
  char end = '\n';
  iovec parts[] = {{const_cast<char*>(line.data()), line.size()}, {&end, 1}};
  for (;;) {
    const ssize_t n = writev(g_fd, parts, 2);
    if (n < 0 && errno == EINTR) continue;
    return n == static_cast<ssize_t>(line.size() + 1);
  }
}

void LogSinkClose() {
  g_crash.Armed = false;
  switch (g_kind) {
    case LogSinkKind::Off:
      break;
    case LogSinkKind::Syslog:
      closelog();
      break;
    case LogSinkKind::File:
      close(g_fd);
      g_fd = -1;
      break;
  }
  g_kind = LogSinkKind::Off;
}

std::string LogSinkTimestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[64];
  const size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &local);
  return std::string(text, n);
}

std::string LogSinkEscape(std::string_view raw) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(raw.size());
  for (const char ch : raw) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += ch;
    } else if (c >= 0x20 && c < 0x7f) {
      out += ch;
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Escaped: the name is whatever the program was started as (a link named
// with a line end in it would otherwise start a forged line of its own).
std::string LogSinkProgramName() { return LogSinkEscape(program_invocation_short_name); }

int LogSinkProcessId() { return static_cast<int>(getpid()); }

void LogSinkWarn(std::string_view message) {
  if (ConStderrIsCallersLine()) return;
  ConWriteAllTo(STDERR_FILENO, std::string(message) + "\n");
}

}  // namespace portico

namespace portico {

void LogSinkArmCrashLine(int node, int64_t openedMonotonicMs) {
  if (g_kind != LogSinkKind::File) return;
  const std::string head = LogSinkProgramName() + "[" + std::to_string(LogSinkProcessId()) + "] ";
  const size_t length = head.size() < sizeof g_crash.Head ? head.size() : sizeof g_crash.Head - 1;
  std::memcpy(g_crash.Head, head.data(), length);
  g_crash.HeadLength = length;
  g_crash.Fd = g_fd;
  g_crash.Node = node;
  g_crash.OpenedMs = openedMonotonicMs;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  g_crash.UtcOffset = local.tm_gmtoff;
  std::strftime(g_crash.Zone, sizeof g_crash.Zone, "%z", &local);
  g_crash.Armed = true;
}

void LogSinkDisarmCrashLine() { g_crash.Armed = false; }

void LogSinkWriteCrashLine(int sig) {
  if (!g_crash.Armed.exchange(false)) return;
  char line[512];
  size_t at = 0;
  auto add = [&](const char* text, size_t n) {
    for (size_t i = 0; i < n && at < sizeof line; ++i) line[at++] = text[i];
  };
  auto text = [&](const char* t) { add(t, std::strlen(t)); };
  auto number = [&](long long v, int width) {
    char digits[24];
    add(digits, Digits(digits, v, width));
  };
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  const long long local = static_cast<long long>(ts.tv_sec) + g_crash.UtcOffset;
  long long days = local / 86400, secs = local % 86400;
  if (secs < 0) {
    secs += 86400;
    --days;
  }
  long long year;
  int month, day;
  CivilFromDays(days, year, month, day);
  number(year, 4), text("-"), number(month, 2), text("-"), number(day, 2), text(" ");
  number(secs / 3600, 2), text(":"), number(secs / 60 % 60, 2), text(":"), number(secs % 60, 2), text(" ");
  text(g_crash.Zone), text(" ");
  add(g_crash.Head, g_crash.HeadLength);
  text("node "), number(g_crash.Node, 0), text(": end cause=\"signal SIG");
  const char* name = sigabbrev_np(sig);
  if (name != nullptr) {
    text(name);
  } else {
    number(sig, 0);
  }
  const long long used = (MonotonicMs() - g_crash.OpenedMs) / 1000;
  text("\" exit="), number(128 + sig, 0), text(" used="), number(used / 60, 0), text("m"), number(used % 60, 2),
      text("s\n");
  (void)!write(g_crash.Fd, line, at);
}

}  // namespace portico
