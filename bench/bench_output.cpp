// A megabyte of pipe-coded text (colour codes every few characters, line ends)
// through DoorPipeWrite to a caller on a socket pair read by another thread,
// for each flavour, beside a plain write() of the same bytes the caller
// receives. Reported: bytes the caller receives per second and write system
// calls per megabyte on the door's side. Targets: the door's path within 3x
// of the plain write, fewer than 300 write calls per megabyte. BM_DoorPrint
// sends the same text through DoorPrintLn, the caller receiving the same
// bytes: the price of the format's scan and of arguments shown as text.
#include <benchmark/benchmark.h>
#include <fmt/args.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/caller_reader.h"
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

constexpr size_t kInputBytes = 1 << 20;

// Lines of the kind the kit writes: pipe codes every few characters.
std::vector<std::string> PipeCodedLines() {
  std::mt19937 rng(7);
  std::vector<std::string> lines;
  size_t total = 0;
  while (total < kInputBytes) {
    std::string line;
    while (line.size() < 70) {
      const int code = 1 + static_cast<int>(rng() % 23);
      line += '|';
      line += static_cast<char>('0' + code / 10);
      line += static_cast<char>('0' + code % 10);
      const int run = 2 + static_cast<int>(rng() % 8);
      for (int i = 0; i < run; ++i) line += static_cast<char>('a' + rng() % 26);
    }
    total += line.size();
    lines.push_back(std::move(line));
  }
  return lines;
}

const std::vector<std::string>& Lines() {
  static const std::vector<std::string> lines = PipeCodedLines();
  return lines;
}

void OpenSession(Flavour flavour, int lineFd) {
  OpenOutputSession(flavour);
  DoorState.CurrentForeground = 7;
  DoorState.ComHandle = lineFd;
  DoorState.LocalMode = false;
}

void WriteAllThroughTheDoor() {
  for (const std::string& line : Lines()) DoorPipeWriteLn(line);
  ComFlushOutput();
}

