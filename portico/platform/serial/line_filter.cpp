#include <portico/platform/serial/line_filter.h>

#include <sys/socket.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <strings.h>
#include <utility>

#include <portico/platform/serial/line_charset.h>
#include <portico/platform/serial/line_telnet.h>
#include <portico/platform/serial/serial.h>

namespace portico {

namespace {
std::atomic<bool> g_telnetHint{false};
std::atomic<bool> g_utf8Hint{false};
LineFilterMode g_mode;
// A raw line's last byte to the door was a CR (see RawLineInput).
bool g_rawAfterCr = false;

// A raw line's ENTER: CR alone, or CR LF or CR NUL, which a terminal sends in
// one write but a slow link may deliver apart. The CR goes to the door; the
// LF or NUL right after it does not, however late it comes (nothing can tell
// a LF the network held back from one typed later, and a door busy for a
// while reads both long after they came). A telnet line does the same in
// its own filter.
void RawLineInput(std::string_view raw, std::string& toDoor) {
  while (!raw.empty()) {
    if (std::exchange(g_rawAfterCr, false) && (raw[0] == '\n' || raw[0] == '\0')) {
      raw.remove_prefix(1);
      continue;
    }
    // Up to and with the next CR, as it came.
    const size_t cr = raw.find('\r');
    const size_t taken = cr == std::string_view::npos ? raw.size() : cr + 1;
    toDoor.append(raw.substr(0, taken));
    g_rawAfterCr = cr != std::string_view::npos;
    raw.remove_prefix(taken);
  }
}

bool IsTcpSocket(int fd) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return false;
  return address.ss_family == AF_INET || address.ss_family == AF_INET6;
}

// PORTICO_TELNET: 1 or 0, -1 when unset or not understood.
int TelnetSetting() {
  const char* value = std::getenv("PORTICO_TELNET");
  if (value == nullptr) return -1;
  const std::string_view text(value);
  return text == "1" ? 1 : text == "0" ? 0 : -1;
}

// PORTICO_CHARSET: true for UTF-8, false for code page 437; unset when the
// variable is unset or names neither.
std::optional<bool> Utf8Setting() {
  const char* value = std::getenv("PORTICO_CHARSET");
  if (value == nullptr) return std::nullopt;
  if (strcasecmp(value, "utf-8") == 0 || strcasecmp(value, "utf8") == 0) return true;
  if (strcasecmp(value, "cp437") == 0) return false;
  return std::nullopt;
}
}  // namespace

void ComSetTelnetHint(bool telnet) { g_telnetHint = telnet; }

void ComSetUtf8Hint(bool utf8) { g_utf8Hint = utf8; }

LineFilterMode LineFilterModeFor(int inFd, bool rawByDefault) {
  LineFilterMode mode;
  const int telnet = TelnetSetting();
  if (telnet >= 0)
    mode.Telnet = telnet == 1;
  else
    mode.Telnet = !rawByDefault && (g_telnetHint || IsTcpSocket(inFd));
  mode.Utf8 = Utf8Setting().value_or(g_utf8Hint);
  return mode;
}

std::string LineFilterSettingsProblem() {
  std::string problem;
  const char* telnet = std::getenv("PORTICO_TELNET");
  if (telnet != nullptr && TelnetSetting() < 0) problem = "PORTICO_TELNET=" + std::string(telnet) + ": not 0 or 1";
  const char* charset = std::getenv("PORTICO_CHARSET");
  if (charset != nullptr && !Utf8Setting().has_value()) {
    if (!problem.empty()) problem += "; ";
    problem += "PORTICO_CHARSET=" + std::string(charset) + ": not cp437 or utf-8";
  }
  return problem;
}

void LineFilterOpen(const LineFilterMode& mode, std::string& toLine) {
  g_mode = mode;
  g_rawAfterCr = false;
  if (mode.Telnet) TelnetOpen(toLine);
  if (mode.Utf8) CharsetOpen();
}

// Telnet is the outer layer: its commands and escapes wrap the character
// set's bytes in both directions.
void LineFilterInput(std::string_view raw, std::string& toDoor, std::string& toLine) {
  if (!g_mode.Utf8) {
    if (g_mode.Telnet)
      TelnetInput(raw, toDoor, toLine);
    else
      RawLineInput(raw, toDoor);
    return;
  }
  std::string data;
  if (g_mode.Telnet)
    TelnetInput(raw, data, toLine);
  else
    RawLineInput(raw, data);
  CharsetInput(data, toDoor);
}

void LineFilterOutput(std::string_view text, std::string& toLine) {
  if (!g_mode.Telnet) {
    if (g_mode.Utf8)
      CharsetOutput(text, toLine);
    else
      toLine.append(text);
    return;
  }
  std::string utf8;
  if (g_mode.Utf8) CharsetOutput(text, utf8);
  TelnetOutput(g_mode.Utf8 ? std::string_view(utf8) : text, toLine);
}

}  // namespace portico
