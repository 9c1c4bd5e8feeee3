// The editors' state machines over arbitrary keys, each drawn on the local
// screen after every key: nothing crashes, the text stays within its bounds
// (lines, line length, field length), holds only printable characters, every
// paragraph reads as wrapping its whole text gives it, the cursor stays on a
// place of the text, and the local screen's cursor on the screen. The first
// bytes pick the text editor's width and line limit, the field's width and
// length, and the menu's size; each byte after them is one key.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <portico/door/input/editors_internal.h>
#include <portico/door/output/output.h>
#include "tests/support/output_session.h"

using namespace portico;

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_editors: %s\n", what);
  std::abort();
}

// A byte as a key: most are characters, the rest the keys the editors know.
InputEvent KeyOf(uint8_t b) {
  static const Key kNamed[] = {Key::Enter, Key::Backspace, Key::Escape, Key::Up,     Key::Down,
                               Key::Left,  Key::Right,     Key::Home,   Key::End,    Key::PageUp,
                               Key::PageDown, Key::Insert, Key::Delete, Key::Tab,    Key::F10};
  if (b < 16) return {kNamed[b % 15], 0, KeySide::Caller};
  if (b == 26) return {Key::Control, 26, KeySide::Caller};
  if (b < 32 || b == 127) return {Key::Char, static_cast<uint8_t>(b % 2 ? ' ' : 'a'), KeySide::Caller};
  return {Key::Char, b, KeySide::Caller};
}

bool Printable(const std::string& text) {
  for (const char c : text)
    if (static_cast<uint8_t>(c) < 32 || c == 127) return false;
  return true;
}

void CheckText(TextEditor& editor, const TextArea& area, size_t limit) {
  const std::vector<EditLine>& lines = editor.Lines();
  if (lines.empty() || lines.size() > limit) Fail("text line count out of bounds");
  if (lines.back().Soft) Fail("the last line goes on");
  size_t first = 0;
  std::string paragraph;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].Text.size() > area.Width + 1u) Fail("a line past the width");
    if (!Printable(lines[i].Text)) Fail("a control character in the text");
    paragraph += lines[i].Text;
    if (lines[i].Soft) continue;
    const std::vector<std::string> wrapped = WrapParagraph(paragraph, area.Width);
    if (wrapped.size() != i - first + 1) Fail("a paragraph wrapped into other lines");
    for (size_t k = 0; k < wrapped.size(); ++k)
      if (lines[first + k].Text != wrapped[k]) Fail("a paragraph wrapped otherwise");
    first = i + 1;
    paragraph.clear();
  }
  if (editor.Row() >= lines.size()) Fail("cursor below the text");
  const EditLine& at = lines[editor.Row()];
  if (editor.Column() > (at.Soft ? at.Text.size() - 1 : at.Text.size())) Fail("cursor past the line");
  if (editor.Row() < editor.FirstShown() || editor.Row() >= editor.FirstShown() + area.Rows())
    Fail("cursor's line not shown");
}

void CheckScreen() {
  if (ConWhereX() < 1 || ConWhereX() > 80 || ConWhereY() < 1 || ConWhereY() > 25) Fail("screen cursor off it");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  OpenOutputSession(Flavour::Os2);
  DoorState.LocalMode = true;

  const TextEditOptions options{.left = static_cast<uint8_t>(1 + data[0] % 40),
                                .top = static_cast<uint8_t>(1 + data[1] % 24),
                                .bottom = static_cast<uint8_t>(data[1] % 24 + 1 + data[2] % 8),
                                .width = static_cast<uint8_t>(data[3] % 90),
                                .maxLines = static_cast<size_t>(data[4] % 30)};
  const TextArea area = TextAreaOf(options);
  TextEditor editor({"the quick brown fox", "", std::string(100, 'x')}, area);
  const size_t limit = std::max(area.MaxLines, editor.Lines().size());  // a longer start is kept whole
  RowPainter text(area.Left, area.Top, area.Width, area.Rows());
  RowPainter question(area.Left, area.QuestionRow(), area.Width, 1);

  const size_t fieldLength = data[5] % 50;
  const auto fieldWidth = static_cast<uint8_t>(data[0] % 30);
  LineEditor field("start", fieldLength, fieldWidth);
  RowPainter fieldPainter(1, 24, std::max<uint8_t>(fieldWidth, 1), 1);

  std::vector<MenuItem> items;
  for (int i = 0; i < data[2] % 12; ++i) items.push_back({"item " + std::to_string(i), static_cast<char>('a' + i)});
  LightbarMenu menu(items, {.x = data[3], .y = data[4], .rows = static_cast<uint8_t>(data[5] % 5)}, 1, 1);
  RowPainter menuPainter(menu.X(), menu.Y(), menu.Width(), menu.Rows());

  PlainTextEditor plain({"one"}, options.width, options.maxLines);
  const size_t plainLimit = std::max({options.maxLines, size_t{1}, plain.Lines().size()});
  std::string echo;

  for (size_t i = 6; i < size; ++i) {
    const InputEvent e = KeyOf(data[i]);
    editor.Feed(e);
    editor.Paint(text, question);
    CheckText(editor, area, limit);
    field.Feed(e);
    field.Paint(fieldPainter, 7, 0);
    if (field.Text().size() > fieldLength || !Printable(field.Text())) Fail("field text out of bounds");
    if (field.Cursor() > field.Text().size() || field.Cursor() - field.Scroll() >= std::max<uint8_t>(fieldWidth, 1))
      Fail("field cursor outside the field");
    menu.Feed(e);
    menu.Paint(menuPainter);
    if (!items.empty() && (menu.Selected() < 0 || menu.Selected() >= menu.Count())) Fail("menu choice off the list");
    if (menu.Selected() < menu.FirstShown() || menu.Selected() >= menu.FirstShown() + menu.Rows())
      if (!items.empty()) Fail("menu choice not shown");
    CheckScreen();
    echo.clear();
    plain.Feed(e, echo);
    if (plain.Lines().size() > plainLimit) Fail("plain text past its lines");
    if (plain.Typing().size() > 80) Fail("plain line past the terminal");
  }
  // UTF-8 of every kind comes in as printable code page 437 only.
  const std::string converted =
      EditorTextFromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!Printable(converted) || converted.size() > size) Fail("conversion let a control through or grew");
  return 0;
}
