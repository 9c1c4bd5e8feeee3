// The local screen: 80x25 cells of character and attribute, the text window,
// the cursor and the text attribute, as the PC's text video memory and its
// console library keep them. countdown2's status thread writes the status row
// with WriteAt while the main thread writes, so one mutex guards it all.

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

#include <portico/platform/console/console_internal.h>

namespace portico {

namespace {

constexpr ConCell kBlank{' ', 7};

struct Screen {
  Screen() {
    for (auto& row : Cells)
      for (auto& cell : row) cell = kBlank;
    for (int r = 0; r < kScreenRows; ++r) DirtyFrom[r] = DirtyTo[r] = -1;
  }
  ConCell Cells[kScreenRows][kScreenColumns];
  // The window and the cursor in 1-based screen columns and rows.
  int Left = 1, Top = 1, Right = kScreenColumns, Bottom = kScreenRows;
  int X = 1, Y = 1;
  uint8_t Attr = 7;
  bool CursorVisible = true;
  bool CursorReset = false;
  unsigned Bells = 0;
  int DirtyFrom[kScreenRows];
  int DirtyTo[kScreenRows];
  bool AnyDirty = false;
  // Headless echo: the line being written, waiting for its line end.
  bool EchoWanted = true;
  bool EchoPossible = false;
  std::string EchoLine;
};

std::mutex g_mutex;
Screen g_screen;

void MarkDirty(int row, int fromCol, int toCol) {  // 0-based, inclusive
  Screen& s = g_screen;
  if (s.DirtyFrom[row] < 0 || fromCol < s.DirtyFrom[row]) s.DirtyFrom[row] = fromCol;
  if (toCol > s.DirtyTo[row]) s.DirtyTo[row] = toCol;
  s.AnyDirty = true;
}

void MarkAllDirty() {
  for (int r = 0; r < kScreenRows; ++r) MarkDirty(r, 0, kScreenColumns - 1);
}

void ClearDirty() {
  for (int r = 0; r < kScreenRows; ++r) {
    g_screen.DirtyFrom[r] = -1;
    g_screen.DirtyTo[r] = -1;
  }
  g_screen.AnyDirty = false;
}

void SetCell(int x, int y, ConCell cell) {  // 1-based screen column and row
  g_screen.Cells[y - 1][x - 1] = cell;
  MarkDirty(y - 1, x - 1, x - 1);
}

void FillRect(int left, int top, int right, int bottom, ConCell cell) {
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) g_screen.Cells[y - 1][x - 1] = cell;
    MarkDirty(y - 1, left - 1, right - 1);
  }
}

// The window's rows move up one; the bottom row is filled with the given cell.
void ScrollUp(ConCell fill) {
  Screen& s = g_screen;
  for (int y = s.Top; y < s.Bottom; ++y)
    for (int x = s.Left; x <= s.Right; ++x) s.Cells[y - 1][x - 1] = s.Cells[y][x - 1];
  FillRect(s.Left, s.Bottom, s.Right, s.Bottom, fill);
  for (int y = s.Top; y < s.Bottom; ++y) MarkDirty(y - 1, s.Left - 1, s.Right - 1);
}

void ScrollDown(ConCell fill) {
  Screen& s = g_screen;
  for (int y = s.Bottom; y > s.Top; --y)
    for (int x = s.Left; x <= s.Right; ++x) s.Cells[y - 1][x - 1] = s.Cells[y - 2][x - 1];
  FillRect(s.Left, s.Top, s.Right, s.Top, fill);
  for (int y = s.Top + 1; y <= s.Bottom; ++y) MarkDirty(y - 1, s.Left - 1, s.Right - 1);
}

void LineFeed() {
  Screen& s = g_screen;
  if (s.Y < s.Bottom)
    ++s.Y;
  else
    ScrollUp(ConCell{' ', s.Attr});
}

bool EchoActive() { return g_screen.EchoWanted && g_screen.EchoPossible; }

// One character of ConWrite. Finished echo lines are appended to echoOut, to
// be written once the lock is released.
void PutChar(uint8_t c, std::string& echoOut) {
  Screen& s = g_screen;
  const bool echo = EchoActive();
  switch (c) {
    case 7:  // BEL rings and shows nothing
      ++s.Bells;
      break;
    case 8:  // BS: one column left, never past the window's left edge
      if (s.X > s.Left) --s.X;
      if (echo && !s.EchoLine.empty()) s.EchoLine.pop_back();
      break;
    case 10:
      LineFeed();
      if (echo) {
        echoOut += Cp437ToUtf8(s.EchoLine, /*controlsAsGlyphs=*/true);
        echoOut += '\n';
        s.EchoLine.clear();
      }
      break;
    case 13:
      s.X = s.Left;
      break;
    default:
      SetCell(s.X, s.Y, ConCell{c, s.Attr});
      if (++s.X > s.Right) {
        s.X = s.Left;
        LineFeed();
      }
      if (echo) s.EchoLine += static_cast<char>(c);
      break;
  }
}

