// The field editor: a text edited in place in a field of the screen, wider
// than the field if it must be (the field then scrolls over it), and its
// line-by-line form for a caller without ANSI.
#include <algorithm>

#include <portico/door/input/editors_internal.h>

namespace portico {

LineEditor::LineEditor(std::string text, size_t maxLength, uint8_t width)
    : text_(std::move(text)), max_(std::min(maxLength, kLongestField)), width_(std::max<uint8_t>(width, 1)) {
  if (text_.size() > max_) text_.resize(max_);
  cursor_ = text_.size();
  Follow();
}

// Keeps the cursor inside the field: the field holds width cells, the last of
// them free for the cursor after the text's end.
void LineEditor::Follow() {
  if (cursor_ < scroll_) scroll_ = cursor_;
  if (cursor_ >= scroll_ + width_) scroll_ = cursor_ - width_ + 1;
}

void LineEditor::ScrollHome() {
  scroll_ = 0;
  cursor_ = 0;
}

std::string_view LineEditor::Shown() const { return std::string_view(text_).substr(scroll_, width_); }

EditorOutcome LineEditor::Feed(const InputEvent& e) {
  switch (e.key) {
    case Key::Enter:
      return EditorOutcome::Done;
    case Key::Escape:
      return EditorOutcome::Cancelled;
    case Key::Left:
      if (cursor_ > 0) --cursor_;
      break;
    case Key::Right:
      if (cursor_ < text_.size()) ++cursor_;
      break;
    case Key::Home:
      cursor_ = 0;
      break;
    case Key::End:
      cursor_ = text_.size();
      break;
    case Key::Insert:
      overwrite_ = !overwrite_;
      break;
    case Key::Delete:
      if (cursor_ < text_.size()) text_.erase(cursor_, 1);
      break;
    case Key::Backspace:
      if (cursor_ > 0) text_.erase(--cursor_, 1);
      break;
    case Key::Char:
      if (!Typable(e)) break;
      if (overwrite_ && cursor_ < text_.size()) {
        text_[cursor_++] = static_cast<char>(e.ch);
      } else if (text_.size() < max_) {
        text_.insert(cursor_++, 1, static_cast<char>(e.ch));
      }
      break;
    default:
      break;
  }
  Follow();
  return EditorOutcome::Going;
}

void LineEditor::Paint(RowPainter& painter, uint8_t fg, uint8_t bg) const {
  painter.Paint(0, Shown(), fg, bg);
  painter.PlaceCursor(0, static_cast<int>(cursor_ - scroll_));
}

PlainLineEditor::PlainLineEditor(std::string text, size_t maxLength)
    : text_(std::move(text)), max_(std::min(maxLength, kLongestField)) {
  if (text_.size() > max_) text_.resize(max_);
}

EditorOutcome PlainLineEditor::Feed(const InputEvent& e, std::string& out) {
  switch (e.key) {
    case Key::Enter:
      return EditorOutcome::Done;
    case Key::Escape:
      return EditorOutcome::Cancelled;
    case Key::Backspace:
    case Key::Char:
      TypeAtLineEnd(text_, max_, e, out);
      break;
    default:
      break;
  }
  return EditorOutcome::Going;
}

}  // namespace portico
