// The lightbar menu: a bar per item, the highlighted one in its own colours,
// moved with the cursor keys; and its line-by-line form for a caller without
// ANSI.
#include <algorithm>

#include <portico/door/input/editors_internal.h>
#include <portico/door/output/text.h>

namespace portico {

namespace {

// The menu keeps column 80 free: a terminal writing there may wrap and scroll.
constexpr int kLastColumn = 79;
// The plain form's answer: a number or a hot key, a few characters.
constexpr size_t kLongestAnswer = 6;

// Only a to z change; other bytes, those above 127 included, are compared exactly as they are.
uint8_t UpperLetter(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 'a' + 'A') : c; }

// The first item whose hot key is ch, letters in either case; -1 for none.
int HotKeyItem(const std::vector<char>& hotKeys, uint8_t ch) {
  // A hot key of 0 marks an item without one, so a zero character must match nothing.
  if (ch == 0) return -1;
  for (size_t i = 0; i < hotKeys.size(); ++i)
    if (hotKeys[i] != 0 && UpperLetter(static_cast<uint8_t>(hotKeys[i])) == UpperLetter(ch)) return static_cast<int>(i);
  return -1;
}

// Appends to two parallel lists: index i means the same item in both, which lets HotKeyItem's
// result serve directly as an item index.
void TakeItems(const std::vector<MenuItem>& items, std::vector<std::string>& labels, std::vector<char>& hotKeys) {
  for (const MenuItem& item : items) {
    labels.push_back(EditorTextFromUtf8(item.label));
    hotKeys.push_back(item.hotKey);
  }
}

// The bounds must satisfy lo <= hi, as std::clamp requires; the menu's constructor therefore needs
// a lastRow of at least 1.
int Clamp(long v, int lo, int hi) { return static_cast<int>(std::clamp<long>(v, lo, hi)); }

}  // namespace

LightbarMenu::LightbarMenu(const std::vector<MenuItem>& items, const MenuOptions& options, int cursorX, int cursorY,
                           int lastRow)
    : options_(options) {
  TakeItems(items, labels_, hotKeys_);
  x_ = static_cast<uint8_t>(Clamp(options.x != 0 ? options.x : cursorX, 1, kLastColumn));
  y_ = static_cast<uint8_t>(Clamp(options.y != 0 ? options.y : cursorY, 1, lastRow));
  size_t longest = 0;
  for (const std::string& label : labels_) longest = std::max(longest, label.size());
  // The two extra cells are the space Paint puts before a label and one after it. A longest label
  // of 10 asks for 12 cells, but at column 75 only 79 - 75 + 1 = 5 remain.
  const long wanted = options.width != 0 ? options.width : static_cast<long>(longest) + 2;
  width_ = static_cast<uint8_t>(Clamp(wanted, 1, kLastColumn - x_ + 1));
  const int room = lastRow - y_ + 1;
  // An empty menu still counts as one row, so rows_ never falls to 0.
  const int count = std::max(Count(), 1);
  // The smallest limit wins: 10 rows asked for, room for 5 and 8 items give 5.
  rows_ = static_cast<uint8_t>(std::min({options.rows != 0 ? static_cast<int>(options.rows) : room, room, count}));
  // Select needs rows_ already set. The empty case is kept away from Clamp, whose upper bound
  // would be -1.
  Select(Count() > 0 ? Clamp(options.initial, 0, Count() - 1) : 0);
}

// Scrolls just far enough to keep first_ <= selected_ < first_ + rows_. With 5 rows showing items
// 0 to 4, selecting 7 sets first_ to 3, showing 3 to 7. The upper end isn't checked here, so
// callers must pass an index in the list.
void LightbarMenu::Select(int index) {
  selected_ = std::max(index, 0);
  if (selected_ < first_) first_ = selected_;
  if (selected_ >= first_ + rows_) first_ = selected_ - rows_ + 1;
}

