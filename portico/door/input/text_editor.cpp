// The multi-line editor. The text is kept as paragraphs: a word typed past
// the width wraps, and the line it wrapped from is "soft", going on in the
// next. After every edit the paragraph is wrapped again around it, so a
// paragraph flows as it is edited and the cursor keeps its place in the
// text. The line-by-line form for a caller without ANSI follows.
#include <algorithm>
#include <iterator>
#include <utility>

#include <portico/door/input/editors_internal.h>
#include <portico/door/output/text.h>

namespace portico {

namespace {

constexpr int kLastColumn = 79;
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

// Where a text longer than the width breaks: after the last blank that leaves
// the line's characters inside the width (the blank itself may be one past
// it); a word longer than the width is cut at the width.
size_t BreakAt(std::string_view text, size_t width) {
  const size_t blank = text.rfind(' ', width);
  return (blank != std::string_view::npos && blank > 0) ? blank + 1 : width;
}

}  // namespace

std::vector<std::string> WrapParagraph(std::string_view text, size_t width) {
  std::vector<std::string> pieces;
  width = std::max<size_t>(width, 1);
  while (text.size() > width) {
    const size_t cut = BreakAt(text, width);
    pieces.emplace_back(text.substr(0, cut));
    text.remove_prefix(cut);
  }
  pieces.emplace_back(text);
  return pieces;
}

TextArea TextAreaOf(const TextEditOptions& options, int lastRow) {
  TextArea a;
  a.LastRow = static_cast<uint8_t>(std::clamp(lastRow, 1, 24));
  a.Left = static_cast<uint8_t>(std::clamp<int>(options.left, 1, kLastColumn));
  a.Top = static_cast<uint8_t>(std::clamp<int>(options.top, 1, a.LastRow));
  a.Bottom = static_cast<uint8_t>(std::clamp<int>(options.bottom, a.Top, a.LastRow));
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

// Greedy wrapping decides each line from its start and the width's worth of
// text after it, so the lines before the one above the edit keep their
// places, and once a new line ends exactly where an old one after the edit
// ended, every line after it is as it was: only the lines between are made
// again. A paragraph whose lines are all full moves every line for a word
// pushed down, so the flow stops `reach` lines past the edited one and the
// rest of the text it took waits in one line (waiting_): a key costs the
// lines the caller can see move, not the paragraph.
TextEditor::Rewrapped TextEditor::Rewrap(size_t edited, size_t col, size_t reach) const {
  Rewrapped r;
  r.From = (edited > 0 && lines_[edited - 1].Soft) ? edited - 1 : edited;
  size_t cursor = col;  // the cursor in the text from line From on
  for (size_t i = r.From; i < edited; ++i) cursor += lines_[i].Text.size();
  const size_t width = area_.Width;
  const size_t most = edited - r.From + 1 + std::min(reach, kNone / 2);  // lines made before the rest waits
  std::string& pending = r.Text;  // text taken from old lines
  size_t start = 0;      // pending's first character not yet made a line
  size_t next = r.From;  // the next old line to take
  bool more = true;      // the paragraph goes on in line next
  bool placed = false;
  auto take = [&] {
    pending += lines_[next].Text;
    more = lines_[next].Soft && next + 1 < lines_.size();
    ++next;
  };
  // The waiting line lies further on in this paragraph: the flow goes on
  // until it has taken it, so the paragraph never holds two.
  int ahead = -1;  // not yet known
  auto waitingAhead = [&] {
    if (waiting_ == kNone || waiting_ < next) return false;
    if (ahead < 0) {
      ahead = 1;
      for (size_t i = next; i < waiting_ && ahead; ++i) ahead = lines_[i].Soft;
    }
    return ahead == 1;
  };
  auto place = [&] {
    if (!placed) r.CursorRow = r.Lines.size(), r.CursorCol = cursor - start, placed = true;
  };
  for (;;) {
    while (more && pending.size() - start <= width) take();
    const size_t rest = pending.size() - start;
    if (!more && rest <= width) {  // the paragraph's last line
      place();
      r.Lines.push_back({start, rest, false});
      break;
    }
    if (r.Lines.size() >= most && !waitingAhead()) {
      // The rest ends where an old line ended, so the lines after it start
      // where they did: each is still wrapped as from its start.
      place();
      r.Lines.push_back({start, rest, more});
      r.Waiting = true;
      break;
    }
    const size_t cut = BreakAt(std::string_view(pending).substr(start), width);
    // A place on a break is the next line's start.
    if (!placed && cursor < start + cut) place();
    r.Lines.push_back({start, cut, true});
    start += cut;
    // Met the old lines again; the waiting line is no line wrapped as from its start.
    if (start == pending.size() && more && next > edited && next != waiting_) break;
  }
  r.To = next;
  if (!placed) r.CursorRow = r.Lines.size(), r.CursorCol = cursor - start;
  return r;
}

namespace {
// The number of lines WrapParagraph() makes of text.
size_t WrappedLineCount(std::string_view text, size_t width) {
  width = std::max<size_t>(width, 1);
  size_t n = 1;
  while (text.size() > width) {
    text.remove_prefix(BreakAt(text, width));
    ++n;
  }
  return n;
}

// A waiting line holding more than this many lines' worth of text flows to
// its paragraph's end at once: it is counted on every key, and keeping it
// short keeps that count cheap.
constexpr size_t kLongestWaiting = 64;
}  // namespace

// Greedy wrapping from a later place in a text never ends a line earlier, so
// the lines after the waiting one (wrapped as from their start) still come
// after at most its own lines and one more: the waiting text's lines are the
// most it can add.
size_t TextEditor::MostLines() const {
  return lines_.size() + (waiting_ == kNone ? 0 : WrappedLineCount(lines_[waiting_].Text, area_.Width));
}

size_t TextEditor::MostLinesAfter(const Rewrapped& r) const {
  size_t n = LinesAfter(r);
  if (r.Waiting) n += WrappedLineCount(r.LineText(r.Lines.size() - 1), area_.Width);
  if (waiting_ != kNone && waiting_ >= r.To) n += WrappedLineCount(lines_[waiting_].Text, area_.Width);
  return n;
}

void TextEditor::Put(Rewrapped r, bool moveCursor) {
  const size_t before = r.To - r.From;
  const size_t after = r.Lines.size();
  if (after == before) {
    // Each line's own storage takes its new text: no allocation for a line
    // that keeps its length.
    for (size_t i = 0; i < after; ++i) {
      EditLine& line = lines_[r.From + i];
      line.Text.assign(r.LineText(i));
      line.Soft = r.Lines[i].Soft;
    }
  } else {
    std::vector<EditLine> made(after);
    for (size_t i = 0; i < after; ++i) made[i] = {std::string(r.LineText(i)), r.Lines[i].Soft};
    lines_.erase(lines_.begin() + static_cast<long>(r.From), lines_.begin() + static_cast<long>(r.To));
    lines_.insert(lines_.begin() + static_cast<long>(r.From), std::make_move_iterator(made.begin()),
                  std::make_move_iterator(made.end()));
  }
  if (moveCursor) {
    row_ = r.From + r.CursorRow;
    col_ = goal_ = r.CursorCol;
  }
  // The waiting line r did not take, where it is now.
  size_t kept = kNone;
  if (waiting_ != kNone && waiting_ >= r.To) kept = waiting_ - before + after;
  else if (waiting_ != kNone && waiting_ < r.From) kept = waiting_;
  waiting_ = r.Waiting ? r.From + after - 1 : kNone;
  if (kept != kNone && waiting_ == kNone) {
    waiting_ = kept;
  } else if (kept != kNone) {
    // r stopped short of the other waiting line, which Rewrap() does only
    // when it is in another paragraph: the later one flows to its end first.
    const size_t early = std::min(kept, waiting_), late = std::max(kept, waiting_);
    waiting_ = late;
    FlowAll();
    waiting_ = early;
  }
  if (waiting_ != kNone && lines_[waiting_].Text.size() > kLongestWaiting * area_.Width) FlowAll();
}

void TextEditor::FlowWaiting(size_t reach) { Put(Rewrap(waiting_, 0, reach), false); }

void TextEditor::FlowTo(size_t row) {
  while (waiting_ != kNone && waiting_ <= row) FlowWaiting(Reach() + (row - waiting_));
}

void TextEditor::FlowAll() {
  while (waiting_ != kNone) FlowWaiting(kNone);
}

// A text with no room for another line takes an edit only when it stays on
// the lines it touches: decided from the edited line and its neighbours,
// before anything flows, so a refused key costs next to nothing. Taking a
// character other than a blank out of a paragraph never adds a line (a blank
// taken out may join two words into one that no longer fits), so that is
// always taken.
bool TextEditor::Rewrapped::Fits(const TextEditor& editor, bool full) const {
  return full ? !Waiting && editor.LinesAfter(*this) <= editor.lines_.size()
              : editor.MostLinesAfter(*this) <= editor.maxLines_;
}

void TextEditor::Changed(size_t row, size_t col, std::string before, bool removed) {
  const bool full = !removed && MostLines() >= maxLines_;
  Rewrapped r = Rewrap(row, col, full ? 1 : Reach());
  if (!removed && !r.Fits(*this, full)) {
    lines_[row].Text = std::move(before);
    return;
  }
  Put(std::move(r));
}

// Line upper + 1, the first of its paragraph, joins line upper, the last of
// the one above; the cursor at the join.
void TextEditor::Join(size_t upper) {
  const EditLine keptUpper = lines_[upper];
  const EditLine keptLower = lines_[upper + 1];
  lines_[upper].Text += keptLower.Text;
  lines_[upper].Soft = keptLower.Soft;
  lines_.erase(lines_.begin() + static_cast<long>(upper) + 1);
  if (waiting_ != kNone && waiting_ > upper) --waiting_;
  const bool full = MostLines() >= maxLines_;
  Rewrapped r = Rewrap(upper, keptUpper.Text.size(), full ? 1 : Reach());
  if (!r.Fits(*this, full)) {
    lines_[upper] = keptUpper;
    lines_.insert(lines_.begin() + static_cast<long>(upper) + 1, keptLower);
    if (waiting_ != kNone && waiting_ > upper) ++waiting_;
    return;
  }
  Put(std::move(r));
}

void TextEditor::Type(uint8_t ch) {
  std::string& text = lines_[row_].Text;
  std::string before = text;
  if (overwrite_ && col_ < text.size()) text[col_] = static_cast<char>(ch);
  else text.insert(col_, 1, static_cast<char>(ch));
  Changed(row_, col_ + 1, std::move(before), false);
}

// ENTER ends the paragraph at the cursor: the text before it is wrapped as
// the end of one paragraph, the text after it as the start of the next. It
// adds a line, so a text with no room left refuses it at once.
void TextEditor::Enter() {
  if (MostLines() >= maxLines_) return;
  const EditLine kept = lines_[row_];
  lines_[row_] = {kept.Text.substr(0, col_), false};
  lines_.insert(lines_.begin() + static_cast<long>(row_) + 1, EditLine{kept.Text.substr(col_), kept.Soft});
  if (waiting_ != kNone && waiting_ > row_) ++waiting_;
  Rewrapped tail = Rewrap(row_ + 1, 0, Reach());
  Rewrapped head = Rewrap(row_, 0, Reach());
  const size_t count = MostLinesAfter(tail) - (head.To - head.From) + head.Lines.size();
  if (count > maxLines_) {
    lines_.erase(lines_.begin() + static_cast<long>(row_) + 1);
    lines_[row_] = kept;
    if (waiting_ != kNone && waiting_ > row_) --waiting_;
    return;
  }
  // The tail first: the head's lines come before it and may change in number.
  Put(std::move(tail));
  const size_t cursorRow = row_ - head.To + head.From + head.Lines.size();
  Put(std::move(head));
  row_ = cursorRow;
  col_ = goal_ = 0;
}

void TextEditor::Backspace() {
  if (col_ > 0) {
    std::string before = lines_[row_].Text;
    const bool letter = before[col_ - 1] != ' ';
    lines_[row_].Text.erase(col_ - 1, 1);
    Changed(row_, col_ - 1, std::move(before), letter);
  } else if (row_ > 0 && lines_[row_ - 1].Soft) {
    // Inside a paragraph: the character before is the line above's last.
    const size_t above = row_ - 1;
    std::string before = lines_[above].Text;
    const bool letter = before.back() != ' ';
    lines_[above].Text.pop_back();
    Changed(above, lines_[above].Text.size(), std::move(before), letter);
  } else if (row_ > 0) {
    Join(row_ - 1);
  }
}

void TextEditor::Delete() {
  if (col_ < lines_[row_].Text.size()) {
    std::string before = lines_[row_].Text;
    const bool letter = before[col_] != ' ';
    lines_[row_].Text.erase(col_, 1);
    Changed(row_, col_, std::move(before), letter);
  } else if (row_ + 1 < lines_.size()) {
    Join(row_);  // the end of a paragraph: the next one joins it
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
  // Whatever this key moves to or edits is flowed: a page either way.
  FlowTo(std::max(row_, first_) + static_cast<size_t>(page) + 1);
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
  FlowTo(first_ + area_.Rows());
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

const std::vector<EditLine>& TextEditor::Lines() {
  FlowAll();
  return lines_;
}

std::vector<std::string> TextEditor::Result() {
  FlowAll();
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

// A line's number as the listing and the prompt show it: right-aligned to
// the widest number the text can reach, then ": ".
std::string Numbered(size_t number, size_t widest) {
  const std::string digits = IntToText(static_cast<int32_t>(number));
  return std::string(Digits(widest) > digits.size() ? Digits(widest) - digits.size() : 0, ' ') + digits + ": ";
}

// The widest prompt a line can get, so a line and its number always fit on
// an 80-column terminal.
constexpr size_t kWidestPrompt = 7;  // Digits(kMostTextLines + 1) and ": "

}  // namespace

PlainTextEditor::PlainTextEditor(const std::vector<std::string>& cp437Lines, uint8_t width, size_t maxLines)
    : maxLines_(std::clamp<size_t>(maxLines, 1, kMostTextLines)) {
  width_ = static_cast<uint8_t>(std::clamp<size_t>(width, 1, kLastColumn - kWidestPrompt));
  for (const std::string& line : cp437Lines)
    for (const std::string& piece : WrapParagraph(line, width_)) lines_.push_back(TrimRight(piece));
  maxLines_ = std::max(maxLines_, lines_.size());
}

std::string PlainTextEditor::Prompt() const { return Numbered(lines_.size() + 1, maxLines_); }

std::string PlainTextEditor::Listing() const {
  std::string out;
  for (size_t i = 0; i < lines_.size(); ++i) out += Numbered(i + 1, maxLines_) + lines_[i] + "\r\n";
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
    typing_.clear();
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

std::vector<std::string> PlainTextEditor::Draft() const {
  std::vector<std::string> lines = lines_;
  if (!typing_.empty() && lines.size() < maxLines_) lines.push_back(typing_);
  return Finished(std::move(lines));
}

}  // namespace portico
