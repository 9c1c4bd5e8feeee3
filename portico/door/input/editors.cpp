// The editors' public routines: each picks the full-screen or line-by-line
// form for the caller, then feeds its state machine the keys DoorReadInput()
// returns until the answer is done. Every wait is DoorReadInput()'s, so the
// endings (hang-up, time, inactivity) happen there; one screen update is one
// send, under an OutputLockGuard.
#include <algorithm>
#include <functional>

#include <portico/door/input/editors.h>
#include <portico/door/input/editors_internal.h>
#include <portico/door/input/events.h>
#include <portico/door/input/warnings_internal.h>
#include <portico/door/output/output.h>
#include <portico/door/output/screen.h>
#include <portico/door/setup/state.h>
#include <portico/platform/console/console_internal.h>
#include <portico/door/output/caller_text.h>

namespace portico {

namespace {

constexpr int kLastColumn = 79;

// The editor open on this thread, as DoorEditorDraft() reads it: the door's
// ending hook runs on the same thread, inside the editor's key wait, so it
// finds the editor between two keys.
using DraftSource = std::function<std::vector<std::string>()>;
thread_local const DraftSource* t_openEditor = nullptr;

// Marks an editor open for its lifetime; one opened inside another (by a
// chat hook) puts the outer one back when it closes.
class OpenEditor {
 public:
  explicit OpenEditor(DraftSource draft) : draft_(std::move(draft)), outer_(t_openEditor) { t_openEditor = &draft_; }
  ~OpenEditor() { t_openEditor = outer_; }
  OpenEditor(const OpenEditor&) = delete;
  OpenEditor& operator=(const OpenEditor&) = delete;

