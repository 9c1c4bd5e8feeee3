// The full-screen blocks' cost: a pop-up box drawn over a painted screen and
// the region under it put back, and a whole screen put back after a clear,
// for each flavour. Reported: time per cycle on the door's side (local screen
// and emulator included, the line left out) and the bytes the caller receives
// for each restore. Targets: a pop-up's restore under 4 KB, a whole screen's
// under 20 KB (a screen of colour changes every few cells), each well under a
// millisecond.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include <portico/door/output/output.h>
#include <portico/door/output/screen.h>
#include <portico/platform/serial/serial.h>
#include "tests/support/output_session.h"

using namespace portico;

namespace {

// Letters in a new colour every seven cells: a busy ANSI screen.
void PaintScreen() {
  for (int y = 1; y <= 24; ++y) {
    DoorGotoXY(1, static_cast<uint8_t>(y));
    for (int x = 1; x <= (y == 24 ? 72 : 80); x += 8) {
      DoorSetColors(static_cast<uint8_t>(1 + (x + y) % 15), static_cast<uint8_t>((x * y) % 8));
      DoorWrite(std::string(8, static_cast<char>('a' + (x + y) % 26)));
    }
  }
  DoorSetColors(7, 0);
}

void PopUp() {
  const ScreenRegion under = DoorSaveRegion(20, 8, 40, 10);
  DoorSetColors(15, 4);
  DoorDrawBox(20, 8, 40, 10, BoxStyle::Double, "Pop-up");
  DoorSetColors(7, 0);
  DoorRestoreRegion(under);
}

void WholeScreen() {
  const ScreenRegion all = DoorSaveRegion(1, 1, 80, 24);
  DoorClearScreen();
  DoorRestoreRegion(all);
}

// What the caller's end holds now, read without waiting.
std::string Drain(int fd) {
  std::string out;
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n <= 0) return out;
    out.append(buf, static_cast<size_t>(n));
  }
}

// The bytes a caller receives for one restore, measured once on a socket pair
// (a screen's worth fits the socket's buffer, so no reader thread is needed).
size_t RestoreBytes(Flavour flavour, void (*cycle)()) {
  int sv[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
  OpenOutputSession(flavour);
  DoorState.ComHandle = sv[1];
  DoorState.LocalMode = false;
  PaintScreen();
  const ScreenRegion all = DoorSaveRegion(1, 1, 80, 24);
  const ScreenRegion under = DoorSaveRegion(20, 8, 40, 10);
  if (cycle == PopUp) {
    DoorSetColors(15, 4);
    DoorDrawBox(20, 8, 40, 10, BoxStyle::Double, "Pop-up");
  } else {
    DoorClearScreen();
  }
  ComFlushOutput();
  Drain(sv[0]);
  DoorRestoreRegion(cycle == PopUp ? under : all);
  ComFlushOutput();
  const size_t bytes = Drain(sv[0]).size();
  ComResetForTest();
  close(sv[0]);
  return bytes;
}

void Run(benchmark::State& state, void (*cycle)()) {
  const Flavour flavour = state.range(0) == 0 ? Flavour::Dos : Flavour::Os2;
  const size_t bytes = RestoreBytes(flavour, cycle);
  OpenOutputSession(flavour);
  DoorState.LocalMode = true;
  PaintScreen();
  for (auto _ : state) cycle();
  state.counters["restore_bytes"] = static_cast<double>(bytes);
  state.SetLabel(flavour == Flavour::Dos ? "countdown" : "countdown2");
}

void BM_PopUpBoxAndRestore(benchmark::State& state) { Run(state, PopUp); }
void BM_WholeScreenRestore(benchmark::State& state) { Run(state, WholeScreen); }
BENCHMARK(BM_PopUpBoxAndRestore)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WholeScreenRestore)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