// What the caller receives for the whole text, per flavour.
const std::string& CallerBytes(Flavour flavour) {
  static std::string bytes[2];
  std::string& out = bytes[flavour == Flavour::Dos ? 0 : 1];
  if (!out.empty()) return out;
  int sv[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
  OpenSession(flavour, sv[1]);
  CallerReader caller{sv[0], SIZE_MAX, true};
  caller.Start();
  WriteAllThroughTheDoor();
  ComResetForTest();  // closes the door's end: the caller sees the end
  caller.Join();
  close(sv[0]);
  out = std::move(caller.kept);
  return out;
}

void BM_DoorPipeWrite(benchmark::State& state) {
  const Flavour flavour = state.range(0) == 0 ? Flavour::Dos : Flavour::Os2;
  const size_t total = CallerBytes(flavour).size();
  uint64_t writes = 0;
  for (auto _ : state) {
    int sv[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
    OpenSession(flavour, sv[1]);
    CallerReader caller{sv[0], total};
    caller.Start();
    const uint64_t before = ComWriteCalls();
    WriteAllThroughTheDoor();
    caller.Join();
    writes += ComWriteCalls() - before;
    state.PauseTiming();
    ComResetForTest();
    close(sv[0]);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(total * state.iterations()));
  state.counters["writes_per_MB"] =
      static_cast<double>(writes) / (static_cast<double>(total) * state.iterations() / 1e6);
  state.counters["caller_MB"] = static_cast<double>(total) / 1e6;
  state.SetLabel(flavour == Flavour::Dos ? "countdown" : "countdown2");
}
BENCHMARK(BM_DoorPipeWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same lines through DoorPrintLn, the caller receiving the same bytes.
// Variant 0: each line is the format, with no fields (the pipe writer's path
// plus the format's scan and the UTF-8 conversion). Variant 1: the colour
// codes stay in the format and every run of letters is an argument ("|12{}"),
// so each run is formatted by {fmt} and shown as text.
struct PrintLine {
  std::string Format;
  std::vector<std::string> Runs;
};

const std::vector<PrintLine>& PrintLines() {
  static const std::vector<PrintLine> lines = [] {
    std::vector<PrintLine> out;
    for (const std::string& line : Lines()) {
      PrintLine l;
      for (size_t p = 0; p < line.size();) {
        if (line[p] == '|') {
          l.Format.append(line, p, 3);
          p += 3;
          continue;
        }
        const size_t end = std::min(line.find('|', p), line.size());
        l.Format += "{}";
        l.Runs.push_back(line.substr(p, end - p));
        p = end;
      }
      out.push_back(std::move(l));
    }
    return out;
  }();
  return lines;
}

void WriteAllThroughDoorPrint(int variant, const std::vector<fmt::dynamic_format_arg_store<fmt::format_context>>& args) {
  if (variant == 0) {
    for (const std::string& line : Lines()) DoorPrintLn(fmt::runtime(line));
  } else {
    const std::vector<PrintLine>& lines = PrintLines();
    for (size_t i = 0; i < lines.size(); ++i) DoorVPrintLn(lines[i].Format, args[i]);
  }
  ComFlushOutput();
}

void BM_DoorPrint(benchmark::State& state) {
  const Flavour flavour = state.range(0) == 0 ? Flavour::Dos : Flavour::Os2;
  const int variant = static_cast<int>(state.range(1));
  const std::string& expected = CallerBytes(flavour);
  std::vector<fmt::dynamic_format_arg_store<fmt::format_context>> args;
  for (const PrintLine& line : PrintLines()) {
    args.emplace_back();
    for (const std::string& run : line.Runs) args.back().push_back(std::cref(run));
  }
  {  // The caller receives exactly what DoorPipeWrite sends for the text.
    int sv[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
    OpenSession(flavour, sv[1]);
    CallerReader caller{sv[0], SIZE_MAX, true};
    caller.Start();
    WriteAllThroughDoorPrint(variant, args);
    ComResetForTest();
    caller.Join();
    close(sv[0]);
    if (caller.kept != expected) {
      state.SkipWithError("DoorPrint sent other bytes than DoorPipeWrite");
      return;
    }
  }
  uint64_t writes = 0;
  for (auto _ : state) {
    int sv[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
    OpenSession(flavour, sv[1]);
    CallerReader caller{sv[0], expected.size()};
    caller.Start();
    const uint64_t before = ComWriteCalls();
    WriteAllThroughDoorPrint(variant, args);
    caller.Join();
    writes += ComWriteCalls() - before;
    state.PauseTiming();
    ComResetForTest();
    close(sv[0]);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(expected.size() * state.iterations()));
  state.counters["writes_per_MB"] =
      static_cast<double>(writes) / (static_cast<double>(expected.size()) * state.iterations() / 1e6);
  state.SetLabel(std::string(flavour == Flavour::Dos ? "countdown" : "countdown2") +
                 (variant == 0 ? ", text as the format" : ", runs as arguments"));
}
BENCHMARK(BM_DoorPrint)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMillisecond)->UseRealTime();

// A format chosen at run time full of "{" that never close ("{x" over and
// over, 40 KB and 160 KB), the whole of it shown as text: the field scanner
// must not look to the format's end again for each "{". Target: time linear
// in the format's length (160 KB within about 4x of 40 KB, a few ms).
void BM_DoorVPrintUnclosedBraces(benchmark::State& state) {
  std::string format;
  while (format.size() < static_cast<size_t>(state.range(0)) * 1024) format += "{x";
  for (auto _ : state) {
    int sv[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
    OpenSession(Flavour::Os2, sv[1]);
    CallerReader caller{sv[0], SIZE_MAX};
    caller.Start();
    DoorVPrint(format, fmt::format_args());
    ComResetForTest();  // sends what is queued and closes the door's end
    caller.Join();
    state.PauseTiming();
    close(sv[0]);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(format.size() * state.iterations()));
  state.SetLabel(std::to_string(state.range(0)) + " KB of unclosed fields");
}
BENCHMARK(BM_DoorVPrintUnclosedBraces)->Arg(40)->Arg(160)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same caller bytes with plain write() calls: pieces of them, each sent
// whole with write() before the next.
void PlainWrites(benchmark::State& state, const std::string& bytes, const std::vector<std::string_view>& pieces) {
  uint64_t writes = 0;
  for (auto _ : state) {
    int sv[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
    CallerReader caller{sv[0], bytes.size()};
    caller.Start();
    for (std::string_view piece : pieces) {
      size_t done = 0;
      while (done < piece.size()) {
        const ssize_t n = write(sv[1], piece.data() + done, piece.size() - done);
        ++writes;
        if (n > 0) done += static_cast<size_t>(n);
      }
    }
    caller.Join();
    state.PauseTiming();
    close(sv[0]);
    close(sv[1]);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes.size() * state.iterations()));
  state.counters["writes_per_MB"] =
      static_cast<double>(writes) / (static_cast<double>(bytes.size()) * state.iterations() / 1e6);
  state.SetLabel(state.range(0) == 0 ? "countdown bytes" : "countdown2 bytes");
}

// All of them at once, as fast as the socket takes them.
void BM_PlainWrite(benchmark::State& state) {
  const std::string& bytes = CallerBytes(state.range(0) == 0 ? Flavour::Dos : Flavour::Os2);
  PlainWrites(state, bytes, {bytes});
}
BENCHMARK(BM_PlainWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// For scale: one write() per line, as a door without a transmit queue would
// send each DoorPipeWriteLn.
void BM_PlainWritePerLine(benchmark::State& state) {
  const std::string& bytes = CallerBytes(state.range(0) == 0 ? Flavour::Dos : Flavour::Os2);
  std::vector<std::string_view> lines;
  for (size_t from = 0; from < bytes.size();) {
    const size_t end = bytes.find("\r\n", from);
    const size_t next = end == std::string::npos ? bytes.size() : end + 2;
    lines.emplace_back(bytes.data() + from, next - from);
    from = next;
  }
  PlainWrites(state, bytes, lines);
}
BENCHMARK(BM_PlainWritePerLine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