// Standard error being gone only loses the echo: it is a courtesy.
void WriteToStderr(const std::string& text) { ConWriteAllTo(STDERR_FILENO, text); }

// ConWrite and ConWriteLn: the echo's finished lines go to standard error
// once the screen is free again.
void WriteText(std::string_view text, bool lineEnd) {
  std::string echoOut;
  {
    std::lock_guard lock(g_mutex);
    for (char c : text) PutChar(static_cast<uint8_t>(c), echoOut);
    if (lineEnd) {
      PutChar(13, echoOut);
      PutChar(10, echoOut);
    }
  }
  if (!echoOut.empty()) WriteToStderr(echoOut);
}

int ReadField(int Screen::*field) {
  std::lock_guard lock(g_mutex);
  return g_screen.*field;
}

std::string TakePartialEchoLine() {
  std::string out;
  if (!g_screen.EchoLine.empty()) {
    out = Cp437ToUtf8(g_screen.EchoLine, /*controlsAsGlyphs=*/true) + "\n";
    g_screen.EchoLine.clear();
  }
  return out;
}

}  // namespace

void ConResetScreen() {
  std::lock_guard lock(g_mutex);
  Screen& s = g_screen;
  const bool echoPossible = s.EchoPossible;
  const bool echoWanted = s.EchoWanted;
  s = Screen{};
  s.EchoPossible = echoPossible;
  s.EchoWanted = echoWanted;
}

void ConClearScreen() {
  std::lock_guard lock(g_mutex);
  Screen& s = g_screen;
  FillRect(s.Left, s.Top, s.Right, s.Bottom, ConCell{' ', s.Attr});
  s.X = s.Left;
  s.Y = s.Top;
}

void ConClearEol() {
  std::lock_guard lock(g_mutex);
  Screen& s = g_screen;
  FillRect(s.X, s.Y, s.Right, s.Y, ConCell{' ', s.Attr});
}

void ConGotoXY(int x, int y) {
  std::lock_guard lock(g_mutex);
  Screen& s = g_screen;
  if (x < 1 || y < 1 || x > s.Right - s.Left + 1 || y > s.Bottom - s.Top + 1) return;
  s.X = s.Left + x - 1;
  s.Y = s.Top + y - 1;
}

int ConWhereX() {
  std::lock_guard lock(g_mutex);
  return g_screen.X - g_screen.Left + 1;
}

int ConWhereY() {
  std::lock_guard lock(g_mutex);
  return g_screen.Y - g_screen.Top + 1;
}

void ConSetWindow(int x1, int y1, int x2, int y2) {
  std::lock_guard lock(g_mutex);
  if (x1 < 1 || y1 < 1 || x1 > x2 || y1 > y2 || x2 > kScreenColumns || y2 > kScreenRows) return;
  Screen& s = g_screen;
  s.Left = x1;
  s.Top = y1;
  s.Right = x2;
  s.Bottom = y2;
  s.X = x1;
  s.Y = y1;
}

void ConSetForeground(int c) {
  std::lock_guard lock(g_mutex);
  auto colour = static_cast<uint8_t>(c);
  // Colours above 15 are the blinking forms: low four bits plus the blink bit.
  if (colour > 15) colour = static_cast<uint8_t>((colour & 0x0F) | 0x80);
  g_screen.Attr = static_cast<uint8_t>((g_screen.Attr & 0x70) | colour);
}

void ConSetBackground(int c) {
  std::lock_guard lock(g_mutex);
  g_screen.Attr = static_cast<uint8_t>((g_screen.Attr & 0x8F) | ((c & 0x07) << 4));
}

uint8_t ConTextAttr() {
  std::lock_guard lock(g_mutex);
  return g_screen.Attr;
}

void ConSetTextAttr(uint8_t attr) {
  std::lock_guard lock(g_mutex);
  g_screen.Attr = attr;
}

void ConWrite(std::string_view text) { WriteText(text, false); }

void ConWriteLn(std::string_view text) { WriteText(text, true); }

void WriteAt(int x, int y, std::string_view text, int fg, int bg) {
  std::lock_guard lock(g_mutex);
  const auto attr = static_cast<uint8_t>(bg * 16 + fg);
  int cell = (y - 1) * kScreenColumns + (x - 1);
  for (char c : text) {
    // Video memory ends with the last cell; what would land outside it is lost.
    if (cell >= 0 && cell < kScreenColumns * kScreenRows)
      SetCell(cell % kScreenColumns + 1, cell / kScreenColumns + 1, ConCell{static_cast<uint8_t>(c), attr});
    ++cell;
  }
}

