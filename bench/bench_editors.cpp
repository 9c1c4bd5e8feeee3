// What a key costs in the editors. The text editor's state machine alone, a
// character typed and rubbed out at the start of a text of 20 to 10000 lines
// (the most it holds), the text one flowing paragraph, short paragraphs (a
// message) or one paragraph whose lines are all full (a word pushed down at
// its start would move every line of it); then the best and the worst case
// per key at 10000 lines side by side: typing at the end, typing and Delete
// at the start of the full-lined paragraph, and a key refused because the
// text is full. And a key with its screen update sent to a caller on a
// socket pair, reported as bytes per key. Targets: under 50 us a key
// anywhere; the worst case within a few times the best (a key flows only a
// screenful past the line it changes, and a refused key is decided before
// anything flows); a typed character in a field or a message line costs the
// caller under 40 bytes, not a redrawn row.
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
    ->Args({9990, kParagraphs})
    ->Args({9990, kOneParagraph})
    ->Args({20, kPackedParagraph})
    ->Args({1000, kPackedParagraph})
    ->Args({9990, kPackedParagraph});

const InputEvent kDelete{Key::Delete, 0, KeySide::Caller};
const InputEvent kEnd{Key::End, 0, KeySide::Caller};
const InputEvent kDown{Key::Down, 0, KeySide::Caller};

// The cases side by side, each at 10000 lines, the most a text holds (the
// typing ones at 9990, so that what they type has room).
enum PerKeyCase { kTypeAtEnd = 0, kTypeAtStart = 1, kDeleteAtStart = 2, kRefusedWhenFull = 3 };

void BM_TextEditorBestAndWorst(benchmark::State& state) {
  const auto which = static_cast<PerKeyCase>(state.range(0));
  // Room for ten more lines, except where the text is to be full.
  const std::vector<std::string> text =
      Text(which == kRefusedWhenFull ? kMostTextLines : kMostTextLines - 10, kPackedParagraph);
  const size_t lines = WrapParagraph(text[0], 76).size();
  TextEditor editor(text, Area(which == kRefusedWhenFull ? lines : kMostTextLines));
  std::vector<InputEvent> keys;
  switch (which) {
    case kTypeAtEnd:  // the editor starts there
      keys = {kX, kX, kBackspace, kBackspace};
      state.SetLabel("typing at the end (best)");
      break;
    case kTypeAtStart:
      ToTheTop(editor);
      keys = {kX, kX, kBackspace, kBackspace};
      state.SetLabel("typing at the start of a 10000-line paragraph");
      break;
    case kDeleteAtStart:
      // A word's worth of Delete pulls a word back up every line; typing it
      // again pushes it down.
      ToTheTop(editor);
      keys = {kDelete, kDelete, kDelete, kDelete, {Key::Char, 'a', KeySide::Caller}, {Key::Char, 'b', KeySide::Caller},
              {Key::Char, 'c', KeySide::Caller}, {Key::Char, ' ', KeySide::Caller}, kHome};
      state.SetLabel("Delete at the start of a 10000-line paragraph");
      break;
    case kRefusedWhenFull:
      // The first x still fits its line (a blank may stand one past the
      // width); every x after it would push a word down a full text.
      ToTheTop(editor);
      editor.Feed(kX);
      keys = {kX};
      state.SetLabel("a key refused, the text full");
      break;
  }
  const size_t row = editor.Row(), column = editor.Column();
  for (auto _ : state) {
    for (const InputEvent& e : keys) editor.Feed(e);
  }
  if (editor.Row() != row || editor.Column() != column) state.SkipWithError("the keys did not come back to where they began");
  if (which == kRefusedWhenFull && editor.Lines().size() != lines) state.SkipWithError("a refused key changed the text");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * keys.size()));
  state.counters["lines"] = static_cast<double>(editor.Lines().size());
}
BENCHMARK(BM_TextEditorBestAndWorst)->ArgName("case")->DenseRange(0, 3);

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
