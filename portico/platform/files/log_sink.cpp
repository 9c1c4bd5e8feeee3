#include <portico/platform/files/log_sink.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <syslog.h>
#include <unistd.h>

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
