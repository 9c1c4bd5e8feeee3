// The editors' state machines: each takes one key event at a time and keeps
// what the answer holds; the full-screen ones are drawn by a RowPainter, the
// line-by-line ones hand back the text to echo. The public routines in
// editors.cpp only loop over DoorReadInput() and these, so the tests drive
// every key's effect with scripted events.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <portico/door/input/editors.h>
#include <portico/door/input/events.h>

namespace portico {

// ---- Text (editors_paint.cpp) ----

// UTF-8 as the editors keep it, in code page 437: a character code page 437
// lacks, a byte that is not UTF-8 and a control character are each one "?";
// a tab is a blank. What comes out holds only printable characters.
std::string EditorTextFromUtf8(std::string_view utf8);
// The editors' code page 437 text back as UTF-8.
std::string EditorTextToUtf8(std::string_view cp437);

// A character key that can be typed into a text: a Char event never holds a
// control code, but a text must not get one even if it did.
inline bool Typable(const InputEvent& e) { return e.key == Key::Char && e.ch >= 32 && e.ch != 127; }

/// A key typed into an answer at the end of a plain caller's line: a
/// character joins text (at most most characters) and is echoed, Backspace
/// rubs the last one out; both add their echo to out. Other keys do nothing.
inline void TypeAtLineEnd(std::string& text, size_t most, const InputEvent& e, std::string& out) {
  if (e.key == Key::Backspace && !text.empty()) {
    text.pop_back();
    out += "\b \b";
  } else if (Typable(e) && text.size() < most) {
    text.push_back(static_cast<char>(e.ch));
    out.push_back(static_cast<char>(e.ch));
  }
}

// What a key did to an answer.
enum class EditorOutcome : uint8_t {
  Going,      // still answering
  Done,       // chosen, entered or saved
  Cancelled,  // ESC, or aborted
};

// A rectangle of the caller's screen that the painter keeps up to date: it
// remembers what each row shows and sends only the columns that change, so a
// typed character costs a few bytes however wide the field. Rows are 0-based
// inside the rectangle; x and y are its top left screen cell.
class RowPainter {
 public:
  RowPainter(uint8_t x, uint8_t y, uint8_t width, uint8_t rows);
  // Row shows text (cut or padded with blanks to the width) in the colours.
  void Paint(int row, std::string_view text, uint8_t fg, uint8_t bg);
  // The screen under a row changed behind the painter's back: its next
  // Paint draws it whole.
  void Forget(int row);
  // Moves the caller's cursor to column col (0-based, may be the width) of row.
  void PlaceCursor(int row, int col) const;

 private:
  struct Shown {
    std::string Text;
    uint8_t Fg = 0, Bg = 0;
    bool Known = false;
  };
  uint8_t x_, y_, width_;
  std::vector<Shown> shown_;
};

// The door's colours, put back when an editor returns.
class ColoursKept {
 public:
  ColoursKept();
  ~ColoursKept();
  ColoursKept(const ColoursKept&) = delete;
  ColoursKept& operator=(const ColoursKept&) = delete;

 private:
  uint8_t fg_, bg_;
};

// ---- The lightbar menu (menu.cpp) ----

class LightbarMenu {
 public:
  // cursorX and cursorY place a menu whose options leave x or y at 0; the
  // menu keeps to rows up to lastRow.
  LightbarMenu(const std::vector<MenuItem>& items, const MenuOptions& options, int cursorX, int cursorY,
               int lastRow = 24);
  EditorOutcome Feed(const InputEvent& e);
  void Paint(RowPainter& painter) const;

  int Selected() const { return selected_; }
  int FirstShown() const { return first_; }
  int Count() const { return static_cast<int>(labels_.size()); }
  uint8_t X() const { return x_; }
  uint8_t Y() const { return y_; }
  uint8_t Width() const { return width_; }
  uint8_t Rows() const { return rows_; }

 private:
  void Select(int index);

