// What a key costs in the editors. The text editor's state machine alone, a
// character typed and rubbed out at the start of a text of 20 to 10000 lines
// (the most it holds), the text one flowing paragraph (every key wraps all of
// it again: the worst case) or short paragraphs (a message); and a key with
// its screen update sent to a caller on a socket pair, reported as bytes per
// key. Targets: under 50 us a key in a message and in any paragraph whose
// lines have room, under 5 ms in the worst case of the largest text (every
// line of a 10000-line paragraph moving); a typed character in a field or a message line costs the caller
// under 40 bytes, not a redrawn row.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <portico/door/input/editors_internal.h>
#include <portico/door/output/output.h>
#include "tests/support/output_session.h"

using namespace portico;

namespace {

const InputEvent kX{Key::Char, 'x', KeySide::Caller};
const InputEvent kBackspace{Key::Backspace, 8, KeySide::Caller};
const InputEvent kHome{Key::Home, 0, KeySide::Caller};
const InputEvent kUp{Key::Up, 0, KeySide::Caller};

// How the text of a benchmark is made.
enum TextKind { kParagraphs = 0, kOneParagraph = 1, kPackedParagraph = 2 };

// Lines of words, 76 wide: n paragraphs of a line, or one paragraph of n
// lines. Packed: four-letter words filling every line to the last column, so
// two characters typed at its start push a word down every line of it: the
// worst case, the whole paragraph wrapped again.
std::vector<std::string> Text(size_t n, TextKind kind) {
  const std::string line = "the quick brown fox jumps over the lazy dog and runs far away into the ";
  if (kind == kPackedParagraph) {
    std::string all;
    for (size_t i = 0; i < n * 19; ++i) all += "abc ";
    return {all};
  }
  if (kind == kOneParagraph) {
    std::string all;
    for (size_t i = 0; i < n; ++i) all += line;
    return {all};
  }
  return std::vector<std::string>(n, line);
}

TextArea Area(size_t maxLines) {
  return TextAreaOf({.left = 1, .top = 2, .bottom = 23, .width = 76, .maxLines = maxLines});
}

// The cursor to the text's first line: a key typed there flows the most.
void ToTheTop(TextEditor& editor) {
  while (editor.Row() > 0) editor.Feed(kUp);
  editor.Feed(kHome);
}

void BM_TextEditorKey(benchmark::State& state) {
  const auto lines = static_cast<size_t>(state.range(0));
  TextEditor editor(Text(lines, static_cast<TextKind>(state.range(1))), Area(kMostTextLines));
  ToTheTop(editor);
  for (auto _ : state) {
    for (const InputEvent& e : {kX, kX, kBackspace, kBackspace}) editor.Feed(e);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 4);
  state.counters["lines"] = static_cast<double>(editor.Lines().size());
}
BENCHMARK(BM_TextEditorKey)
    ->ArgNames({"lines", "kind"})
    ->Args({20, kParagraphs})
    ->Args({20, kOneParagraph})
    ->Args({1000, kOneParagraph})
    ->Args({10000, kParagraphs})
    ->Args({10000, kOneParagraph})
    ->Args({20, kPackedParagraph})
    ->Args({1000, kPackedParagraph})
    ->Args({10000, kPackedParagraph});

// A caller's end of a socket pair, read on a thread of its own and counted.
struct CountingCaller {
  int doorFd = -1, callerFd = -1;
  std::atomic<size_t> bytes{0};
  std::thread reader;

  CountingCaller() {
    int sv[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
    callerFd = sv[0];
    doorFd = sv[1];
    reader = std::thread([this] {
      char buf[1 << 16];
      for (;;) {
        const ssize_t n = read(callerFd, buf, sizeof buf);
        if (n <= 0) break;
        bytes += static_cast<size_t>(n);
      }
    });
  }
  ~CountingCaller() {
    shutdown(doorFd, SHUT_WR);
    reader.join();
    close(callerFd);
    close(doorFd);
  }
};

void OpenSession(int lineFd) {
  OpenOutputSession(Flavour::Dos);
  DoorState.CurrentForeground = 7;
  DoorState.ComHandle = lineFd;
  DoorState.LocalMode = false;
}

void BM_FieldKeyPainted(benchmark::State& state) {
  CountingCaller caller;
  OpenSession(caller.doorFd);
  LineEditor field(std::string(40, 'a'), 200, 60);
  RowPainter painter(10, 5, 60, 1);
  field.Paint(painter, 7, 0);
  for (int i = 0; i < 20; ++i) field.Feed({Key::Left, 0, KeySide::Caller});
  ComFlushOutput();
  const size_t before = caller.bytes;
  for (auto _ : state) {
    for (const InputEvent& e : {kX, kBackspace}) {
      field.Feed(e);
      OutputLockGuard together;
      field.Paint(painter, 7, 0);
    }
  }
  ComFlushOutput();
  const auto keys = static_cast<double>(state.iterations()) * 2;
  state.counters["bytes_per_key"] = static_cast<double>(caller.bytes - before) / keys;
  state.SetItemsProcessed(static_cast<int64_t>(keys));
  ComResetForTest();
}
BENCHMARK(BM_FieldKeyPainted);

void BM_TextEditorKeyPainted(benchmark::State& state) {
  CountingCaller caller;
  OpenSession(caller.doorFd);
  const TextArea area = Area(200);
  // A message of twenty short paragraphs, typed into in its middle.
  TextEditor editor(Text(20, kParagraphs), area);
  RowPainter text(area.Left, area.Top, area.Width, area.Rows());
  RowPainter question(area.Left, area.QuestionRow(), area.Width, 1);
  for (int i = 0; i < 10; ++i) editor.Feed(kUp);
  editor.Paint(text, question);
  ComFlushOutput();
  const size_t before = caller.bytes;
  for (auto _ : state) {
    for (const InputEvent& e : {kX, kBackspace}) {
      editor.Feed(e);
      OutputLockGuard together;
      editor.Paint(text, question);
    }
  }
  ComFlushOutput();
  const auto keys = static_cast<double>(state.iterations()) * 2;
  state.counters["bytes_per_key"] = static_cast<double>(caller.bytes - before) / keys;
  state.SetItemsProcessed(static_cast<int64_t>(keys));
  ComResetForTest();
}
BENCHMARK(BM_TextEditorKeyPainted);

}  // namespace

BENCHMARK_MAIN();
