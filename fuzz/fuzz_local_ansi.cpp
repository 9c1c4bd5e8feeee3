// LocalAnsiWrite over arbitrary bytes, both flavours: the cursor and the
// window stay on the screen, the parameter text and the pending text stay
// within a text value, and nothing crashes or hangs. The first byte picks the
// flavour and LocalMode, the second where the bytes are cut into two writes
// (a sequence split over writes must work as well). The same bytes fed one at
// a time through LocalAnsiChar must leave the same screen and state: the
// writer's runs of plain text and parameters are only a faster way there.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <portico/door/output/ansi.h>
#include <portico/platform/console/console.h>
#include <portico/platform/console/console_internal.h>
#include <portico/platform/serial/serial.h>
#include "tests/support/output_session.h"

using namespace portico;

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_local_ansi: %s\n", what);
  std::abort();
}

void Check() {
  if (ConWindowLeft() < 1 || ConWindowRight() > 80 || ConWindowTop() < 1 || ConWindowBottom() > 25 ||
      ConWindowLeft() > ConWindowRight() || ConWindowTop() > ConWindowBottom())
    Fail("window off the screen");
  const int x = ConWhereX() + ConWindowLeft() - 1, y = ConWhereY() + ConWindowTop() - 1;
  if (x < ConWindowLeft() || x > ConWindowRight() || y < ConWindowTop() || y > ConWindowBottom())
    Fail("cursor outside the window");
  if (EmulatorState.ParamText.size() > 255) Fail("parameter text beyond 255");
  if (EmulatorState.PendingText.size() > 0) Fail("pending text left after a write");
}

struct Snapshot {
  ConCell Cells[25][80];
  int X, Y, Left, Top, Right, Bottom;
  uint8_t Attr, CurrentForeground, CurrentBackground;
  EmulatorStateRecord Emulator;
};

void Take(Snapshot& s) {
  for (int y = 1; y <= 25; ++y)
    for (int x = 1; x <= 80; ++x) s.Cells[y - 1][x - 1] = ConCellAt(x, y);
  s.X = ConWhereX();
  s.Y = ConWhereY();
  s.Left = ConWindowLeft();
  s.Top = ConWindowTop();
  s.Right = ConWindowRight();
  s.Bottom = ConWindowBottom();
  s.Attr = ConTextAttr();
  s.CurrentForeground = DoorState.CurrentForeground;
  s.CurrentBackground = DoorState.CurrentBackground;
  s.Emulator = EmulatorState;
}

bool Same(const Snapshot& a, const Snapshot& b) {
  for (int y = 0; y < 25; ++y)
    for (int x = 0; x < 80; ++x)
      if (a.Cells[y][x].Ch != b.Cells[y][x].Ch || a.Cells[y][x].Attr != b.Cells[y][x].Attr) return false;
  const EmulatorStateRecord &e = a.Emulator, &f = b.Emulator;
  return a.X == b.X && a.Y == b.Y && a.Left == b.Left && a.Top == b.Top && a.Right == b.Right &&
         a.Bottom == b.Bottom && a.Attr == b.Attr && a.CurrentForeground == b.CurrentForeground &&
         a.CurrentBackground == b.CurrentBackground && e.EscSeen == f.EscSeen && e.CsiSeen == f.CsiSeen &&
         e.CharsetSeen == f.CharsetSeen && e.ParamText == f.ParamText &&
         std::memcmp(e.Params, f.Params, sizeof e.Params) == 0 && e.ParamCount == f.ParamCount &&
         e.Bold == f.Bold && e.Foreground == f.Foreground && e.Background == f.Background &&
         e.SavedX == f.SavedX && e.SavedY == f.SavedY && e.SavedAttr == f.SavedAttr &&
         e.PendingText == f.PendingText;
}

void Open(const uint8_t* data) {
  OpenOutputSession((data[0] & 1) ? Flavour::Os2 : Flavour::Dos);
  DoorState.LocalMode = (data[0] & 2) != 0;  // without a line, the report goes nowhere
}

void OneByOne(std::string_view bytes) {
  for (char c : bytes) LocalAnsiChar(static_cast<uint8_t>(c));
  LocalAnsiWrite({});  // countdown2 shows its pending text at the end of a write
}

Snapshot g_whole, g_single;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);
  const size_t cut = bytes.empty() ? 0 : data[1] % (bytes.size() + 1);
  Open(data);
  LocalAnsiWrite(bytes.substr(0, cut));
  Check();
  LocalAnsiWrite(bytes.substr(cut));
  Check();
  Take(g_whole);
  Open(data);
  OneByOne(bytes.substr(0, cut));
  OneByOne(bytes.substr(cut));
  Take(g_single);
  if (!Same(g_whole, g_single)) Fail("whole writes and single characters disagree");
  return 0;
}
