// The caller's key decoder over arbitrary bytes. The first byte picks whether
// a cursor-position report is awaited (asked again after each one read) and
// where pauses fall (after every n-th byte, or never); the rest is what the
// caller sends. Whatever comes: no key or report from nothing (never more
// than bytes), a byte handed back is taken when fed again, the sequence under
// way never outgrows its bound, every key and report is well formed, a pause
// leaves nothing under way, and bytes with no ESC or NUL among them come out
// one key each, in order.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <portico/door/input/key_decoder.h>

using namespace portico;

namespace {

[[noreturn]] void Fail(const char* what, const uint8_t* data, size_t size) {
  std::fprintf(stderr, "fuzz_key_decoder: %s\n", what);
  for (size_t i = 0; i < size; ++i) std::fprintf(stderr, "%02X ", data[i]);
  std::fprintf(stderr, "\n");
  std::abort();
}

bool WellFormed(const InputEvent& e) {
  if (e.from != KeySide::Caller) return false;
  switch (e.key) {
    case Key::Char:
      return e.ch >= 32 && e.ch != 127;
    case Key::Control:
      return e.ch < 32 && e.ch != 8 && e.ch != 9 && e.ch != 13 && e.ch != 27;
    case Key::Enter:
      return e.ch == 13 || e.ch == 10;
    case Key::Tab:
      return e.ch == 9;
    case Key::Backspace:
      return e.ch == 8 || e.ch == 127;
    case Key::Escape:
      return e.ch == 27;
    default:
      return e.ch == 0 && e.key <= Key::BackTab;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t control = data[0];
  const bool awaitReports = (control & 1) != 0;
  const size_t pauseEvery = control >> 1;  // 0: no pause until the end
  const uint8_t* input = data + 1;
  const size_t length = size - 1;

  KeyDecoder d;
  d.AwaitCursorReport(awaitReports);
  std::basic_string<uint8_t> chars;
  size_t events = 0;
  bool plain = true;
  const auto take = [&](const KeyStep& step) {
    if (step.HasReport) {
      ++events;
      if (step.HasEvent) Fail("a key and a report at once", data, size);
      if (!awaitReports) Fail("a report nobody awaited", data, size);
      if (step.Report.Row < 1 || step.Report.Column < 1 || step.Report.Row > 9999 || step.Report.Column > 9999)
        Fail("a report out of range", data, size);
      d.AwaitCursorReport(true);
      return;
    }
    if (!step.HasEvent) return;
    ++events;
    if (!WellFormed(step.Event)) Fail("a key that is not well formed", data, size);
    if (step.Event.key == Key::Char || step.Event.key == Key::Control || step.Event.key == Key::Backspace ||
        step.Event.key == Key::Tab || step.Event.key == Key::Enter)
      chars.push_back(step.Event.ch);
  };
  for (size_t i = 0; i < length; ++i) {
    const uint8_t b = input[i];
    if (b == 27 || b == 0) plain = false;
    KeyStep step = d.Feed(b);
    take(step);
    if (step.Unread) {
      step = d.Feed(b);
      take(step);
      if (step.Unread) Fail("a byte handed back twice", data, size);
    }
    if (d.SequenceBytes() > KeyDecoder::kMaxSequenceBytes) Fail("the sequence outgrew its bound", data, size);
    if (events > i + 1) Fail("more keys than bytes", data, size);
    if (pauseEvery != 0 && (i + 1) % pauseEvery == 0) {
      take(d.Pause());
      if (d.MidSequence() || d.SequenceBytes() != 0) Fail("a pause left a sequence under way", data, size);
      if (events > i + 1) Fail("a key from nothing at a pause", data, size);
    }
  }
  take(d.Pause());
  if (d.MidSequence()) Fail("a pause left a sequence under way", data, size);
  if (events > length) Fail("more keys than bytes", data, size);
  if (plain && chars != std::basic_string<uint8_t>(input, length)) Fail("plain bytes changed", data, size);
  return 0;
}