 private:
  DraftSource draft_;
  const DraftSource* outer_;
};

// A line-by-line answer: its opening text, then each key's echo, until done.
// Both hold the answer's text, anyone's: sent as caller's text. A warning on a
// line of its own shows the line being typed again below it.
template <class Machine>
EditorOutcome RunPlain(Machine& machine) {
  const TypedLine typed([&] { return CallerTextSafe(machine.LineShown()); });
  DoorWrite(CallerTextSafe(machine.Start()));
  for (;;) {
    std::string echo;
    const InputEvent e = DoorReadInput();
    OutputLockGuard change;  // the machine's line and its echo, with no warning between
    const EditorOutcome outcome = machine.Feed(e, echo);
    if (!echo.empty()) DoorWrite(CallerTextSafe(echo));
    if (outcome != EditorOutcome::Going) return outcome;
  }
}

std::vector<std::string> Cp437Lines(const std::vector<std::string>& utf8) {
  std::vector<std::string> out;
  out.reserve(utf8.size());
  for (const std::string& line : utf8) out.push_back(EditorTextFromUtf8(line));
  return out;
}

std::vector<std::string> Utf8Lines(const std::vector<std::string>& cp437) {
  std::vector<std::string> out;
  out.reserve(cp437.size());
  for (const std::string& line : cp437) out.push_back(EditorTextToUtf8(line));
  return out;
}

// The last row the editors draw on. The kit's screen has 24 rows for the
// caller; a caller with fewer (the drop file says so) gets them kept to those.
int EditorLastRow() { return std::clamp<int>(DoorScreenRows(), 1, 24); }

}  // namespace

int DoorLightbarMenu(const std::vector<MenuItem>& items, const MenuOptions& options) {
  if (items.empty()) return -1;
  if (!DoorState.AnsiOn) {
    // The list is lines of their own: text before it ends its line first.
    if (ConWhereX() != 1) DoorNewLine();
    PlainMenu menu(items, options);
    return RunPlain(menu) == EditorOutcome::Done ? menu.Chosen() : -1;
  }
  ColoursKept colours;
  const FullScreenForm form;  // a warning must not scroll the menu or write over it
  const int lastRow = EditorLastRow();
  LightbarMenu menu(items, options, ConWhereX(), ConWhereY(), lastRow);
  RowPainter painter(menu.X(), menu.Y(), menu.Width(), menu.Rows());
  for (;;) {
    {
      OutputLockGuard together;
      menu.Paint(painter);
    }
    const EditorOutcome outcome = menu.Feed(DoorReadInput());
    if (outcome == EditorOutcome::Going) continue;
    OutputLockGuard together;
    menu.Paint(painter);
    DoorGotoXY(menu.X(), static_cast<uint8_t>(std::min(menu.Y() + menu.Rows(), lastRow)));
    return outcome == EditorOutcome::Done ? menu.Selected() : -1;
  }
}

bool DoorEditLine(std::string& text, uint8_t width, size_t maxLength) {
  const std::string start = EditorTextFromUtf8(text);
  if (!DoorState.AnsiOn) {
    PlainLineEditor field(start, maxLength);
    const OpenEditor open([&] { return std::vector<std::string>{EditorTextToUtf8(field.Text())}; });
    if (RunPlain(field) != EditorOutcome::Done) return false;
    text = EditorTextToUtf8(field.Text());
    return true;
  }
  const int x = std::clamp(ConWhereX(), 1, kLastColumn);
  const int y = std::clamp(ConWhereY(), 1, 24);
  const auto shownWidth = static_cast<uint8_t>(std::clamp<int>(width, 1, kLastColumn - x + 1));
  const uint8_t fg = DoorState.CurrentForeground;
  const uint8_t bg = DoorState.CurrentBackground;
  const FullScreenForm form;
  LineEditor field(start, maxLength, shownWidth);
  const OpenEditor open([&] { return std::vector<std::string>{EditorTextToUtf8(field.Text())}; });
  RowPainter painter(static_cast<uint8_t>(x), static_cast<uint8_t>(y), shownWidth, 1);
  for (;;) {
    {
      OutputLockGuard together;
      field.Paint(painter, fg, bg);
    }
    const EditorOutcome outcome = field.Feed(DoorReadInput());
    if (outcome == EditorOutcome::Going) continue;
    // The field is left showing the text from its start: the new one, or
    // the one it began with.
    LineEditor left = outcome == EditorOutcome::Done ? field : LineEditor(start, maxLength, shownWidth);
    left.ScrollHome();
    OutputLockGuard together;
    left.Paint(painter, fg, bg);
    painter.PlaceCursor(0, shownWidth);
    if (outcome != EditorOutcome::Done) return false;
    text = EditorTextToUtf8(field.Text());
    return true;
  }
}

bool DoorEditorDraft(std::vector<std::string>& lines) {
  if (t_openEditor == nullptr) return false;
  lines = (*t_openEditor)();
  return true;
}

bool DoorEditText(std::vector<std::string>& lines, const TextEditOptions& options) {
  const TextArea area = TextAreaOf(options, EditorLastRow());
  if (!DoorState.AnsiOn) {
    PlainTextEditor editor(Cp437Lines(lines), area.Width, area.MaxLines);
    const OpenEditor open([&] { return Utf8Lines(editor.Draft()); });
    if (RunPlain(editor) != EditorOutcome::Done) return false;
    lines = Utf8Lines(editor.Result());
    return true;
  }
  ColoursKept colours;
  const FullScreenForm form;
  TextEditor editor(Cp437Lines(lines), area);
  // A copy gives the text: reading it flows the paragraphs, which the editor
  // on screen does in its own time.
  const OpenEditor open([&] { return Utf8Lines(TextEditor(editor).Result()); });
  RowPainter text(area.Left, area.Top, area.Width, area.Rows());
  RowPainter question(area.Left, area.QuestionRow(), area.Width, 1);
  for (;;) {
    {
      OutputLockGuard together;
      editor.Paint(text, question);
    }
    const EditorOutcome outcome = editor.Feed(DoorReadInput());
    if (outcome == EditorOutcome::Going) continue;
    OutputLockGuard together;
    editor.Paint(text, question);
    DoorGotoXY(area.Left, area.QuestionRow());
    if (outcome != EditorOutcome::Done) return false;
    lines = Utf8Lines(editor.Result());
    return true;
  }
}

}  // namespace portico