EditorOutcome LightbarMenu::Feed(const InputEvent& e) {
  const int last = Count() - 1;
  // With no items any key cancels, even when escapeCancels is off, since nothing could be chosen.
  if (last < 0) return EditorOutcome::Cancelled;
  switch (e.key) {
    case Key::Up:
      if (selected_ > 0) Select(selected_ - 1);
      else if (options_.wrap) Select(last);
      break;
    case Key::Down:
      if (selected_ < last) Select(selected_ + 1);
      else if (options_.wrap) Select(0);
      break;
    case Key::Home:
      Select(0);
      break;
    case Key::End:
      Select(last);
      break;
    case Key::PageUp:
      // Paging stops at the ends whatever options_.wrap says.
      Select(std::max(selected_ - rows_, 0));
      break;
    case Key::PageDown:
      Select(std::min(selected_ + rows_, last));
      break;
    case Key::Enter:
      return EditorOutcome::Done;
    case Key::Escape:
      if (options_.escapeCancels) return EditorOutcome::Cancelled;
      break;
    case Key::Char: {
      const int item = HotKeyItem(hotKeys_, e.ch);
      if (item >= 0) {
        // A hot key chooses without Enter, so the selection must move before Done is returned.
        Select(item);
        return EditorOutcome::Done;
      }
      break;
    }
    default:
      break;
  }
  return EditorOutcome::Going;
}

void LightbarMenu::Paint(RowPainter& painter) const {
  for (int r = 0; r < rows_; ++r) {
    const int item = first_ + r;
    if (item >= Count()) {
      painter.Paint(r, {}, options_.normalForeground, options_.normalBackground);
      continue;
    }
    const bool lit = item == selected_;
    painter.Paint(r, " " + labels_[static_cast<size_t>(item)],
                  lit ? options_.selectedForeground : options_.normalForeground,
                  lit ? options_.selectedBackground : options_.normalBackground);
  }
  // The row is relative to the window: item 7 with first_ at 3 is row 4.
  painter.PlaceCursor(selected_ - first_, 0);
}

PlainMenu::PlainMenu(const std::vector<MenuItem>& items, const MenuOptions& options) : options_(options) {
  TakeItems(items, labels_, hotKeys_);
  // Held to the list here because Prompt shows it and Match returns it unchecked for an empty
  // answer.
  options_.initial = labels_.empty() ? 0 : Clamp(options.initial, 0, static_cast<int>(labels_.size()) - 1);
}

std::string PlainMenu::Prompt() const {
  return "Your choice [" + IntToText(options_.initial + 1) + "]: ";
}

std::string PlainMenu::Start() const {
  std::string out;
  for (size_t i = 0; i < labels_.size(); ++i) {
    const std::string number = IntToText(static_cast<int32_t>(i + 1));
    // Numbers are right-aligned in three cells; the size test keeps the unsigned subtraction from
    // wrapping on longer ones.
    out += std::string(number.size() < 3 ? 3 - number.size() : 0, ' ') + number + ") " + labels_[i] + "\r\n";
  }
  return out + Prompt();
}

// A number in the list, or one character that is an item's hot key.
int PlainMenu::Match(std::string_view answer) const {
  if (answer.empty()) return options_.initial;
  const NumberReading n = ReadNumber(answer);
  const bool digits = answer.find_first_not_of("0123456789") == std::string_view::npos;
  // A list number goes before a hot key: among 9 items "5" is the fifth, while among 3 it falls
  // through to an item whose hot key is 5.
  if (digits && n.Valid && n.Value >= 1 && n.Value <= static_cast<int32_t>(labels_.size())) return n.Value - 1;
  if (answer.size() == 1) return HotKeyItem(hotKeys_, static_cast<uint8_t>(answer[0]));
  return -1;
}

// Characters gather in answer_ until Enter, so unlike in the lightbar a hot key alone doesn't
// finish. An answer that matches nothing brings only the prompt again, not the list.
EditorOutcome PlainMenu::Feed(const InputEvent& e, std::string& out) {
  if (labels_.empty()) return EditorOutcome::Cancelled;
  switch (e.key) {
    case Key::Enter: {
      const int item = Match(answer_);
      out += "\r\n";
      // Cleared after Match has read it, so a refused answer doesn't run into the next.
      answer_.clear();
      if (item >= 0) {
        chosen_ = item;
        return EditorOutcome::Done;
      }
      out += Prompt();
      break;
    }
    case Key::Escape:
      if (options_.escapeCancels) {
        out += "\r\n";
        return EditorOutcome::Cancelled;
      }
      break;
    case Key::Backspace:
    case Key::Char:
      TypeAtLineEnd(answer_, kLongestAnswer, e, out);
      break;
    default:
      break;
  }
  return EditorOutcome::Going;
}

}  // namespace portico
