// The editors' state machines driven with scripted key events: the lightbar
// menu, the field editor and the text editor, each key's effect, wrapping,
// joins and bounds, and their line-by-line forms' echo. Then what the
// full-screen forms draw, read back by an independent terminal from the bytes
// a caller receives, and mirrored on the local screen.
#include <random>
#include <string>
#include <vector>

#include <portico/door/input/editors_internal.h>
#include "support/kit_fixture.h"
#include "support/vterm_screen.h"

using namespace portico;

namespace {

// Scripted keys: a letter per Char, and named keys spelled out.
InputEvent Ch(char c) { return {Key::Char, static_cast<uint8_t>(c), KeySide::Caller}; }
InputEvent K(Key k) { return {k, 0, KeySide::Caller}; }
InputEvent Ctrl(char letter) {
  return {Key::Control, static_cast<uint8_t>(letter - 'A' + 1), KeySide::Caller};
}
const InputEvent kEnter{Key::Enter, 13, KeySide::Caller};
const InputEvent kEsc{Key::Escape, 27, KeySide::Caller};
const InputEvent kBs{Key::Backspace, 8, KeySide::Caller};

std::vector<InputEvent> Typed(std::string_view text) {
  std::vector<InputEvent> out;
  for (const char c : text) out.push_back(Ch(c));
  return out;
}

std::vector<InputEvent> Join(std::initializer_list<std::vector<InputEvent>> parts) {
  std::vector<InputEvent> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::vector<InputEvent> Times(int n, InputEvent e) { return std::vector<InputEvent>(static_cast<size_t>(n), e); }

// ---- Text ----

TEST(EditorText, Utf8ComesInAsPrintableCodePage437Only) {
  struct Case {
    const char* Name;
    std::string Utf8;
    std::string Cp437;
  } const cases[] = {
      {"ASCII as it is", "Hello, |04world", "Hello, |04world"},
      {"box lines and accents", "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97\xc3\xa9", "\xc9\xcd\xbb\x82"},
      {"a character code page 437 lacks", "a\xf0\x9f\x98\x80z", "a?z"},
      {"ESC and CSI never reach the screen", "\x1b[31mred\x9b", "?[31mred?"},
      {"C1 control as UTF-8 is no control either", "a\xc2\x9b" "b", "a?b"},
      {"the smiley is a control in code page 437", "\xe2\x98\xba", "?"},
      {"NUL, BEL, CR, LF and DEL", std::string("a\0\a\r\n\x7f", 6), "a?????"},
      {"a tab is a blank", "a\tb", "a b"},
      {"a stray continuation byte", "a\x80z", "a?z"},
      {"a sequence cut short", "a\xc3", "a?"},
      {"a sequence cut by ASCII", "\xe2\x95z", "?z"},
      {"an overlong slash", "\xc0\xaf", "?"},
      {"a surrogate", "\xed\xa0\x80", "?"},
      {"bytes that never start UTF-8", "\xff\xfe", "??"},
  };
  for (const Case& c : cases) EXPECT_EQ(EditorTextFromUtf8(c.Utf8), c.Cp437) << c.Name;
  EXPECT_EQ(EditorTextToUtf8("\xc9\xcd\xbb\x82 x"), "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97\xc3\xa9 x");
}

// ---- The lightbar menu ----

std::vector<MenuItem> Items(int n) {
  std::vector<MenuItem> items;
  for (int i = 0; i < n; ++i) items.push_back({"Item " + std::to_string(i + 1), 0});
  return items;
}

struct MenuCase {
  const char* Name;
  int Count;
  MenuOptions Options;
  std::vector<InputEvent> Keys;
  EditorOutcome Outcome;  // after the last key
  int Selected;
  int FirstShown;
};

TEST(LightbarMenu, EachKeysEffect) {
  std::vector<MenuItem> hot = {{"Add", 'A'}, {"Browse", 'b'}, {"Quit", 'Q'}, {"Again", 'a'}};
  const MenuCase cases[] = {
      {"starts on the initial item", 5, {.initial = 3}, {}, EditorOutcome::Going, 3, 0},
      {"an initial item past the end is the last", 5, {.initial = 9}, {}, EditorOutcome::Going, 4, 0},
      {"a negative initial item is the first", 5, {.initial = -2}, {}, EditorOutcome::Going, 0, 0},
      {"down and up", 5, {}, {K(Key::Down), K(Key::Down), K(Key::Up)}, EditorOutcome::Going, 1, 0},
      {"up from the first wraps to the last", 5, {}, {K(Key::Up)}, EditorOutcome::Going, 4, 0},
      {"down from the last wraps to the first", 5, {.initial = 4}, {K(Key::Down)}, EditorOutcome::Going, 0, 0},
      {"no wrap: up stays on the first", 5, {.wrap = false}, {K(Key::Up)}, EditorOutcome::Going, 0, 0},
      {"no wrap: down stays on the last", 5, {.initial = 4, .wrap = false}, {K(Key::Down)},
       EditorOutcome::Going, 4, 0},
      {"home and end", 5, {.initial = 2}, {K(Key::End)}, EditorOutcome::Going, 4, 0},
      {"home", 5, {.initial = 2}, {K(Key::Home)}, EditorOutcome::Going, 0, 0},
      {"a long list scrolls under its rows", 10, {.rows = 3}, Times(4, K(Key::Down)), EditorOutcome::Going, 4, 2},
      {"and back up", 10, {.rows = 3}, Join({Times(4, K(Key::Down)), Times(3, K(Key::Up))}),
       EditorOutcome::Going, 1, 1},
      {"page down moves a screenful", 10, {.rows = 3}, {K(Key::PageDown)}, EditorOutcome::Going, 3, 1},
      {"page down stops at the last", 10, {.rows = 3}, Times(5, K(Key::PageDown)), EditorOutcome::Going, 9, 7},
      {"page up stops at the first", 10, {.rows = 3, .initial = 5}, Times(3, K(Key::PageUp)),
       EditorOutcome::Going, 0, 0},
      {"end of a long list shows its last rows", 10, {.rows = 4}, {K(Key::End)}, EditorOutcome::Going, 9, 6},
      {"wrapping up in a long list shows its end", 10, {.rows = 4}, {K(Key::Up)}, EditorOutcome::Going, 9, 6},
      {"ENTER chooses", 5, {}, {K(Key::Down), kEnter}, EditorOutcome::Done, 1, 0},
      {"ESC cancels", 5, {}, {K(Key::Down), kEsc}, EditorOutcome::Cancelled, 1, 0},
      {"ESC is ignored when it may not cancel", 5, {.escapeCancels = false}, {kEsc, K(Key::Down)},
       EditorOutcome::Going, 1, 0},
      {"letters without hot keys do nothing", 5, {}, Typed("xq1"), EditorOutcome::Going, 0, 0},
      {"other keys do nothing", 5, {}, {K(Key::Left), K(Key::Right), K(Key::Tab), K(Key::F1), kBs},
       EditorOutcome::Going, 0, 0},
  };
  for (const MenuCase& c : cases) {
    LightbarMenu menu(Items(c.Count), c.Options, 1, 1);
    EditorOutcome outcome = EditorOutcome::Going;
    for (const InputEvent& e : c.Keys) outcome = menu.Feed(e);
    EXPECT_EQ(outcome, c.Outcome) << c.Name;
    EXPECT_EQ(menu.Selected(), c.Selected) << c.Name;
    EXPECT_EQ(menu.FirstShown(), c.FirstShown) << c.Name;
  }
}

TEST(LightbarMenu, HotKeysChooseAtOnceInEitherCase) {
  const std::vector<MenuItem> items = {{"Add", 'A'}, {"Browse", 'b'}, {"Quit", 'Q'}, {"Add again", 'a'}};
  struct Case {
    char Key;
    int Chosen;
  } const cases[] = {{'a', 0}, {'A', 0}, {'B', 1}, {'b', 1}, {'q', 2}};
  for (const Case& c : cases) {
    LightbarMenu menu(items, {.initial = 2}, 1, 1);
    EXPECT_EQ(menu.Feed(Ch(c.Key)), EditorOutcome::Done) << c.Key;
    EXPECT_EQ(menu.Selected(), c.Chosen) << c.Key << ": the first item with that hot key";
  }
  LightbarMenu menu(items, {}, 1, 1);
  EXPECT_EQ(menu.Feed(Ch('z')), EditorOutcome::Going);
  // An empty list has nothing to choose: any key ends it.
  LightbarMenu empty({}, {.initial = 3}, 1, 1);
  EXPECT_EQ(empty.Selected(), 0);
  EXPECT_EQ(empty.Feed(kEnter), EditorOutcome::Cancelled);
  PlainMenu plainEmpty({}, {});
  std::string echo;
  EXPECT_EQ(plainEmpty.Feed(kEnter, echo), EditorOutcome::Cancelled);
}

TEST(LightbarMenu, PlacesItselfOnTheScreen) {
  struct Case {
    const char* Name;
    int Count;
    MenuOptions Options;
    int CursorX, CursorY;
    int X, Y, Width, Rows;
    int LastRow = 24;  // the caller's screen's
  } const cases[] = {
      {"at the cursor, as wide as the longest label and two blanks", 3, {}, 10, 5, 10, 5, 8, 3},
      {"where the options say", 3, {.x = 20, .y = 4, .width = 30}, 1, 1, 20, 4, 30, 3},
      {"rows as asked", 9, {.rows = 4}, 1, 1, 1, 1, 8, 4},
      {"no further than row 24", 30, {.y = 20}, 1, 1, 1, 20, 9, 5},
      {"no further than column 79", 3, {.x = 75, .width = 20}, 1, 1, 75, 1, 5, 3},
      {"a menu at column 80 moves to 79", 3, {.x = 80}, 1, 1, 79, 1, 1, 3},
      {"rows past the bottom are kept to it", 3, {.y = 24, .rows = 3}, 1, 1, 1, 24, 8, 1},
      {"a caller's screen of 16 rows", 30, {.y = 10}, 1, 1, 1, 10, 9, 7, 16},
      {"a row below a short screen moves up onto it", 3, {}, 1, 20, 1, 16, 8, 1, 16},
  };
  for (const Case& c : cases) {
    LightbarMenu menu(Items(c.Count), c.Options, c.CursorX, c.CursorY, c.LastRow);
    EXPECT_EQ(menu.X(), c.X) << c.Name;
    EXPECT_EQ(menu.Y(), c.Y) << c.Name;
    EXPECT_EQ(menu.Width(), c.Width) << c.Name;
    EXPECT_EQ(menu.Rows(), c.Rows) << c.Name;
  }
}

TEST(PlainMenu, NumberedListAnsweredWithANumberOrHotKey) {
  const std::vector<MenuItem> items = {{"Read", 'R'}, {"Post", 'P'}, {"Quit \xe2\x95\x90", 'Q'}};
  PlainMenu shown(items, {.initial = 1});
  EXPECT_EQ(shown.Start(), "  1) Read\r\n  2) Post\r\n  3) Quit \xcd\r\nYour choice [2]: ");
  struct Case {
    const char* Name;
    std::vector<InputEvent> Keys;
    EditorOutcome Outcome;
    int Chosen;
    std::string Echo;
  } const cases[] = {
      {"a number", Join({Typed("3"), {kEnter}}), EditorOutcome::Done, 2, "3\r\n"},
      {"a hot key in lower case", Join({Typed("r"), {kEnter}}), EditorOutcome::Done, 0, "r\r\n"},
      {"ENTER alone: the initial item", {kEnter}, EditorOutcome::Done, 1, "\r\n"},
      {"a number past the list asks again", Join({Typed("4"), {kEnter}}), EditorOutcome::Going, -1,
       "4\r\nYour choice [2]: "},
      {"zero asks again", Join({Typed("0"), {kEnter}}), EditorOutcome::Going, -1, "0\r\nYour choice [2]: "},
      {"a word asks again", Join({Typed("read"), {kEnter}}), EditorOutcome::Going, -1,
       "read\r\nYour choice [2]: "},
      {"a sign is no number", Join({Typed("+1"), {kEnter}}), EditorOutcome::Going, -1, "+1\r\nYour choice [2]: "},
      {"backspace rubs out", Join({Typed("x"), {kBs}, Typed("1"), {kEnter}}), EditorOutcome::Done, 0,
       "x\b \b1\r\n"},
      {"the answer is kept short", Join({Typed("123456789")}), EditorOutcome::Going, -1, "123456"},
      {"ESC cancels", Join({Typed("1"), {kEsc}}), EditorOutcome::Cancelled, -1, "1\r\n"},
  };
  for (const Case& c : cases) {
    PlainMenu menu(items, {.initial = 1});
    std::string echo;
    EditorOutcome outcome = EditorOutcome::Going;
    for (const InputEvent& e : c.Keys) outcome = menu.Feed(e, echo);
    EXPECT_EQ(outcome, c.Outcome) << c.Name;
    EXPECT_EQ(menu.Chosen(), c.Chosen) << c.Name;
    EXPECT_EQ(echo, c.Echo) << c.Name;
  }
}

// ---- The field editor ----

struct FieldCase {
  const char* Name;
  std::string Text;
  size_t MaxLength;
  uint8_t Width;
  std::vector<InputEvent> Keys;
  std::string Result;
  size_t Cursor;
  size_t Scroll;
  EditorOutcome Outcome;
};

TEST(FieldEditor, EachKeysEffect) {
  const InputEvent left = K(Key::Left), right = K(Key::Right), home = K(Key::Home), end = K(Key::End);
  const InputEvent ins = K(Key::Insert), del = K(Key::Delete);
  const FieldCase cases[] = {
      {"starts at the end of its text", "hello", 20, 10, {}, "hello", 5, 0, EditorOutcome::Going},
      {"typing adds", "", 20, 10, Typed("abc"), "abc", 3, 0, EditorOutcome::Going},
      {"left then typing inserts", "abd", 20, 10, Join({{left}, Typed("c")}), "abcd", 3, 0, EditorOutcome::Going},
      {"home then typing inserts at the start", "bc", 20, 10, Join({{home}, Typed("a")}), "abc", 1, 0,
       EditorOutcome::Going},
      {"insert switches to typing over", "abcd", 20, 10, Join({{home, right, ins}, Typed("XY")}), "aXYd", 3, 0,
       EditorOutcome::Going},
      {"typing over past the end adds", "ab", 20, 10, Join({{ins, left}, Typed("XYZ")}), "aXYZ", 4, 0,
       EditorOutcome::Going},
      {"insert again inserts again", "ab", 20, 10, Join({{ins, ins, home}, Typed("X")}), "Xab", 1, 0,
       EditorOutcome::Going},
      {"delete removes under the cursor", "abcd", 20, 10, {home, right, del}, "acd", 1, 0, EditorOutcome::Going},
      {"delete at the end does nothing", "abcd", 20, 10, {del}, "abcd", 4, 0, EditorOutcome::Going},
      {"backspace removes before the cursor", "abcd", 20, 10, {left, kBs}, "abd", 2, 0, EditorOutcome::Going},
      {"backspace at the start does nothing", "abcd", 20, 10, {home, kBs}, "abcd", 0, 0, EditorOutcome::Going},
      {"left stops at the start", "ab", 20, 10, Times(5, left), "ab", 0, 0, EditorOutcome::Going},
      {"right stops at the end", "ab", 20, 10, Join({{home}, Times(5, right)}), "ab", 2, 0, EditorOutcome::Going},
      {"end", "abc", 20, 10, {home, end}, "abc", 3, 0, EditorOutcome::Going},
      {"at most maxLength characters", "", 4, 10, Typed("abcdef"), "abcd", 4, 0, EditorOutcome::Going},
      {"a full text takes no insertion in the middle", "abcd", 4, 10, Join({{home}, Typed("x")}), "abcd", 0, 0,
       EditorOutcome::Going},
      {"a full text can be typed over", "abcd", 4, 10, Join({{home, ins}, Typed("xy")}), "xycd", 2, 0,
       EditorOutcome::Going},
      {"a text longer than maxLength is cut", "abcdefgh", 5, 10, {}, "abcde", 5, 0, EditorOutcome::Going},
      {"zero length takes nothing", "abc", 0, 10, Typed("x"), "", 0, 0, EditorOutcome::Going},
      {"the field scrolls to keep the cursor in it", "", 40, 5, Typed("abcdefghijkl"), "abcdefghijkl", 12, 8,
       EditorOutcome::Going},
      {"home scrolls back", "abcdefghijkl", 40, 5, {home}, "abcdefghijkl", 0, 0, EditorOutcome::Going},
      {"left past the scroll moves it", "abcdefghijkl", 40, 5, Times(9, left), "abcdefghijkl", 3, 3,
       EditorOutcome::Going},
      {"a field one wide", "abc", 10, 1, {left}, "abc", 2, 2, EditorOutcome::Going},
      {"a field zero wide is one wide", "abc", 10, 0, {}, "abc", 3, 3, EditorOutcome::Going},
      {"other keys do nothing", "ab", 20, 10, {K(Key::Up), K(Key::Down), K(Key::Tab), K(Key::F1), Ctrl('Z')},
       "ab", 2, 0, EditorOutcome::Going},
      {"ENTER", "ab", 20, 10, Join({Typed("c"), {kEnter}}), "abc", 3, 0, EditorOutcome::Done},
      {"ESC", "ab", 20, 10, Join({Typed("c"), {kEsc}}), "abc", 3, 0, EditorOutcome::Cancelled},
  };
  for (const FieldCase& c : cases) {
    LineEditor field(c.Text, c.MaxLength, c.Width);
    EditorOutcome outcome = EditorOutcome::Going;
    for (const InputEvent& e : c.Keys) outcome = field.Feed(e);
    EXPECT_EQ(field.Text(), c.Result) << c.Name;
    EXPECT_EQ(field.Cursor(), c.Cursor) << c.Name;
    EXPECT_EQ(field.Scroll(), c.Scroll) << c.Name;
    EXPECT_EQ(outcome, c.Outcome) << c.Name;
    EXPECT_LE(field.Cursor() - field.Scroll(), std::max<size_t>(c.Width, 1) - 1u) << c.Name << ": cursor in the field";
  }
}

TEST(FieldEditor, HugeMaxLengthIsBounded) {
  LineEditor field("", SIZE_MAX, 10);
  for (size_t i = 0; i < kLongestField + 10; ++i) field.Feed(Ch('x'));
  EXPECT_EQ(field.Text().size(), kLongestField);
}

TEST(PlainFieldEditor, TypesAtTheEndAndRubsOut) {
  struct Case {
    const char* Name;
    std::string Text;
    size_t MaxLength;
    std::vector<InputEvent> Keys;
    std::string Result;
    std::string Echo;
    EditorOutcome Outcome;
  } const cases[] = {
      {"typing and ENTER", "ab", 10, Join({Typed("cd"), {kEnter}}), "abcd", "cd", EditorOutcome::Done},
      {"backspace rubs out, into the initial text", "ab", 10, Join({{kBs, kBs, kBs}, Typed("x")}), "x",
       "\b \b\b \bx", EditorOutcome::Going},
      {"cursor keys do nothing", "ab", 10, {K(Key::Left), K(Key::Home), K(Key::Delete)}, "ab", "",
       EditorOutcome::Going},
      {"at most maxLength", "", 3, Typed("abcd"), "abc", "abc", EditorOutcome::Going},
      {"ESC", "ab", 10, Join({Typed("c"), {kEsc}}), "abc", "c", EditorOutcome::Cancelled},
  };
  for (const Case& c : cases) {
    PlainLineEditor field(c.Text, c.MaxLength);
    EXPECT_EQ(field.Start(), c.Text.substr(0, c.MaxLength)) << c.Name;
    std::string echo;
    EditorOutcome outcome = EditorOutcome::Going;
    for (const InputEvent& e : c.Keys) outcome = field.Feed(e, echo);
    EXPECT_EQ(field.Text(), c.Result) << c.Name;
    EXPECT_EQ(echo, c.Echo) << c.Name;
    EXPECT_EQ(outcome, c.Outcome) << c.Name;
  }
}

// ---- The text editor ----

TEST(TextEditor, WrapsAParagraphAtBlanks) {
  struct Case {
    const char* Name;
    std::string Text;
    size_t Width;
    std::vector<std::string> Lines;
  } const cases[] = {
      {"fits", "hello", 8, {"hello"}},
      {"exactly the width", "abcdefgh", 8, {"abcdefgh"}},
      {"breaks after the last blank that fits", "hello big world", 8, {"hello ", "big ", "world"}},
      {"a blank just past the width stays on its line", "abcdefgh ij", 8, {"abcdefgh ", "ij"}},
      {"a blank ending a full line starts a new one", "abcdefgh ", 8, {"abcdefgh ", ""}},
      {"a word longer than the width is cut", "abcdefghijkl", 5, {"abcde", "fghij", "kl"}},
      {"a leading blank is no break", " abcdefghij", 5, {" abcd", "efghi", "j"}},
      {"empty", "", 8, {""}},
  };
  for (const Case& c : cases) EXPECT_EQ(WrapParagraph(c.Text, c.Width), c.Lines) << c.Name;
}

TextArea Area(uint8_t width, size_t maxLines, uint8_t top = 2, uint8_t bottom = 23) {
  return TextAreaOf({.left = 1, .top = top, .bottom = bottom, .width = width, .maxLines = maxLines});
}

struct TextCase {
  const char* Name;
  std::vector<std::string> Start;
  uint8_t Width;
  size_t MaxLines;
  std::vector<InputEvent> Keys;
  std::vector<std::string> Result;  // as saved
  size_t Row, Column;               // the cursor after the keys
};

TEST(TextEditor, EachKeysEffect) {
  const InputEvent up = K(Key::Up), down = K(Key::Down), left = K(Key::Left), right = K(Key::Right);
  const InputEvent home = K(Key::Home), end = K(Key::End), del = K(Key::Delete), ins = K(Key::Insert);
  const TextCase cases[] = {
      {"starts at the end of the text", {"one", "three"}, 20, 50, {}, {"one", "three"}, 1, 5},
      {"typing", {}, 20, 50, Typed("hello"), {"hello"}, 0, 5},
      {"a word past the width wraps", {}, 8, 50, Typed("hello world"), {"hello", "world"}, 1, 5},
      {"a long paragraph wraps on", {}, 8, 50, Typed("aaa bbb ccc ddd eee"), {"aaa bbb", "ccc ddd", "eee"}, 2, 3},
      {"a word longer than the width is cut", {}, 4, 50, Typed("abcdefg"), {"abcd", "efg"}, 1, 3},
      {"inserting flows words on", {"aaa bbb ccc"}, 8, 50, Join({{up, home}, Typed("xyy")}),
       {"xyyaaa", "bbb ccc"}, 0, 3},
      {"deleting flows them back", {"xyyaaa bbb ccc"}, 8, 50, {up, home, del, del, del}, {"aaa bbb", "ccc"}, 0, 0},
      {"ENTER splits a line", {"abcdef"}, 20, 50, Join({{left, left, left}, {kEnter}}), {"abc", "def"}, 1, 0},
      {"ENTER at the end opens a line", {"abc"}, 20, 50, Join({{kEnter}, Typed("x")}), {"abc", "x"}, 1, 1},
      {"ENTER at the start pushes the line down", {"abc"}, 20, 50, {home, kEnter}, {"", "abc"}, 1, 0},
      {"backspace at a line's start joins it to the line above", {"abc", "def"}, 20, 50, {home, kBs},
       {"abcdef"}, 0, 3},
      {"a join that overflows wraps again", {"one two", "three"}, 10, 50, {home, kBs}, {"one", "twothree"}, 1, 3},
      {"backspace on the first line's start does nothing", {"abc"}, 20, 50, {home, kBs}, {"abc"}, 0, 0},
      {"backspace inside a line", {"abc"}, 20, 50, {left, kBs}, {"ac"}, 0, 1},
      {"delete at a line's end joins the next", {"abc", "def"}, 20, 50, {up, end, del}, {"abcdef"}, 0, 3},
      {"delete at the text's end does nothing", {"abc"}, 20, 50, {del}, {"abc"}, 0, 3},
      {"delete inside a line", {"abc"}, 20, 50, {home, del}, {"bc"}, 0, 0},
      {"delete pulls the next line's words back into a paragraph", {"aaa bbb ccc"}, 8, 50,
       {up, home, del, del, del, del}, {"bbb ccc"}, 0, 0},
      {"insert switches to typing over", {"abcd"}, 20, 50, Join({{home, ins}, Typed("XY")}), {"XYcd"}, 0, 2},
      {"up and down keep the column aimed at", {"abcdef", "ab", "abcdef"}, 20, 50, {up, up, end, down, down},
       {"abcdef", "ab", "abcdef"}, 2, 6},
      {"up stops at the first line", {"abc", "def"}, 20, 50, {up, up, up}, {"abc", "def"}, 0, 3},
      {"down stops at the last line", {"abc", "def"}, 20, 50, {up, down, down}, {"abc", "def"}, 1, 3},
      {"left at a line's start goes to the end of the one above", {"abc", "def"}, 20, 50, {home, left},
       {"abc", "def"}, 0, 3},
      {"right at a line's end goes to the start of the next", {"abc", "def"}, 20, 50, {up, end, right},
       {"abc", "def"}, 1, 0},
      {"left across a wrap stops on the blank it broke at", {"hello world"}, 8, 50, {home, left},
       {"hello", "world"}, 0, 5},
      {"right across a wrap comes after it", {"hello world"}, 8, 50, {up, end, right}, {"hello", "world"}, 1, 0},
      {"at most maxLines: ENTER refused", {}, 20, 2, Join({Typed("a"), {kEnter}, Typed("b"), {kEnter}, Typed("c")}),
       {"a", "bc"}, 1, 2},
      {"at most maxLines: a wrap refused", {}, 5, 1, Typed("abc defgh"), {"abc d"}, 0, 5},
      {"a text longer than maxLines is kept, and grows no more", {"a", "b", "c"}, 20, 2,
       Join({{kEnter}, Typed("x")}), {"a", "b", "cx"}, 2, 2},
      {"lines longer than the width come in wrapped", {"aaaa bbbb cccc"}, 10, 50, {}, {"aaaa bbbb", "cccc"}, 1, 4},
      {"blank lines at the end are dropped", {"abc"}, 20, 50, {kEnter, kEnter}, {"abc"}, 2, 0},
      {"a Char event holding a control code is not typed", {"abc"}, 20, 50, {Ch('\x1b'), Ch('\0'), Ch('\x7f')},
       {"abc"}, 0, 3},
      {"blank lines inside are kept", {"abc"}, 20, 50, Join({{kEnter, kEnter}, Typed("d")}), {"abc", "", "d"}, 2, 1},
      {"other keys do nothing", {"abc"}, 20, 50, {K(Key::F1), K(Key::Tab), Ctrl('B'), K(Key::BackTab)}, {"abc"}, 0, 3},
  };
  for (const TextCase& c : cases) {
    TextEditor editor(c.Start, Area(c.Width, c.MaxLines));
    for (const InputEvent& e : c.Keys) EXPECT_EQ(editor.Feed(e), EditorOutcome::Going) << c.Name;
    EXPECT_EQ(editor.Result(), c.Result) << c.Name;
    EXPECT_EQ(editor.Row(), c.Row) << c.Name;
    EXPECT_EQ(editor.Column(), c.Column) << c.Name;
    for (const EditLine& line : editor.Lines())
      EXPECT_LE(line.Text.size(), c.Width + (line.Soft ? 1u : 0u)) << c.Name << ": \"" << line.Text << "\"";
    EXPECT_LE(editor.Lines().size(), std::max(c.MaxLines, c.Start.size() + 2)) << c.Name;
  }
}

// Only the lines an edit moves are wrapped again; whatever the keys, every
// paragraph must still read as wrapping its whole text from scratch gives it,
// and the cursor must stay on a place of the text.
TEST(TextEditor, EditsKeepEveryParagraphWrappedAsAWhole) {
  std::mt19937 rng(19);
  const std::vector<InputEvent> keys = {
      Ch('a'), Ch('b'), Ch(' '), Ch(' '), Ch('x'), kBs, kBs, K(Key::Delete), K(Key::Delete), kEnter,
      K(Key::Left), K(Key::Right), K(Key::Up), K(Key::Down), K(Key::Home), K(Key::End), K(Key::Insert)};
  for (const uint8_t width : {1, 3, 8, 20}) {
    TextEditor editor({"the quick brown fox jumps over the lazy dog", "", "a b c d e f g h i j k l m n o p"},
                      Area(width, 60));
    for (int step = 0; step < 4000; ++step) {
      editor.Feed(keys[rng() % keys.size()]);
      const std::vector<EditLine>& lines = editor.Lines();
      ASSERT_FALSE(lines.empty());
      ASSERT_FALSE(lines.back().Soft) << "width " << int(width) << " step " << step;
      ASSERT_LE(lines.size(), 60u);
      size_t first = 0;
      std::string paragraph;
      for (size_t i = 0; i < lines.size(); ++i) {
        paragraph += lines[i].Text;
        if (lines[i].Soft) continue;
        const std::vector<std::string> wrapped = WrapParagraph(paragraph, width);
        ASSERT_EQ(wrapped.size(), i - first + 1) << "width " << int(width) << " step " << step << " line " << i;
        for (size_t k = 0; k < wrapped.size(); ++k)
          ASSERT_EQ(lines[first + k].Text, wrapped[k]) << "width " << int(width) << " step " << step;
        first = i + 1;
        paragraph.clear();
      }
      ASSERT_LT(editor.Row(), lines.size());
      const EditLine& at = lines[editor.Row()];
      ASSERT_LE(editor.Column(), at.Soft ? at.Text.size() - 1 : at.Text.size()) << "step " << step;
    }
  }
}

// Every paragraph of lines, checked against wrapping its whole text afresh.
void ExpectFreshlyWrapped(const std::vector<EditLine>& lines, size_t width, const std::string& where) {
  ASSERT_FALSE(lines.empty()) << where;
  ASSERT_FALSE(lines.back().Soft) << where;
  size_t first = 0;
  std::string paragraph;
  for (size_t i = 0; i < lines.size(); ++i) {
    paragraph += lines[i].Text;
    if (lines[i].Soft) continue;
    const std::vector<std::string> wrapped = WrapParagraph(paragraph, width);
    ASSERT_EQ(wrapped.size(), i - first + 1) << where << " line " << i;
    for (size_t k = 0; k < wrapped.size(); ++k) ASSERT_EQ(lines[first + k].Text, wrapped[k]) << where << " line " << first + k;
    first = i + 1;
    paragraph.clear();
  }
}

// A key at the start of a long paragraph whose lines are all full flows only
// a screenful; the rest flows when it is shown or saved. Seeded random edits
// near the paragraph's start, the same keys given to an editor that is made
// to flow everything after every key: the texts and cursors must agree at
// every check, and each must read as a fresh wrap of its paragraphs.
TEST(TextEditor, EditsAtALongParagraphsStartEndAsAFreshWrap) {
  const std::vector<InputEvent> keys = {
      Ch('a'), Ch('b'), Ch(' '), Ch('x'), Ch(' '), kBs, kBs, K(Key::Delete), K(Key::Delete), K(Key::Delete),
      K(Key::Left), K(Key::Right), K(Key::Up), K(Key::Down), K(Key::Home), K(Key::End), kEnter};
  std::string packed;
  for (int i = 0; i < 300 * 5; ++i) packed += "abc ";  // 300 full lines of 20
  for (const uint32_t seed : {1u, 2u, 3u}) {
    std::mt19937 rng(seed);
    const TextArea area = Area(20, 1000, 2, 5);  // four rows: a key flows six lines on
    TextEditor lazy({"first", packed, "last line"}, area);
    TextEditor eager({"first", packed, "last line"}, area);
    for (TextEditor* e : {&lazy, &eager}) {
      for (int i = 0; i < 400; ++i) e->Feed(K(Key::Up));
      e->Feed(K(Key::Down));
    }
    for (int step = 1; step <= 3000; ++step) {
      InputEvent e = keys[rng() % keys.size()];
      // Keep near the paragraph's start: Up wins over Down, ENTER is rare.
      if (e.key == Key::Down && rng() % 3 != 0) e = K(Key::Up);
      if (e.key == Key::Enter && rng() % 8 != 0) e = Ch('y');
      lazy.Feed(e);
      eager.Feed(e);
      eager.Lines();  // flows everything
      if (step % 250 != 0) continue;
      const std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(step);
      ASSERT_EQ(lazy.Row(), eager.Row()) << where;
      ASSERT_EQ(lazy.Column(), eager.Column()) << where;
      ASSERT_EQ(lazy.Result(), eager.Result()) << where;
      ExpectFreshlyWrapped(lazy.Lines(), 20, where);
    }
  }
}

// With the text at its most lines, what would add one is refused and the
// rest is taken; the text never holds more, however the keys fall.
TEST(TextEditor, AFullLongParagraphNeverGrowsPastTheLimit) {
  const std::vector<InputEvent> keys = {Ch('a'), Ch(' '), Ch('b'), kBs, K(Key::Delete), K(Key::Left),
                                        K(Key::Right), K(Key::Up), K(Key::Down), K(Key::Home), kEnter};
  std::string packed;
  for (int i = 0; i < 200 * 5; ++i) packed += "abc ";  // 200 full lines of 20
  std::mt19937 rng(5);
  for (const size_t room : {0u, 1u, 3u}) {
    TextEditor editor({packed}, Area(20, 200 + room, 2, 5));
    for (int i = 0; i < 300; ++i) editor.Feed(K(Key::Up));
    for (int step = 1; step <= 2000; ++step) {
      editor.Feed(keys[rng() % keys.size()]);
      if (step % 100 != 0) continue;
      const std::string where = "room " + std::to_string(room) + " step " + std::to_string(step);
      ASSERT_LE(editor.Lines().size(), 200 + room) << where;
      ExpectFreshlyWrapped(editor.Lines(), 20, where);
    }
  }
}

TEST(TextEditor, SaveAndAbortKeys) {
  struct Case {
    const char* Name;
    std::vector<InputEvent> Keys;
    EditorOutcome Outcome;
    bool Asking;
  } const cases[] = {
      {"Ctrl-Z saves", {Ctrl('Z')}, EditorOutcome::Done, false},
      {"F10 saves", {K(Key::F10)}, EditorOutcome::Done, false},
      {"ESC asks", {kEsc}, EditorOutcome::Going, true},
      {"ESC, S saves", {kEsc, Ch('s')}, EditorOutcome::Done, false},
      {"ESC, A aborts", {kEsc, Ch('A')}, EditorOutcome::Cancelled, false},
      {"ESC, C goes on", {kEsc, Ch('c')}, EditorOutcome::Going, false},
      {"ESC, ESC goes on", {kEsc, kEsc}, EditorOutcome::Going, false},
      {"while asking other keys wait", {kEsc, Ch('x'), K(Key::Up), Ctrl('Z')}, EditorOutcome::Going, true},
  };
  for (const Case& c : cases) {
    TextEditor editor({"abc"}, Area(20, 50));
    EditorOutcome outcome = EditorOutcome::Going;
    for (const InputEvent& e : c.Keys) outcome = editor.Feed(e);
    EXPECT_EQ(outcome, c.Outcome) << c.Name;
    EXPECT_EQ(editor.Asking(), c.Asking) << c.Name;
    EXPECT_EQ(editor.Result(), std::vector<std::string>{"abc"}) << c.Name << ": the question changes no text";
  }
  // After the question the editor goes on editing.
  TextEditor editor({"abc"}, Area(20, 50));
  for (const InputEvent& e : {kEsc, Ch('c'), Ch('d')}) editor.Feed(e);
  EXPECT_EQ(editor.Result(), std::vector<std::string>{"abcd"});
}

TEST(TextEditor, ScrollsToKeepTheCursorShown) {
  std::vector<std::string> start;
  for (int i = 1; i <= 10; ++i) start.push_back("line " + std::to_string(i));
  // Three rows of text on screen.
  TextEditor editor(start, Area(20, 50, 5, 7));
  EXPECT_EQ(editor.FirstShown(), 7u) << "the end of the text shown";
  editor.Feed(K(Key::PageUp));
  EXPECT_EQ(editor.Row(), 6u);
  EXPECT_EQ(editor.FirstShown(), 4u);
  editor.Feed(K(Key::PageUp));
  editor.Feed(K(Key::PageUp));
  editor.Feed(K(Key::PageUp));
  EXPECT_EQ(editor.Row(), 0u);
  EXPECT_EQ(editor.FirstShown(), 0u);
  editor.Feed(K(Key::PageDown));
  EXPECT_EQ(editor.Row(), 3u);
  EXPECT_EQ(editor.FirstShown(), 3u);
  editor.Feed(K(Key::Down));
  editor.Feed(K(Key::Down));
  editor.Feed(K(Key::Down));
  EXPECT_EQ(editor.Row(), 6u);
  EXPECT_EQ(editor.FirstShown(), 4u);
  for (int i = 0; i < 5; ++i) editor.Feed(K(Key::PageDown));
  EXPECT_EQ(editor.Row(), 9u);
  EXPECT_GE(editor.FirstShown(), 7u);
  EXPECT_LE(editor.FirstShown(), 9u);
}

TEST(TextEditor, AreaIsKeptOnTheScreen) {
  struct Case {
    const char* Name;
    TextEditOptions Options;
    int Left, Top, Bottom, Width, MaxLines;
    int LastRow = 24;    // the caller's screen's
    int QuestionRow = 0;  // 0: the row below the bottom
  } const cases[] = {
      {"the defaults", {}, 1, 2, 23, 78, 100},
      {"the width kept inside column 79", {.left = 10, .width = 80}, 10, 2, 23, 70, 100},
      {"a bottom above the top is the top", {.top = 10, .bottom = 5}, 1, 10, 10, 78, 100},
      {"rows past 24", {.top = 30, .bottom = 40}, 1, 24, 24, 78, 100, 24, 24},
      {"zero width and lines are one", {.width = 0, .maxLines = 0}, 1, 2, 23, 1, 1},
      {"a huge line count is bounded", {.maxLines = SIZE_MAX}, 1, 2, 23, 78, static_cast<int>(kMostTextLines)},
      {"the last row: the question on it", {.bottom = 24}, 1, 2, 24, 78, 100, 24, 24},
      {"a caller's screen of 16 rows", {}, 1, 2, 16, 78, 100, 16, 16},
      {"rows below a short screen move onto it", {.top = 20}, 1, 16, 16, 78, 100, 16, 16},
  };
  for (const Case& c : cases) {
    const TextArea a = TextAreaOf(c.Options, c.LastRow);
    EXPECT_EQ(a.QuestionRow(), c.QuestionRow != 0 ? c.QuestionRow : c.Bottom + 1) << c.Name;
    EXPECT_EQ(a.Left, c.Left) << c.Name;
    EXPECT_EQ(a.Top, c.Top) << c.Name;
    EXPECT_EQ(a.Bottom, c.Bottom) << c.Name;
    EXPECT_EQ(a.Width, c.Width) << c.Name;
    EXPECT_EQ(a.MaxLines, static_cast<size_t>(c.MaxLines)) << c.Name;
  }
}

// ---- The text editor line by line ----

struct PlainTextCase {
  const char* Name;
  std::vector<std::string> Start;
  uint8_t Width;
  size_t MaxLines;
  std::vector<InputEvent> Keys;
  EditorOutcome Outcome;
  std::vector<std::string> Result;
  std::string Echo;
};

TEST(PlainTextEditor, LineByLineWithCommands) {
  const PlainTextCase cases[] = {
      {"lines then /S", {}, 20, 9, Join({Typed("hi"), {kEnter}, Typed("there"), {kEnter}, Typed("/s"), {kEnter}}),
       EditorOutcome::Done, {"hi", "there"}, "hi\r\n2: there\r\n3: /s\r\n"},
      {"/A aborts", {}, 20, 9, Join({Typed("hi"), {kEnter}, Typed("/A"), {kEnter}}), EditorOutcome::Cancelled,
       {"hi"}, "hi\r\n2: /A\r\n"},
      {"Ctrl-Z saves the line being typed too", {}, 20, 9, Join({Typed("hi"), {Ctrl('Z')}}), EditorOutcome::Done,
       {"hi"}, "hi\r\n"},
      {"an empty line is a blank line", {}, 20, 9, Join({{kEnter}, Typed("x"), {kEnter}, Typed("/S"), {kEnter}}),
       EditorOutcome::Done, {"", "x"}, "\r\n2: x\r\n3: /S\r\n"},
      {"/L lists the text", {"one"}, 20, 9, Join({Typed("/l"), {kEnter}}), EditorOutcome::Going, {"one"},
       "/l\r\n1: one\r\n2: "},
      {"/? helps", {}, 20, 9, Join({Typed("/?"), {kEnter}}), EditorOutcome::Going, {},
       "/?\r\nENTER ends a line. On a line alone: /S saves, /A aborts, /L lists, /? help.\r\n1: "},
      {"backspace rubs out", {}, 20, 9, Join({Typed("ab"), {kBs}, Typed("c"), {kEnter}}), EditorOutcome::Going,
       {"ac"}, "ab\b \bc\r\n2: "},
      {"a word past the width goes on to the next line", {}, 8, 9, Typed("hello world"), EditorOutcome::Going,
       {"hello"}, "hello wo\b \b\b \b\r\n2: wor" "ld"},
      {"a blank past the width ends the line", {}, 5, 9, Typed("abcde f"), EditorOutcome::Going, {"abcde"},
       "abcde\r\n2: f"},
      {"a word longer than the width is cut", {}, 4, 9, Typed("abcdef"), EditorOutcome::Going, {"abcd"},
       "abcd\r\n2: ef"},
      {"a full text takes only commands", {"a"}, 20, 2,
       Join({Typed("b"), {kEnter}, Typed("cd"), {kEnter}, Typed("/s"), {kEnter}}), EditorOutcome::Done, {"a", "b"},
       "b\r\nThe text is full: /S saves, /A aborts.\r\n3: \r\nThe text is full: /S saves, /A aborts.\r\n3: /s\r\n"},
      {"the last line wraps no further", {}, 4, 2, Join({Typed("abcd"), {kEnter}, Typed("efghij")}),
       EditorOutcome::Going, {"abcd"}, "abcd\r\n2: efgh"},
  };
  for (const PlainTextCase& c : cases) {
    PlainTextEditor editor(c.Start, c.Width, c.MaxLines);
    std::string echo;
    EditorOutcome outcome = EditorOutcome::Going;
    for (const InputEvent& e : c.Keys) outcome = editor.Feed(e, echo);
    EXPECT_EQ(outcome, c.Outcome) << c.Name;
    EXPECT_EQ(editor.Result(), c.Result) << c.Name;
    EXPECT_EQ(echo, c.Echo) << c.Name;
  }
}

TEST(PlainTextEditor, StartListsTheTextAndKeepsLinesToTheTerminal) {
  PlainTextEditor editor({"first", "", "third line that is long"}, 78, 100);
  EXPECT_EQ(editor.Start(),
            "ENTER ends a line. On a line alone: /S saves, /A aborts, /L lists, /? help.\r\n  1: first\r\n  2: \r\n  3: third line that is long\r\n  4: ");
  // A width past what fits after the widest prompt on 80 columns is cut to it.
  PlainTextEditor narrow({std::string(100, 'x')}, 78, 9);
  EXPECT_EQ(narrow.Lines(), (std::vector<std::string>{std::string(72, 'x'), std::string(28, 'x')}));
}

TEST(PlainTextEditor, FullTextsPromptHasOneDigitMore) {
  // Nine lines allowed, all written: the prompt for a tenth (which takes only
  // commands) is wider than the numbers before it.
  PlainTextEditor editor({"1", "2", "3", "4", "5", "6", "7", "8"}, 20, 9);
  std::string echo;
  for (const InputEvent& e : Join({Typed("9"), {kEnter}})) editor.Feed(e, echo);
  EXPECT_EQ(echo, "9\r\nThe text is full: /S saves, /A aborts.\r\n10: ");
  echo.clear();
  for (const InputEvent& e : Join({Typed("/l"), {kEnter}})) editor.Feed(e, echo);
  EXPECT_EQ(echo.substr(0, 13), "/l\r\n1: 1\r\n2: ");
}

// ---- What the full-screen forms draw ----

class EditorScreens : public CallerSessionTest {
 protected:
  // What the caller received since the last look, on the caller's terminal.
  void Look() {
    const std::string bytes = KitTest::CallerReceived();
    lastBytes_ = bytes.size();
    screen_.FeedCp437(bytes);
  }
  VTermScreenReader screen_;
  size_t lastBytes_ = 0;
};

TEST_P(EditorScreens, MenuBarsAndTheirColours) {
  LightbarMenu menu({{"Read", 'R'}, {"Post", 'P'}, {"Quit", 'Q'}},
                    {.x = 10, .y = 5, .width = 12, .selectedForeground = 14, .selectedBackground = 4}, 1, 1);
  RowPainter painter(menu.X(), menu.Y(), menu.Width(), menu.Rows());
  menu.Paint(painter);
  Look();
  EXPECT_EQ(screen_.RowText(5), "          Read");
  EXPECT_EQ(screen_.RowText(6), "          Post");
  EXPECT_EQ(screen_.At(10, 5).Bg, 4) << "the highlighted bar";
  EXPECT_EQ(screen_.At(21, 5).Bg, 4) << "all of its width";
  EXPECT_EQ(screen_.At(11, 5).Fg, 14);
  EXPECT_EQ(screen_.At(22, 5).Bg, 0) << "and no further";
  EXPECT_EQ(screen_.At(11, 6).Fg, 7);
  EXPECT_EQ(screen_.At(11, 6).Bg, 0);
  menu.Feed(K(Key::Down));
  menu.Paint(painter);
  Look();
  EXPECT_EQ(screen_.At(11, 5).Bg, 0);
  EXPECT_EQ(screen_.At(11, 6).Bg, 4);
  EXPECT_EQ(screen_.CursorY(), 6);
  // The local screen mirrors it.
  EXPECT_EQ(KitTest::ScreenRow(6), "          Post");
  EXPECT_EQ(ConCellAt(11, 6).Attr >> 4, 4);
  // Nothing changes: nothing but the cursor goes out.
  menu.Paint(painter);
  Look();
  EXPECT_LE(lastBytes_, 8u);
}

// A plain caller's numbered list starts on a line of its own, whatever the
// door wrote before it; a list that starts at a line's start adds no blank line.
TEST_P(EditorScreens, PlainMenuStartsOnALineOfItsOwn) {
  DoorState.AnsiOn = false;
  for (const char* before : {"Choose, ESC leaves ", "Choose:\r\n"}) {
    KitTest::CallerReceived();
    DoorWrite(before);
    KitTest::CallerSends("2\r");
    EXPECT_EQ(DoorLightbarMenu({{"Read the board", 'R'}, {"High scores", 'H'}}, {}), 1) << before;
    const std::string expected = std::string(before).substr(0, std::string(before).find('\r')) +
                                 "\r\n  1) Read the board\r\n  2) High scores\r\nYour choice [1]: 2\r\n";
    EXPECT_EQ(KitTest::CallerReceived(), expected) << before;
  }
}

TEST_P(EditorScreens, FieldSendsOnlyWhatChanges) {
  DoorGotoXY(1, 3);
  DoorWrite("Name: ");
  LineEditor field("Johm", 40, 20);
  RowPainter painter(7, 3, 20, 1);
  field.Paint(painter, 7, 0);
  Look();
  EXPECT_EQ(screen_.RowText(3), "Name: Johm");
  EXPECT_EQ(screen_.CursorX(), 11);
  field.Feed(kBs);
  field.Feed(Ch('n'));
  field.Paint(painter, 7, 0);
  Look();
  EXPECT_EQ(screen_.RowText(3), "Name: John");
  EXPECT_LE(lastBytes_, 20u) << "one cell and two cursor moves, not the field";
  for (const char c : std::string(" Quincy Public Esq.")) field.Feed(Ch(c));
  field.Paint(painter, 7, 0);
  Look();
  // 23 characters in a field of 20: it has scrolled by 4.
  EXPECT_EQ(screen_.RowText(3), "Name:  Quincy Public Esq.");
  EXPECT_EQ(screen_.CursorX(), 7 + 19);
  EXPECT_EQ(KitTest::ScreenRow(3), "Name:  Quincy Public Esq.");
}

TEST_P(EditorScreens, TextEditorDrawsItsRowsAndTheQuestion) {
  TextEditor editor({"Dear all,", "", "the wall is back."}, Area(20, 50, 3, 5));
  RowPainter text(1, 3, 20, 3);
  RowPainter question(1, 6, 20, 1);
  editor.Paint(text, question);
  Look();
  EXPECT_EQ(screen_.RowText(3), "Dear all,");
  EXPECT_EQ(screen_.RowText(5), "the wall is back.");
  EXPECT_EQ(screen_.CursorY(), 5);
  EXPECT_EQ(screen_.CursorX(), 18);
  for (const char c : std::string(" See you")) editor.Feed(Ch(c));
  editor.Paint(text, question);
  Look();
  // Three rows: the text scrolled by one line as "See" wrapped.
  EXPECT_EQ(screen_.RowText(3), "");
  EXPECT_EQ(screen_.RowText(4), "the wall is back.");
  EXPECT_EQ(screen_.RowText(5), "See you");
  editor.Feed(kEsc);
  editor.Paint(text, question);
  Look();
  EXPECT_EQ(screen_.RowText(6), "Save, Abort, Continu");
  editor.Feed(Ch('c'));
  editor.Paint(text, question);
  Look();
  EXPECT_EQ(screen_.RowText(6), "") << "the question rubbed out";
  EXPECT_EQ(screen_.CursorY(), 5);
  EXPECT_EQ(KitTest::ScreenRow(5), "See you");
}

TEST_P(EditorScreens, QuestionOnTheTextsLastRowIsDrawnOver) {
  TextEditor editor({"a", "b"}, Area(40, 50, 23, 24));
  RowPainter text(1, 23, 40, 2);
  RowPainter question(1, 24, 40, 1);
  editor.Paint(text, question);
  editor.Feed(kEsc);
  editor.Paint(text, question);
  Look();
  EXPECT_EQ(screen_.RowText(24), "Save, Abort, Continue? (S/A/C)");
  editor.Feed(kEsc);
  editor.Paint(text, question);
  Look();
  EXPECT_EQ(screen_.RowText(23), "a");
  EXPECT_EQ(screen_.RowText(24), "b") << "the text's row back";
}

INSTANTIATE_TEST_SUITE_P(Flavours, EditorScreens, ::testing::Values(Flavour::Dos, Flavour::Os2), FlavourName);

}  // namespace
