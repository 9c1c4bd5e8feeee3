// DoorPrint and DoorWriteText over arbitrary bytes, both flavours, a code
// page 437 caller. The first byte picks the flavour and switches, the second
// how many of the rest form the format; the rest is an argument.
//  - An argument alone ("{}") reaches the caller with no control character
//    at all; DoorWriteText's only controls are the CR LF of its line ends.
//  - A format (ESC bytes taken out, so every ESC the caller receives is one
//    the kit made) with that argument and two more: every ESC begins a
//    complete colour sequence of the kit's, nothing throws, the local cursor
//    stays on the screen.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <portico/door/output/ansi.h>
#include <portico/door/output/output.h>
#include <portico/door/output/output_internal.h>
#include <portico/door/output/print.h>
#include <portico/platform/console/console.h>
#include <portico/platform/console/console_internal.h>
#include <portico/platform/serial/serial.h>
#include "tests/support/output_session.h"

using namespace portico;

namespace {

[[noreturn]] void Fail(const char* what, const std::string& bytes) {
  std::fprintf(stderr, "fuzz_print: %s\n", what);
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

bool IsControl(char c) { return static_cast<unsigned char>(c) < 32 || c == 127; }

// Runs print in a fresh session and returns what the caller received.
template <class Print>
std::string Session(uint8_t mode, Print&& print) {
  OpenOutputSession((mode & 1) ? Flavour::Os2 : Flavour::Dos);
  DoorState.AnsiOn = (mode & 2) == 0;
  DoorState.CurrentForeground = 7;
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::abort();
  fcntl(sv[0], F_SETFL, fcntl(sv[0], F_GETFL) | O_NONBLOCK);
  DoorState.ComHandle = sv[1];
  DoorState.LocalMode = false;
  print();
  const std::string caller = DrainCaller(sv[0]);
  ComResetForTest();
  close(sv[0]);
  const int x = ConWhereX() + ConWindowLeft() - 1, y = ConWhereY() + ConWindowTop() - 1;
  if (x < 1 || x > 80 || y < 1 || y > 25) Fail("cursor off the screen", caller);
  return caller;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t mode = data[0];
  const size_t formatLength = std::min<size_t>(data[1], size - 2);
  std::string format;
  for (size_t i = 2; i < 2 + formatLength; ++i)
    if (data[i] != 27) format += static_cast<char>(data[i]);
  const std::string argument(reinterpret_cast<const char*>(data) + 2 + formatLength, size - 2 - formatLength);

  const std::string alone = Session(mode, [&] { DoorPrint("{}", argument); });
  for (char c : alone)
    if (IsControl(c)) Fail("a control character from an argument", alone);

  const std::string text = Session(mode, [&] { DoorWriteText(argument); });
  for (size_t p = 0; p < text.size(); ++p) {
    if (!IsControl(text[p])) continue;
    if (text[p] == '\r' && p + 1 < text.size() && text[p + 1] == '\n') {
      ++p;
      continue;
    }
    Fail("a control character in DoorWriteText's output other than CR LF", text);
  }

  const std::string formatted = Session(mode, [&] { DoorPrint(fmt::runtime(format), argument, 42, 2.5); });
  for (size_t p = 0; p < formatted.size(); ++p) {
    if (formatted[p] != 27) continue;
    const size_t n = ColourSequenceLength(formatted, p);
    if (n == 0) Fail("an ESC that begins no complete colour sequence", formatted.substr(p, 16));
    p += n - 1;
  }
  return 0;
}
