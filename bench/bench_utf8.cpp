// Reading UTF-8 into code page 437: a whole text (a message a caller wrote,
// box lines and accents among ASCII) and the caller's line, which comes a
// read at a time and may cut a character anywhere.
#include <benchmark/benchmark.h>

#include <string>

#include <portico/door/output/print.h>
#include <portico/platform/serial/line_charset.h>

using namespace portico;

namespace {
// About 4 KiB of mixed text: mostly ASCII, some two- and three-byte
// characters, and a few bytes that are not UTF-8.
std::string MixedText() {
  const std::string piece = "╔══ Grüße aus Köln ══╗ plain words, a line of them, and é à ç ░▒▓█ \xc0\xaf\xe2\x94 end.\r\n";
  std::string text;
  while (text.size() < 4096) text += piece;
  return text;
}

void BM_Cp437FromUtf8(benchmark::State& state) {
  const std::string text = MixedText();
  for (auto _ : state) benchmark::DoNotOptimize(Cp437FromUtf8(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Cp437FromUtf8);

// The caller's line in reads of the given size.
void BM_CharsetInput(benchmark::State& state) {
  const std::string text = MixedText();
  const auto chunk = static_cast<size_t>(state.range(0));
  std::string toDoor;
  CharsetOpen();
  for (auto _ : state) {
    toDoor.clear();
    for (size_t at = 0; at < text.size(); at += chunk) CharsetInput(std::string_view(text).substr(at, chunk), toDoor);
    benchmark::DoNotOptimize(toDoor.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CharsetInput)->Arg(1)->Arg(7)->Arg(512);
}  // namespace

BENCHMARK_MAIN();
