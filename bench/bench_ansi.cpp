// A few megabytes of ANSI-art style input (a colour change every few
// characters, cursor moves, CR LF) through each flavour's local emulator into
// the console's screen, and through libvterm's screen layer on the same bytes,
// in the same chunks. Reported: input bytes per second of each; the ratio is
// the emulator's rate over libvterm's. Target: each flavour at least as fast
// as libvterm.
#include <benchmark/benchmark.h>
#include <vterm.h>

#include <random>
#include <string>
#include <vector>

#include <portico/door/output/ansi.h>
#include <portico/platform/console/console.h>
#include <portico/platform/console/console_internal.h>
#include "tests/support/output_session.h"

using namespace portico;

namespace {

constexpr size_t kInputBytes = 4 << 20;
constexpr size_t kChunk = 255;  // a text value at a time, as DoorWrite hands it over

std::string AnsiArt() {
  std::mt19937 rng(11);
  std::string out;
  out.reserve(kInputBytes + 256);
  const char* const shades = " .:-=+*#%@";
  while (out.size() < kInputBytes) {
    switch (rng() % 16) {
      case 0:  // a cursor move
        out += "\x1b[" + std::to_string(1 + rng() % 24) + ";" + std::to_string(1 + rng() % 80) + "H";
        break;
      case 1:
        out += "\r\n";
        break;
      case 2:
        out += "\x1b[" + std::to_string(1 + rng() % 5) + "C";
        break;
      default: {
        // The kit's colour sequences: bright, dark, dark on a background.
        const int fg = static_cast<int>(rng() % 8), bg = static_cast<int>(rng() % 8);
        switch (rng() % 3) {
          case 0: out += "\x1b[1;3" + std::to_string(fg) + "m"; break;
          case 1: out += "\x1b[0;3" + std::to_string(fg) + "m"; break;
          default: out += "\x1b[0;3" + std::to_string(fg) + ";4" + std::to_string(bg) + "m"; break;
        }
        const int run = 2 + static_cast<int>(rng() % 6);
        for (int i = 0; i < run; ++i) out += shades[rng() % 10];
        break;
      }
    }
  }
  return out;
}

const std::string& Input() {
  static const std::string input = AnsiArt();
  return input;
}

void BM_LocalAnsiWrite(benchmark::State& state) {
  OpenOutputSession(state.range(0) == 0 ? Flavour::Dos : Flavour::Os2);
  DoorState.LocalMode = true;
  const std::string& input = Input();
  for (auto _ : state) {
    for (size_t p = 0; p < input.size(); p += kChunk)
      LocalAnsiWrite(std::string_view(input).substr(p, kChunk));
    benchmark::DoNotOptimize(ConCellAt(1, 1));
  }
  state.SetBytesProcessed(static_cast<int64_t>(input.size() * state.iterations()));
  state.SetLabel(KitFlavour == Flavour::Dos ? "countdown" : "countdown2");
}
BENCHMARK(BM_LocalAnsiWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_LibvtermScreen(benchmark::State& state) {
  VTerm* vt = vterm_new(25, 80);
  vterm_set_utf8(vt, 1);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  const std::string& input = Input();
  for (auto _ : state) {
    for (size_t p = 0; p < input.size(); p += kChunk)
      vterm_input_write(vt, input.data() + p, std::min(kChunk, input.size() - p));
    VTermScreenCell cell;
    vterm_screen_get_cell(screen, VTermPos{0, 0}, &cell);
    benchmark::DoNotOptimize(cell);
  }
  vterm_free(vt);
  state.SetBytesProcessed(static_cast<int64_t>(input.size() * state.iterations()));
  state.SetLabel("libvterm");
}
BENCHMARK(BM_LibvtermScreen)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