void ConScrollWindowUp() {
  std::lock_guard lock(g_mutex);
  ScrollUp(ConCell{0, 0});
}

void ConScrollWindowDown() {
  std::lock_guard lock(g_mutex);
  ScrollDown(ConCell{0, 0});
}

void ConReadRow(int y, ConCell out[kScreenColumns]) {
  std::lock_guard lock(g_mutex);
  if (y < 1 || y > kScreenRows) return;
  for (int x = 0; x < kScreenColumns; ++x) out[x] = g_screen.Cells[y - 1][x];
}

ConCell ConCellAt(int x, int y) {
  std::lock_guard lock(g_mutex);
  if (x < 1 || y < 1 || x > kScreenColumns || y > kScreenRows) return ConCell{};
  return g_screen.Cells[y - 1][x - 1];
}

int ConWindowLeft() { return ReadField(&Screen::Left); }
int ConWindowTop() { return ReadField(&Screen::Top); }
int ConWindowRight() { return ReadField(&Screen::Right); }
int ConWindowBottom() { return ReadField(&Screen::Bottom); }

bool ConCursorVisible() {
  std::lock_guard lock(g_mutex);
  return g_screen.CursorVisible;
}

void ConSound(unsigned /*hz*/) {
  // No tone is possible on a terminal: each tone start rings the bell once.
  std::lock_guard lock(g_mutex);
  ++g_screen.Bells;
}

void ConNoSound() {}

void ConResetCursor() {
  std::lock_guard lock(g_mutex);
  g_screen.CursorVisible = true;
  g_screen.CursorReset = true;
}

void ConSetEchoToStderr(bool on) {
  std::string partial;
  {
    std::lock_guard lock(g_mutex);
    if (!on && EchoActive()) partial = TakePartialEchoLine();
    g_screen.EchoWanted = on;
  }
  if (!partial.empty()) WriteToStderr(partial);
}

void ConSetEchoPossible(bool possible) {
  std::lock_guard lock(g_mutex);
  g_screen.EchoPossible = possible;
}

void ConFlushEcho() {
  std::string partial;
  {
    std::lock_guard lock(g_mutex);
    if (EchoActive()) partial = TakePartialEchoLine();
  }
  if (!partial.empty()) WriteToStderr(partial);
}

void ConTakeScreenChanges(ConScreenChanges& out) {
  std::lock_guard lock(g_mutex);
  Screen& s = g_screen;
  for (int r = 0; r < kScreenRows; ++r) {
    for (int c = 0; c < kScreenColumns; ++c) out.Cells[r][c] = s.Cells[r][c];
    out.DirtyFrom[r] = s.DirtyFrom[r];
    out.DirtyTo[r] = s.DirtyTo[r];
  }
  out.AnyCellChanged = s.AnyDirty;
  out.CursorColumn = s.X - 1;
  out.CursorRow = s.Y - 1;
  out.CursorVisible = s.CursorVisible;
  out.CursorReset = s.CursorReset;
  out.Bells = s.Bells;
  ClearDirty();
  s.CursorReset = false;
  s.Bells = 0;
}

void ConMarkAllChanged() {
  std::lock_guard lock(g_mutex);
  MarkAllDirty();
}

void ConCopyScreen(ConCell out[kScreenRows][kScreenColumns]) {
  std::lock_guard lock(g_mutex);
  for (int r = 0; r < kScreenRows; ++r)
    for (int c = 0; c < kScreenColumns; ++c) out[r][c] = g_screen.Cells[r][c];
}

std::string ConScreenAsText(const ConCell cells[kScreenRows][kScreenColumns]) {
  auto rowEnd = [&](int r) {  // columns holding text: 0..end-1
    int end = kScreenColumns;
    while (end > 0 && (cells[r][end - 1].Ch == ' ' || cells[r][end - 1].Ch == 0)) --end;
    return end;
  };
  int first = -1, last = -1;
  for (int r = 0; r < kScreenRows; ++r) {
    if (rowEnd(r) > 0) {
      if (first < 0) first = r;
      last = r;
    }
  }
  std::string out;
  for (int r = first; first >= 0 && r <= last; ++r) {
    std::string row;
    for (int c = 0; c < rowEnd(r); ++c) row += static_cast<char>(cells[r][c].Ch);
    out += Cp437ToUtf8(row, /*controlsAsGlyphs=*/true);
    out += '\n';
  }
  return out;
}

}  // namespace portico
