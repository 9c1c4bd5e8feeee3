// What the editors share: their text in code page 437, the painter that keeps
// a rectangle of the caller's screen up to date with the fewest bytes, and
// the door's colours kept across an answer.
#include <algorithm>

#include <portico/door/input/editors_internal.h>
#include <portico/door/output/caller_text.h>
#include <portico/door/output/output.h>
#include <portico/door/setup/state.h>
#include <portico/platform/console/console_internal.h>

namespace portico {

namespace {

constexpr char kUnknown = '?';

// The character an editor keeps for Unicode u.
char EditorChar(char32_t u) {
  if (u == U'\t') return ' ';
  const int c = u < 0x80 ? static_cast<int>(u) : UnicodeToCp437(u);
  if (c < 32 || c == 127) return kUnknown;  // no place, or a control character
  return static_cast<char>(c);
}

}  // namespace

// A sequence cut short, an overlong form, a surrogate or a stray
// continuation byte each become one "?".
std::string EditorTextFromUtf8(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  ForEachUtf8(utf8, Utf8Faults::PerSequence, [&](char32_t u) { out.push_back(EditorChar(u)); });
  return out;
}

std::string EditorTextToUtf8(std::string_view cp437) { return Cp437ToUtf8(cp437, false); }

RowPainter::RowPainter(uint8_t x, uint8_t y, uint8_t width, uint8_t rows)
    : x_(x), y_(y), width_(width), shown_(rows) {}

void RowPainter::Paint(int row, std::string_view text, uint8_t fg, uint8_t bg) {
  if (row < 0 || static_cast<size_t>(row) >= shown_.size()) return;
  std::string want(text.substr(0, width_));
  want.resize(width_, ' ');
  Shown& s = shown_[static_cast<size_t>(row)];
  size_t from = 0, to = width_;
  if (s.Known && s.Fg == fg && s.Bg == bg) {
    // Only the span between the first and the last cell that differ.
    while (from < to && s.Text[from] == want[from]) ++from;
    while (to > from && s.Text[to - 1] == want[to - 1]) --to;
    if (from == to) return;
  }
  if (DoorState.CurrentForeground != fg || DoorState.CurrentBackground != bg) DoorSetColors(fg, bg);
  DoorGotoXY(static_cast<uint8_t>(x_ + from), static_cast<uint8_t>(y_ + row));
  // What an editor shows may be anyone's text: a title, a stored message.
  DoorWrite(CallerTextSafe(std::string_view(want).substr(from, to - from)));
  s = Shown{std::move(want), fg, bg, true};
}

void RowPainter::Forget(int row) {
  if (row >= 0 && static_cast<size_t>(row) < shown_.size()) shown_[static_cast<size_t>(row)].Known = false;
}

void RowPainter::PlaceCursor(int row, int col) const {
  DoorGotoXY(static_cast<uint8_t>(x_ + std::clamp(col, 0, static_cast<int>(width_))),
             static_cast<uint8_t>(y_ + row));
}

ColoursKept::ColoursKept() : fg_(DoorState.CurrentForeground), bg_(DoorState.CurrentBackground) {}

ColoursKept::~ColoursKept() {
  if (DoorState.CurrentForeground != fg_ || DoorState.CurrentBackground != bg_) DoorSetColors(fg_, bg_);
}

}  // namespace portico
