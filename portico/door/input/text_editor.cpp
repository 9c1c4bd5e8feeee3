// The multi-line editor. The text is kept as paragraphs: a word typed past
// the width wraps, and the line it wrapped from is "soft", going on in the
// next. Every edit is made on a whole paragraph's text and the paragraph is
// wrapped again, so a paragraph flows as it is edited and the cursor keeps
// its place in the text. The line-by-line form for a caller without ANSI
// follows.
#include <algorithm>

#include <portico/door/input/editors_internal.h>
#include <portico/door/output/text.h>

namespace portico {

namespace {

constexpr int kLastColumn = 79;
constexpr int kLastRow = 24;
constexpr uint8_t kCtrlZ = 26;
constexpr std::string_view kQuestion = "Save, Abort, Continue? (S/A/C) ";

uint8_t UpperLetter(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 'a' + 'A') : c; }

bool SaveKey(const InputEvent& e) { return e.key == Key::F10 || (e.key == Key::Control && e.ch == kCtrlZ); }

// Lines as the door gets them: without the blanks soft lines broke at, and
// no blank lines at the end.
std::vector<std::string> Finished(std::vector<std::string> lines) {
  while (!lines.empty() && lines.back().find_first_not_of(' ') == std::string::npos) lines.pop_back();
  return lines;
}

}  // namespace

std::vector<std::string> WrapParagraph(std::string_view text, size_t width) {
  std::vector<std::string> pieces;
  width = std::max<size_t>(width, 1);
  while (text.size() > width) {
    // Break after the last blank that leaves the line's characters inside
    // the width; a word longer than the width is cut at it.
    const size_t blank = text.rfind(' ', width);
    const size_t cut = (blank != std::string_view::npos && blank > 0) ? blank + 1 : width;
    pieces.emplace_back(text.substr(0, cut));
    text.remove_prefix(cut);
  }
  pieces.emplace_back(text);
  return pieces;
}

TextArea TextAreaOf(const TextEditOptions& options) {
  TextArea a;
  a.Left = static_cast<uint8_t>(std::clamp<int>(options.left, 1, kLastColumn));
  a.Top = static_cast<uint8_t>(std::clamp<int>(options.top, 1, kLastRow));
  a.Bottom = static_cast<uint8_t>(std::clamp<int>(options.bottom, a.Top, kLastRow));
  a.Width = static_cast<uint8_t>(std::clamp<int>(options.width, 1, kLastColumn - a.Left + 1));
  a.MaxLines = std::clamp<size_t>(options.maxLines, 1, kMostTextLines);
  a.Fg = options.foreground;
  a.Bg = options.background;
  return a;
}

TextEditor::TextEditor(const std::vector<std::string>& cp437Lines, const TextArea& area)
    : area_(area), maxLines_(area.MaxLines) {
  for (const std::string& line : cp437Lines) {
    const std::vector<std::string> pieces = WrapParagraph(line, area_.Width);
    for (size_t i = 0; i < pieces.size(); ++i) lines_.push_back({pieces[i], i + 1 < pieces.size()});
  }
  if (lines_.empty()) lines_.push_back({});
  // A text that comes in longer than the limit is kept whole; it only grows no further.
  maxLines_ = std::max(maxLines_, lines_.size());
  row_ = lines_.size() - 1;
  col_ = goal_ = LastColumn(row_);
  Follow();
}

// The last place the cursor takes in a row. A soft line's end is the next
// line's start, so the cursor stops on its last character.
size_t TextEditor::LastColumn(size_t row) const {
  const EditLine& line = lines_[row];
  return line.Soft ? line.Text.size() - 1 : line.Text.size();
}

TextEditor::Paragraph TextEditor::ParagraphAt(size_t row, size_t col) const {
  Paragraph p;
  p.First = row;
  while (p.First > 0 && lines_[p.First - 1].Soft) --p.First;
  size_t last = row;
  while (lines_[last].Soft && last + 1 < lines_.size()) ++last;
  p.Count = last - p.First + 1;
  for (size_t r = p.First; r <= last; ++r) {
    if (r == row) p.Offset = p.Text.size() + col;
    p.Text += lines_[r].Text;
  }
  return p;
}

