// DoorPipeWrite over arbitrary text, both flavours. The first byte picks the
// flavour and the session's switches; the rest is the text, without ESC bytes
// so that every ESC the caller receives is one the kit made. Each of those
// must begin a complete colour sequence of the kit's tables, LocalMode must
// send nothing at all, and the local cursor must stay on the screen.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <portico/door/output/ansi.h>
#include <portico/door/output/output.h>
#include <portico/door/output/output_internal.h>
#include <portico/platform/console/console.h>
#include <portico/platform/console/console_internal.h>
#include <portico/platform/serial/serial.h>
#include "tests/support/output_session.h"

using namespace portico;

namespace {

[[noreturn]] void Fail(const char* what, const std::string& bytes) {
  std::fprintf(stderr, "fuzz_pipe_write: %s\n", what);
  for (unsigned char c : bytes) std::fprintf(stderr, "%02X ", c);
  std::fprintf(stderr, "\n");
  std::abort();
}

// Everything the line has taken, read from the caller's end.
std::string DrainCaller(int callerFd) {
  std::string out;
  char buf[65536];
  for (;;) {
    ComPush();
    const ssize_t n = read(callerFd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (ComPollState().OutFd < 0) return out;
    pollfd p{callerFd, POLLIN, 0};
    poll(&p, 1, 100);
  }
}

bool IsDigitIn(char c, char from, char to) { return c >= from && c <= to; }

// ESC "[" then "0;3d" / "1;3d" with an optional ";4d", or "4d", then "m".
size_t ColourSequenceLength(const std::string& s, size_t at) {
  size_t p = at + 1;
  if (p >= s.size() || s[p] != '[') return 0;
  ++p;
  if (p + 3 < s.size() && (s[p] == '0' || s[p] == '1') && s[p + 1] == ';' && s[p + 2] == '3' &&
      IsDigitIn(s[p + 3], '0', '7')) {
    p += 4;
    if (p + 2 < s.size() && s[p] == ';' && s[p + 1] == '4' && IsDigitIn(s[p + 2], '0', '7')) p += 3;
  } else if (p + 1 < s.size() && s[p] == '4' && IsDigitIn(s[p + 1], '0', '7')) {
    p += 2;
  } else {
    return 0;
  }
  if (p >= s.size() || s[p] != 'm') return 0;
  return p + 1 - at;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  std::string text;
  for (size_t i = 1; i < size; ++i)
    if (data[i] != 27) text += static_cast<char>(data[i]);

  OpenOutputSession((mode & 1) ? Flavour::Os2 : Flavour::Dos);
  DoorState.AnsiOn = (mode & 2) == 0;
  DoorState.CurrentForeground = 7;
  DoorState.CurrentBackground = (mode & 8) ? static_cast<uint8_t>(8 + ((mode >> 4) & 7)) : 0;
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return 0;
  fcntl(sv[0], F_SETFL, fcntl(sv[0], F_GETFL) | O_NONBLOCK);
  DoorState.ComHandle = sv[1];
  DoorState.LocalMode = (mode & 4) != 0;

  DoorPipeWrite(text);
  if (mode & 64) DoorPipeWriteLn(text);

  const std::string caller = DrainCaller(sv[0]);
  ComResetForTest();
  close(sv[0]);

  if (DoorState.LocalMode && !caller.empty()) Fail("LocalMode sent bytes", caller);
  for (size_t p = 0; p < caller.size(); ++p) {
    if (caller[p] != 27) continue;
    const size_t n = ColourSequenceLength(caller, p);
    if (n == 0) Fail("an ESC that begins no complete colour sequence", caller.substr(p, 16));
    p += n - 1;
  }
  const int x = ConWhereX() + ConWindowLeft() - 1, y = ConWhereY() + ConWindowTop() - 1;
  if (x < 1 || x > 80 || y < 1 || y > 25) Fail("cursor off the screen", {});
  return 0;
}
