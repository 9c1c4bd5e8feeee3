// Sending files and reading lines, for each flavour, with the caller on a
// socket pair. DoorSendFile: a megabyte of ANSI art (colour sequences, blocks,
// CR LF lines, a SAUCE record) read from disk and sent to a caller read by
// another thread, beside a plain write() of the bytes the caller receives.
// DoorInputLine: lines of 60 characters with a rub-out and an arrow key,
// typed by the caller all at once, read and echoed. Targets: a file goes out
// at least as fast as the same megabyte through DoorPipeWrite (bench_output:
// the output path, not the file, sets the pace); a line is read and echoed in
// well under a millisecond.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/caller_reader.h"
#include <portico/door/input/input.h>
#include <portico/door/input/input_internal.h>
#include <portico/door/output/output.h>
#include <portico/door/output/output_internal.h>
#include <portico/platform/serial/serial.h>
#include "tests/support/output_session.h"

using namespace portico;

namespace {

constexpr size_t kArtBytes = 1 << 20;

std::string ArtBytes() {
  std::mt19937 rng(11);
  std::string art;
  while (art.size() < kArtBytes) {
    for (int cell = 0; cell < 16; ++cell) {
      art += "\x1b[" + std::to_string(30 + rng() % 8) + ";" + std::to_string(40 + rng() % 8) + "m";
      for (int i = 0; i < 5; ++i) art += static_cast<char>("\xb0\xb1\xb2\xdb\xdc\xdf"[rng() % 6]);
    }
    art += "\r\n";
  }
  art += '\x1a';
  art += "SAUCE00" + std::string(121, ' ');
  return art;
}

const std::string& ArtPath() {
  static const std::string path = [] {
    char dir[] = "/tmp/bench_sendfile.XXXXXX";
    const std::string p = std::string(mkdtemp(dir)) + "/ART.ANS";
    std::ofstream(p, std::ios::binary) << ArtBytes();
    return p;
  }();
  return path;
}

Flavour FlavourOf(const benchmark::State& state) { return state.range(0) == 0 ? Flavour::Dos : Flavour::Os2; }

void OpenSession(Flavour flavour, int lineFd) {
  OpenOutputSession(flavour);
  DoorState.ComHandle = lineFd;
  DoorState.LocalMode = false;
  DoorState.InactivityMinutes = 5;
}

const std::string& SentBytes(Flavour flavour) {
  static std::string bytes[2];
  std::string& out = bytes[flavour == Flavour::Dos ? 0 : 1];
  if (!out.empty()) return out;
  int sv[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
  OpenSession(flavour, sv[1]);
  CallerReader caller{sv[0], SIZE_MAX, true};
  caller.Start();
  DoorSendFile(ArtPath(), DoorFileKind::AnsiArt);
  ComFlushOutput();
  ComResetForTest();
  caller.Join();
  close(sv[0]);
  out = std::move(caller.kept);
  return out;
}

void BM_DoorSendFile(benchmark::State& state) {
  const Flavour flavour = FlavourOf(state);
  const size_t total = SentBytes(flavour).size();
  for (auto _ : state) {
    int sv[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
    OpenSession(flavour, sv[1]);
    CallerReader caller{sv[0], total};
    caller.Start();
    if (DoorSendFile(ArtPath(), DoorFileKind::AnsiArt) != DoorSendResult::Sent) state.SkipWithError("not sent");
    ComFlushOutput();
    caller.Join();
    state.PauseTiming();
    ComResetForTest();
    close(sv[0]);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(total * state.iterations()));
  state.SetLabel(flavour == Flavour::Dos ? "countdown" : "countdown2");
}
BENCHMARK(BM_DoorSendFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The bytes the caller receives, with one write() as fast as the socket takes them.
void BM_PlainWriteOfTheSameBytes(benchmark::State& state) {
  const std::string& bytes = SentBytes(FlavourOf(state));
  for (auto _ : state) {
    int sv[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
    CallerReader caller{sv[0], bytes.size()};
    caller.Start();
    for (size_t done = 0; done < bytes.size();) {
      const ssize_t n = write(sv[1], bytes.data() + done, bytes.size() - done);
      if (n > 0) done += static_cast<size_t>(n);
    }
    caller.Join();
    state.PauseTiming();
    close(sv[0]);
    close(sv[1]);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes.size() * state.iterations()));
}
BENCHMARK(BM_PlainWriteOfTheSameBytes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DoorInputLine(benchmark::State& state) {
  constexpr int kLines = 100;
  std::string typed;
  for (int i = 0; i < kLines; ++i) typed += std::string(59, 'a') + "x\b" + "\x1b[A" + "z\r";
  int sv[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
  OpenSession(FlavourOf(state), sv[1]);
  CallerReader echo{sv[0], SIZE_MAX};  // takes the echo so the line never fills
  echo.Start();
  for (auto _ : state) {
    state.PauseTiming();
    if (write(sv[0], typed.data(), typed.size()) != static_cast<ssize_t>(typed.size())) state.SkipWithError("write");
    state.ResumeTiming();
    for (int i = 0; i < kLines; ++i) {
      if (DoorInputLine(60).size() != 60) state.SkipWithError("wrong line");
    }
  }
  ComResetForTest();
  shutdown(sv[0], SHUT_RDWR);
  echo.Join();
  close(sv[0]);
  state.SetItemsProcessed(state.iterations() * kLines);
  state.SetLabel(FlavourOf(state) == Flavour::Dos ? "countdown, lines" : "countdown2, lines");
}
BENCHMARK(BM_DoorInputLine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