bool TextEditor::Put(size_t first, size_t count, const std::vector<std::string>& paragraphs, size_t cursorIn,
                     size_t offset) {
  std::vector<EditLine> fresh;
  size_t cursorRow = 0, cursorCol = 0;
  bool found = false;
  for (size_t k = 0; k < paragraphs.size(); ++k) {
    const std::vector<std::string> pieces = WrapParagraph(paragraphs[k], area_.Width);
    size_t start = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
      const bool last = i + 1 == pieces.size();
      // A place on a break is the next line's start.
      if (!found && k == cursorIn && offset >= start && (offset < start + pieces[i].size() || last)) {
        cursorRow = fresh.size();
        cursorCol = offset - start;
        found = true;
      }
      start += pieces[i].size();
      fresh.push_back({pieces[i], !last});
    }
  }
  if (lines_.size() - count + fresh.size() > maxLines_) return false;
  lines_.erase(lines_.begin() + static_cast<long>(first), lines_.begin() + static_cast<long>(first + count));
  lines_.insert(lines_.begin() + static_cast<long>(first), fresh.begin(), fresh.end());
  row_ = first + cursorRow;
  col_ = goal_ = cursorCol;
  return true;
}

void TextEditor::Type(uint8_t ch) {
  Paragraph p = ParagraphAt(row_, col_);
  if (overwrite_ && p.Offset < p.Text.size()) p.Text[p.Offset] = static_cast<char>(ch);
  else p.Text.insert(p.Offset, 1, static_cast<char>(ch));
  Put(p.First, p.Count, {p.Text}, 0, p.Offset + 1);
}

void TextEditor::Enter() {
  const Paragraph p = ParagraphAt(row_, col_);
  Put(p.First, p.Count, {p.Text.substr(0, p.Offset), p.Text.substr(p.Offset)}, 1, 0);
}

void TextEditor::Backspace() {
  Paragraph p = ParagraphAt(row_, col_);
  if (p.Offset > 0) {
    p.Text.erase(p.Offset - 1, 1);
    Put(p.First, p.Count, {p.Text}, 0, p.Offset - 1);
  } else if (p.First > 0) {
    // The paragraph's start: it joins the one above, the cursor at the join.
    const Paragraph above = ParagraphAt(p.First - 1, 0);
    Put(above.First, above.Count + p.Count, {above.Text + p.Text}, 0, above.Text.size());
  }
}

void TextEditor::Delete() {
  Paragraph p = ParagraphAt(row_, col_);
  if (p.Offset < p.Text.size()) {
    p.Text.erase(p.Offset, 1);
    Put(p.First, p.Count, {p.Text}, 0, p.Offset);
  } else if (p.First + p.Count < lines_.size()) {
    // The paragraph's end: the next one joins it.
    const Paragraph below = ParagraphAt(p.First + p.Count, 0);
    Put(p.First, p.Count + below.Count, {p.Text + below.Text}, 0, p.Offset);
  }
}

void TextEditor::Left() {
  if (col_ > 0) {
    --col_;
  } else if (row_ > 0) {
    --row_;
    col_ = LastColumn(row_);
  }
  goal_ = col_;
}

void TextEditor::Right() {
  if (col_ < LastColumn(row_)) {
    ++col_;
  } else if (row_ + 1 < lines_.size()) {
    ++row_;
    col_ = 0;
  }
  goal_ = col_;
}

void TextEditor::Vertical(long rows) {
  const long last = static_cast<long>(lines_.size()) - 1;
  row_ = static_cast<size_t>(std::clamp(static_cast<long>(row_) + rows, 0L, last));
  col_ = std::min(goal_, LastColumn(row_));
}