  std::vector<std::string> labels_;  // code page 437, as shown
  std::vector<char> hotKeys_;
  MenuOptions options_;
  uint8_t x_ = 1, y_ = 1, width_ = 1, rows_ = 1;
  int selected_ = 0;
  int first_ = 0;
};

// The menu without ANSI: the numbered list, then a prompt read line by line.
class PlainMenu {
 public:
  PlainMenu(const std::vector<MenuItem>& items, const MenuOptions& options);
  // The list and the first prompt.
  std::string Start() const;
  // One key; what to echo is appended to out.
  EditorOutcome Feed(const InputEvent& e, std::string& out);
  int Chosen() const { return chosen_; }
  // The line being typed as it shows: the prompt and the answer so far.
  std::string LineShown() const { return Prompt() + answer_; }

 private:
  std::string Prompt() const;
  int Match(std::string_view answer) const;

  std::vector<std::string> labels_;
  std::vector<char> hotKeys_;
  MenuOptions options_;
  std::string answer_;
  int chosen_ = -1;
};

// ---- The field editor (line_editor.cpp) ----

// The longest text DoorEditLine() edits, whatever the door asks for.
constexpr size_t kLongestField = 65535;

class LineEditor {
 public:
  // text in code page 437; it is cut to maxLength.
  LineEditor(std::string text, size_t maxLength, uint8_t width);
  EditorOutcome Feed(const InputEvent& e);
  void Paint(RowPainter& painter, uint8_t fg, uint8_t bg) const;

  const std::string& Text() const { return text_; }
  size_t Cursor() const { return cursor_; }
  size_t Scroll() const { return scroll_; }
  bool Overwrite() const { return overwrite_; }
  // The text as the field shows it, from the scroll on, at most the width.
  std::string_view Shown() const;
  // Shows the text from its start again (the field as it is left).
  void ScrollHome();

 private:
  void Follow();

  std::string text_;
  size_t max_;
  uint8_t width_;
  size_t cursor_ = 0;
  size_t scroll_ = 0;
  bool overwrite_ = false;
};

// The field without ANSI: typed at the end, rubbed out with Backspace.
class PlainLineEditor {
 public:
  PlainLineEditor(std::string text, size_t maxLength);
  std::string Start() const { return text_; }
  EditorOutcome Feed(const InputEvent& e, std::string& out);
  const std::string& Text() const { return text_; }
  // The line being typed as it shows: the text so far.
  std::string LineShown() const { return text_; }

 private:
  std::string text_;
  size_t max_;
};

// ---- The text editor (text_editor.cpp) ----

// The most lines DoorEditText() holds, whatever the door asks for.
constexpr size_t kMostTextLines = 10000;

// The editor's geometry, TextEditOptions kept inside the screen.
struct TextArea {
  uint8_t Left = 1, Top = 2, Bottom = 23, Width = 78;
  uint8_t LastRow = 24;  // the caller's screen's last row
  size_t MaxLines = 100;
  uint8_t Fg = 7, Bg = 0;
  uint8_t Rows() const { return static_cast<uint8_t>(Bottom - Top + 1); }
  // The row of the editor's questions: below the text, or its last row.
  uint8_t QuestionRow() const { return Bottom < LastRow ? static_cast<uint8_t>(Bottom + 1) : Bottom; }
};
// The options kept on a screen whose last row is lastRow.
TextArea TextAreaOf(const TextEditOptions& options, int lastRow = 24);

// One line of the text. A soft line goes on in the next one: it was wrapped
// there, and the blank it broke at stays at its end. A paragraph is a run of
// soft lines and the hard line that ends it.
struct EditLine {
  std::string Text;
  bool Soft = false;
};

class TextEditor {
 public:
  TextEditor(const std::vector<std::string>& cp437Lines, const TextArea& area);
  EditorOutcome Feed(const InputEvent& e);
  void Paint(RowPainter& text, RowPainter& question);

  // The text as the door gets it: one string per line, soft lines without
  // the blank they broke at, blank lines at the end dropped.
  std::vector<std::string> Result();
  // Every line, each paragraph flowed to its end first.
  const std::vector<EditLine>& Lines();
  size_t Row() const { return row_; }
  size_t Column() const { return col_; }
  size_t FirstShown() const { return first_; }
  bool Asking() const { return asking_; }
  bool Overwrite() const { return overwrite_; }

