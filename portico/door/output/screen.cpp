// Boxes and saved regions: drawn on the caller's screen with cursor moves and
// colour sequences, shown on the local screen by the same bytes through the
// local ANSI emulator, so both screens hold the same cells.
#include <portico/door/output/screen.h>

#include <algorithm>
#include <string>

#include <portico/door/output/output.h>
#include <portico/door/output/output_internal.h>
#include <portico/door/output/screen_internal.h>
#include <portico/door/output/text.h>
#include <portico/platform/console/console.h>
#include <portico/platform/console/console_internal.h>

namespace portico {

namespace {

// The screen the blocks are placed on: the caller's 80x24 (row 25 of the
// local screen is the status line's).
constexpr int kColumns = 80;
constexpr int kRows = 24;
constexpr uint8_t kReplacement = '?';

struct BoxGlyphs {
  uint8_t TopLeft, Horizontal, TopRight, Vertical, BottomLeft, BottomRight;
  char PlainUnderline;
};
// Code page 437: single lines DA C4 BF B3 C0 D9, double lines C9 CD BB BA C8 BC.
constexpr BoxGlyphs kSingle = {0xDA, 0xC4, 0xBF, 0xB3, 0xC0, 0xD9, '-'};
constexpr BoxGlyphs kDouble = {0xC9, 0xCD, 0xBB, 0xBA, 0xC8, 0xBC, '='};

const BoxGlyphs& GlyphsOf(BoxStyle style) { return style == BoxStyle::Double ? kDouble : kSingle; }

// Writing the screen's last cell would scroll a terminal that wraps at once.
bool IsLastCell(int x, int y) { return x == kColumns && y == kRows; }

// ESC [ row ; column H: the row comes first.
void AppendCursorTo(std::string& out, int x, int y) {
  out += "\x1b[";
  out += std::to_string(y);
  out += ';';
  out += std::to_string(x);
  out += 'H';
}

// PC colour 0-7 -> ANSI colour digit (PC counts blue, green, red; ANSI red,
// green, blue).
constexpr char kAnsiDigitOfPc[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

// A whole attribute in one SGR sequence, starting from a reset so no earlier
// setting (bold, reverse) survives on either screen.
void AppendAttribute(std::string& out, uint8_t attr) {
  const uint8_t foreground = attr & 0x0F;
  const uint8_t background = (attr >> 4) & 0x07;
  out += "\x1b[0;";
  if (foreground > 7) out += "1;";
  out += '3';
  out += kAnsiDigitOfPc[foreground & 7];
  out += ";4";
  out += kAnsiDigitOfPc[background];
  out += 'm';
}

// A cell as it goes out: a blank for a cell never written and for the
// control characters, which a terminal would act on rather than show.
uint8_t Shown(uint8_t ch) { return ch < 32 || ch == 127 ? ' ' : ch; }

bool SameCell(ConCell a, ConCell b) { return Shown(a.Ch) == Shown(b.Ch) && a.Attr == b.Attr; }

void DrawBoxPlain(const BoxGlyphs& glyphs, const Text& title) {
  if (title.empty()) return;
  DoorWriteLn(title);
  DoorWriteLn(Text(title.size(), glyphs.PlainUnderline));
}

// The top edge's cells between its corners: line characters with the title,
// between blanks, in the middle.
Text TopEdge(const BoxGlyphs& glyphs, int inside, const Text& title) {
  Text edge(static_cast<size_t>(inside), static_cast<char>(glyphs.Horizontal));
  const int room = inside - 4;  // a line character and a blank each side
  if (title.empty() || room < 1) return edge;
  const Text shown = title.substr(0, static_cast<size_t>(room));
  const Text label = " " + shown + " ";
  const size_t at = (static_cast<size_t>(inside) - label.size()) / 2;
  edge.replace(at, label.size(), label);
  return edge;
}

// One row of the box, cut at the screen's right edge and clear of its last cell.
void AppendBoxRow(std::string& out, int x, int y, const Text& cells) {
  int take = std::min<int>(static_cast<int>(cells.size()), kColumns - x + 1);
  if (IsLastCell(x + take - 1, y)) --take;
  if (take <= 0) return;
  AppendCursorTo(out, x, y);
  out.append(cells, 0, static_cast<size_t>(take));
}

}  // namespace

Text Cp437TextFromUtf8(std::string_view utf8) {
  Text out;
  out.reserve(utf8.size());
  ForEachUtf8(utf8, Utf8Faults::PerByte, [&](char32_t u) {
    const int ch = u < 0x80 ? static_cast<int>(u) : UnicodeToCp437(u);
    out += static_cast<char>(ch < 0 ? kReplacement : ch);
  });
  return out;
}

void DoorDrawBox(uint8_t x, uint8_t y, uint8_t width, uint8_t height, BoxStyle style, std::string_view title) {
  if (width < 2 || height < 2 || x < 1 || y < 1 || x > kColumns || y > kRows) return;
  const BoxGlyphs& glyphs = GlyphsOf(style);
  Text label = Cp437TextFromUtf8(title);
  for (char& c : label)
    if (Shown(static_cast<uint8_t>(c)) != static_cast<uint8_t>(c)) c = static_cast<char>(kReplacement);
  OutputLockGuard guard;
  if (!DoorState.AnsiOn) {
    DrawBoxPlain(glyphs, label);
    return;
  }
  const int inside = width - 2;
  const int bottom = std::min(y + height - 1, kRows);
  std::string out;
  AppendBoxRow(out, x, y, static_cast<char>(glyphs.TopLeft) + TopEdge(glyphs, inside, label) +
                              static_cast<char>(glyphs.TopRight));
  const Text middle = static_cast<char>(glyphs.Vertical) + Text(static_cast<size_t>(inside), ' ') +
                      static_cast<char>(glyphs.Vertical);
  for (int row = y + 1; row < y + height - 1 && row <= kRows; ++row) AppendBoxRow(out, x, row, middle);
  if (y + height - 1 <= kRows)
    AppendBoxRow(out, x, bottom, static_cast<char>(glyphs.BottomLeft) +
                                     Text(static_cast<size_t>(inside), static_cast<char>(glyphs.Horizontal)) +
                                     static_cast<char>(glyphs.BottomRight));
  // Inside the box, where its contents begin; on its corner when it has no inside.
  const int cursorX = std::min(x + 1, kColumns);
  const int cursorY = std::min(y + 1, kRows);
  AppendCursorTo(out, cursorX, cursorY);
  DoorWrite(out);
  DoorState.LineCount = static_cast<uint16_t>(cursorY);
}

ScreenRegion DoorSaveRegion(uint8_t x, uint8_t y, uint8_t width, uint8_t height) {
  ScreenRegion region;
  if (width == 0 || height == 0 || x < 1 || y < 1 || x > kColumns || y > kRows) return region;
  OutputLockGuard guard;
  region.x_ = x;
  region.y_ = y;
  region.width_ = static_cast<uint8_t>(std::min(width, static_cast<uint8_t>(kColumns - x + 1)));
  region.height_ = static_cast<uint8_t>(std::min(height, static_cast<uint8_t>(kRows - y + 1)));
  region.cells_.reserve(static_cast<size_t>(region.width_) * region.height_);
  for (int row = y; row < y + region.height_; ++row)
    for (int column = x; column < x + region.width_; ++column) region.cells_.push_back(ConCellAt(column, row));
  return region;
}

void DoorRestoreRegion(const ScreenRegion& region) {
  if (region.Empty()) return;
  OutputLockGuard guard;
  if (!DoorState.AnsiOn) return;
  const int cursorX = ConWhereX() + ConWindowLeft() - 1;
  const int cursorY = ConWhereY() + ConWindowTop() - 1;
  const uint8_t attr = ConTextAttr();
  // A run of unchanged cells shorter than a cursor move is cheaper rewritten.
  constexpr int kShortestSkip = 8;
  std::string out;
  int written = -1;  // the attribute the last SGR set; -1 before the first
  const auto put = [&](ConCell cell) {
    if (cell.Attr != written) {
      AppendAttribute(out, cell.Attr);
      written = cell.Attr;
    }
    out += static_cast<char>(Shown(cell.Ch));
  };
  for (int r = 0; r < region.height_; ++r) {
    const int y = region.y_ + r;
    const ConCell* saved = &region.cells_[static_cast<size_t>(r) * region.width_];
    int atX = -1;  // where the cursor stands after our last write in this row
    for (int c = 0; c < region.width_; ++c) {
      const int x = region.x_ + c;
      if (IsLastCell(x, y) || SameCell(saved[c], ConCellAt(x, y))) continue;
      if (atX >= 1 && x > atX && x - atX < kShortestSkip) {
        // Rewrite the few unchanged cells between: they hold what the region holds.
        for (int between = atX; between < x; ++between) put(saved[between - region.x_]);
      } else if (x != atX) {
        AppendCursorTo(out, x, y);
      }
      put(saved[c]);
      // After the last column the two screens may disagree on where the
      // cursor is (wrapped at once, or waiting to): the next run moves it.
      atX = x + 1 <= kColumns ? x + 1 : -1;
    }
  }
  if (out.empty()) return;
  AppendAttribute(out, attr);
  AppendCursorTo(out, cursorX, cursorY);
  DoorWrite(out);
}

uint8_t DoorScreenRows() {
  const uint8_t rows = DoorState.ScreenRows;
  return ScreenRowsUsable(rows) ? rows : kDefaultScreenRows;
}

bool ScreenRowsUsable(int rows) { return rows >= kFewestScreenRows && rows <= kMostScreenRows; }

}  // namespace portico