void TextEditor::Follow() {
  const size_t rows = area_.Rows();
  if (row_ < first_) first_ = row_;
  if (row_ >= first_ + rows) first_ = row_ - rows + 1;
}

EditorOutcome TextEditor::Feed(const InputEvent& e) {
  if (asking_) {
    if (e.key == Key::Char && UpperLetter(e.ch) == 'S') {
      asking_ = false;
      return EditorOutcome::Done;
    }
    if (e.key == Key::Char && UpperLetter(e.ch) == 'A') {
      asking_ = false;
      return EditorOutcome::Cancelled;
    }
    if ((e.key == Key::Char && UpperLetter(e.ch) == 'C') || e.key == Key::Escape || e.key == Key::Enter)
      asking_ = false;
    return EditorOutcome::Going;
  }
  if (SaveKey(e)) return EditorOutcome::Done;
  const long page = area_.Rows();
  switch (e.key) {
    case Key::Escape:
      asking_ = true;
      break;
    case Key::Char:
      if (Typable(e)) Type(e.ch);
      break;
    case Key::Enter:
      Enter();
      break;
    case Key::Backspace:
      Backspace();
      break;
    case Key::Delete:
      Delete();
      break;
    case Key::Insert:
      overwrite_ = !overwrite_;
      break;
    case Key::Left:
      Left();
      break;
    case Key::Right:
      Right();
      break;
    case Key::Up:
      Vertical(-1);
      break;
    case Key::Down:
      Vertical(1);
      break;
    case Key::Home:
      col_ = goal_ = 0;
      break;
    case Key::End:
      col_ = goal_ = LastColumn(row_);
      break;
    case Key::PageUp:
      first_ -= std::min<size_t>(first_, static_cast<size_t>(page));
      Vertical(-page);
      break;
    case Key::PageDown:
      first_ = std::min(first_ + static_cast<size_t>(page), lines_.size() - 1);
      Vertical(page);
      break;
    default:
      break;
  }
  Follow();
  return EditorOutcome::Going;
}

void TextEditor::Paint(RowPainter& text, RowPainter& question) {
  const bool shared = area_.QuestionRow() == area_.Bottom;
  if (asking_) {
    question.Paint(0, kQuestion, area_.Fg, area_.Bg);
    question.PlaceCursor(0, static_cast<int>(std::min<size_t>(kQuestion.size(), area_.Width)));
    askingShown_ = true;
    return;
  }
  if (askingShown_) {
    if (shared) {
      // The question covered the text's last row: it is drawn whole again.
      text.Forget(area_.Rows() - 1);
      question.Forget(0);
    } else {
      question.Paint(0, {}, area_.Fg, area_.Bg);
    }
    askingShown_ = false;
  }
  for (int r = 0; r < area_.Rows(); ++r) {
    const size_t line = first_ + static_cast<size_t>(r);
    text.Paint(r, line < lines_.size() ? std::string_view(lines_[line].Text) : std::string_view(), area_.Fg,
               area_.Bg);
  }
  // Row within the screen rows: Follow keeps the cursor's line shown.
  text.PlaceCursor(static_cast<int>(row_ - first_), static_cast<int>(col_));
}

std::vector<std::string> TextEditor::Result() const {
  std::vector<std::string> out;
  out.reserve(lines_.size());
  for (const EditLine& line : lines_) out.push_back(line.Soft ? TrimRight(line.Text) : line.Text);
  return Finished(std::move(out));
}

// ---- Line by line ----

namespace {

constexpr std::string_view kPlainHelp =
    "ENTER ends a line. On a line alone: /S saves, /A aborts, /L lists, /? help.\r\n";
constexpr std::string_view kPlainFull = "The text is full: /S saves, /A aborts.\r\n";

size_t Digits(size_t n) {
  size_t d = 1;
  while (n >= 10) n /= 10, ++d;
  return d;
}

}  // namespace