 private:
  // Lines wrapped again after one changed: they replace lines From to To
  // (not included), and the cursor goes to CursorRow, CursorCol (rows
  // counted from From). Waiting: the flow stopped before the paragraph's
  // end, and the last line holds the rest of the text it took, unwrapped.
  struct Rewrapped {
    // A new line: its text is Text's characters At to At + Length.
    struct Piece {
      size_t At = 0, Length = 0;
      bool Soft = false;
    };
    size_t From = 0, To = 0;
    std::string Text;  // the old lines' text, one after another
    std::vector<Piece> Lines;
    size_t CursorRow = 0, CursorCol = 0;
    bool Waiting = false;
    std::string_view LineText(size_t i) const { return std::string_view(Text).substr(Lines[i].At, Lines[i].Length); }
    // The text may take these lines: with no room left (full), only when
    // they stay as many and nothing waits; else when even the most the
    // waiting text can come to stays within the limit.
    bool Fits(const TextEditor& editor, bool full) const;
  };
  // Wraps the paragraph of line `edited` again from the line before it (which
  // may take words back) until the new lines meet the old ones, with the
  // cursor at column col of line `edited`; after `reach` lines past the
  // edited one the rest waits (see waiting_).
  Rewrapped Rewrap(size_t edited, size_t col, size_t reach) const;
  // The number of lines after putting r in place, and the most the text can
  // then come to once every waiting line is flowed.
  size_t LinesAfter(const Rewrapped& r) const { return lines_.size() - (r.To - r.From) + r.Lines.size(); }
  size_t MostLinesAfter(const Rewrapped& r) const;
  size_t MostLines() const;
  void Put(Rewrapped r, bool moveCursor = true);
  // Flows the waiting paragraph on until no line up to row waits.
  void FlowTo(size_t row);
  void FlowAll();
  void FlowWaiting(size_t reach);
  // Line row's text changed (removed: only by taking out a character other
  // than a blank, which never adds a line): wraps
  // it (and its neighbours) with the cursor at col of it, or puts the line
  // back as it was when the text would hold too many lines.
  void Changed(size_t row, size_t col, std::string before, bool removed);
  void Join(size_t upper);
  size_t LastColumn(size_t row) const;
  size_t Reach() const { return static_cast<size_t>(area_.Rows()) + 2; }
  void Vertical(long rows);
  void Follow();
  void Type(uint8_t ch);
  void Enter();
  void Backspace();
  void Delete();
  void Left();
  void Right();

  static constexpr size_t kNone = static_cast<size_t>(-1);

  std::vector<EditLine> lines_;
  TextArea area_;
  size_t maxLines_;
  // A key flows its paragraph only a screenful past the line it changed: a
  // word typed at the start of a long paragraph whose lines are all full
  // would otherwise move every line of it. From line waiting_ to the end of
  // its paragraph the lines are not yet flowed (waiting_'s own text may be
  // longer than the width); the lines after waiting_ are wrapped as from
  // their own start. They are flowed on before the cursor or the screen
  // comes near them, and every line before waiting_ is final.
  size_t waiting_ = kNone;
  size_t row_ = 0, col_ = 0;
  size_t goal_ = 0;  // the column Up and Down aim for
  size_t first_ = 0;
  bool overwrite_ = false;
  bool asking_ = false;
  bool askingShown_ = false;
};

// Wraps a paragraph's text into lines of at most width characters (a line
// broken at a blank keeps the blank, one past the width at most).
std::vector<std::string> WrapParagraph(std::string_view text, size_t width);

// The text editor without ANSI: line by line, commands on lines of their own.
class PlainTextEditor {
 public:
  PlainTextEditor(const std::vector<std::string>& cp437Lines, uint8_t width, size_t maxLines);
  // The help line, the text so far and the first line's prompt.
  std::string Start() const;
  EditorOutcome Feed(const InputEvent& e, std::string& out);
  std::vector<std::string> Result() const;
  // The text as the caller left it, the line being typed too: what saving it
  // now would give if that line were ended first.
  std::vector<std::string> Draft() const;
  const std::vector<std::string>& Lines() const { return lines_; }
  const std::string& Typing() const { return typing_; }
  // The line being typed as it shows: its number and the text so far.
  std::string LineShown() const { return Prompt() + typing_; }

 private:
  std::string Prompt() const;
  std::string Listing() const;
  void EndLine(std::string& out);

  std::vector<std::string> lines_;
  std::string typing_;
  uint8_t width_;
  size_t maxLines_;
};

}  // namespace portico