PlainTextEditor::PlainTextEditor(const std::vector<std::string>& cp437Lines, uint8_t width, size_t maxLines)
    : maxLines_(std::clamp<size_t>(maxLines, 1, kMostTextLines)) {
  // The line's number and ": " come before it on an 80-column terminal.
  const size_t prompt = Digits(maxLines_) + 2;
  width_ = static_cast<uint8_t>(std::clamp<size_t>(width, 1, kLastColumn - prompt));
  for (const std::string& line : cp437Lines)
    for (const std::string& piece : WrapParagraph(line, width_)) lines_.push_back(TrimRight(piece));
  maxLines_ = std::max(maxLines_, lines_.size());
}

std::string PlainTextEditor::Prompt() const {
  const std::string number = IntToText(static_cast<int32_t>(lines_.size() + 1));
  return std::string(Digits(maxLines_) - number.size(), ' ') + number + ": ";
}

std::string PlainTextEditor::Listing() const {
  std::string out;
  for (size_t i = 0; i < lines_.size(); ++i) {
    const std::string number = IntToText(static_cast<int32_t>(i + 1));
    out += std::string(Digits(maxLines_) - number.size(), ' ') + number + ": " + lines_[i] + "\r\n";
  }
  return out;
}

std::string PlainTextEditor::Start() const {
  std::string out(kPlainHelp);
  out += Listing();
  if (lines_.size() >= maxLines_) out += kPlainFull;
  return out + Prompt();
}

void PlainTextEditor::EndLine(std::string& out) {
  lines_.push_back(typing_);
  typing_.clear();
  out += "\r\n";
  if (lines_.size() >= maxLines_) out += kPlainFull;
  out += Prompt();
}

EditorOutcome PlainTextEditor::Feed(const InputEvent& e, std::string& out) {
  const bool full = lines_.size() >= maxLines_;
  if (SaveKey(e)) {
    if (!typing_.empty() && !full) lines_.push_back(typing_);
    out += "\r\n";
    return EditorOutcome::Done;
  }
  switch (e.key) {
    case Key::Enter: {
      const std::string command(UpperCase(typing_));
      if (command == "/S" || command == "/A") {
        out += "\r\n";
        return command == "/S" ? EditorOutcome::Done : EditorOutcome::Cancelled;
      }
      if (command == "/L" || command == "/?") {
        typing_.clear();
        out += "\r\n";
        out += command == "/L" ? Listing() : std::string(kPlainHelp);
        out += Prompt();
        break;
      }
      if (full) {
        typing_.clear();
        out += "\r\n";
        out += kPlainFull;
        out += Prompt();
        break;
      }
      EndLine(out);
      break;
    }
    case Key::Backspace:
      if (!typing_.empty()) {
        typing_.pop_back();
        out += "\b \b";
      }
      break;
    case Key::Char: {
      if (!Typable(e)) break;
      // A full text takes only commands.
      if (full && (typing_.empty() ? e.ch != '/' : typing_[0] != '/')) break;
      if (typing_.size() < width_) {
        typing_.push_back(static_cast<char>(e.ch));
        out.push_back(static_cast<char>(e.ch));
        break;
      }
      // Past the width: the line ends and the word being typed goes on to
      // the next, when the text has room for both.
      if (full || lines_.size() + 1 >= maxLines_) break;
      if (e.ch == ' ') {
        EndLine(out);
        break;
      }
      const size_t blank = typing_.rfind(' ');
      std::string word;
      if (blank != std::string::npos && blank > 0) {
        word = typing_.substr(blank + 1);
        for (size_t i = 0; i < word.size(); ++i) out += "\b \b";
        typing_ = TrimRight(std::string_view(typing_).substr(0, blank));
      }
      EndLine(out);
      typing_ = word + static_cast<char>(e.ch);
      out += typing_;
      break;
    }
    default:
      break;
  }
  return EditorOutcome::Going;
}

std::vector<std::string> PlainTextEditor::Result() const { return Finished(lines_); }

}  // namespace portico
