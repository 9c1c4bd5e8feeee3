// Warnings before the time limit and the inactivity limit end the session.
//
// The time warnings follow the same count of minutes as each flavour's own
// ending, so "1 minute left" is said exactly one minute before "You ran out
// of time!". A mark is crossed when the minutes before the ending fall to it
// or below; what has been crossed is kept as the lowest count seen, which
// only ever goes down, so a mark is never said twice (even after the sysop
// gives the caller more time).
#include <algorithm>
#include <atomic>
#include <climits>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <portico/door/input/input.h>
#include <portico/door/input/input_internal.h>
#include <portico/door/input/warnings_internal.h>
#include <portico/door/output/output.h>
#include <portico/door/output/output_internal.h>
#include <portico/door/output/print.h>
#include <portico/door/output/screen.h>
#include <portico/platform/console/cell.h>
#include <portico/platform/console/console_internal.h>

namespace portico {

DoorWarningSettings DoorWarnings;

namespace {

// The page pause stops when its count reaches 24; a warning's lines bring it
// at most this far, so the door's next line is the one that pauses.
constexpr uint16_t kLastLineBeforePause = 23;

std::mutex g_mutex;
// What the status thread reads: the door's settings as its own thread last
// saw them (under g_mutex).
DoorWarningSettings g_settings;
// The session the time marks are counted for (its StartMonotonicMs), and the
// fewest minutes before the ending seen in it so far (under g_mutex).
std::optional<int64_t> g_session;
int g_lowestMinutes = 0;

// The idle spell (its LastActivity) whose warning has been said; the door's
// own thread only.
std::optional<int32_t> g_warnedSpell;

// The line the caller is typing now, if any (under the output lock).
TypedLine* g_typedLine = nullptr;

// The full-screen forms now running (any thread reads it).
std::atomic<int> g_fullScreenForms{0};
// The warning shown over the bottom row (under the output lock): the row it
// covers, the row's cells as they were before the first warning, and the
// cells the latest warning drew there. g_overlayShown says whether there is
// one without taking the lock, for every key read.
struct Overlay {
  int Row = 0;
  std::vector<ConCell> Covered;
  std::vector<ConCell> Drawn;
};
std::optional<Overlay> g_overlay;
std::atomic<bool> g_overlayShown{false};

// The overlay is drawn on the caller's 80x24 screen; the last column stays
// clear so that no terminal wraps or scrolls.
constexpr int kOverlayColumns = 79;
constexpr int kScreenRows = 24;
constexpr char kAnsiDigitOfPc[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

void AppendCursorTo(std::string& out, int x, int y) {
  out += "\x1b[" + std::to_string(y) + ';' + std::to_string(x) + 'H';
}

// A whole attribute in one SGR sequence, from a reset so nothing earlier stays.
void AppendAttribute(std::string& out, uint8_t attr) {
  out += "\x1b[0;";
  if ((attr & 0x0F) > 7) out += "1;";
  out += '3';
  out += kAnsiDigitOfPc[attr & 7];
  out += ";4";
  out += kAnsiDigitOfPc[(attr >> 4) & 7];
  out += 'm';
}

// The warning as the overlay's cells: pipe colour codes |00-|31 read the way
// the pipe-code writer reads them (|00 grey on black, backgrounds above 7
// shown as their dark colour), any other "|" shown as it is, control
// characters as blanks; cut at the overlay's width and filled out to it with
// grey on black blanks.
std::string OverlayCells(std::string_view line) {
  std::string out;
  uint8_t attr = 0x07;
  int written = -1;
  int column = 0;
  const auto put = [&](uint8_t attrOfCell, char ch) {
    if (attrOfCell != written) {
      AppendAttribute(out, attrOfCell);
      written = attrOfCell;
    }
    const auto byte = static_cast<uint8_t>(ch);
    out += byte < 32 || byte == 127 ? ' ' : ch;
    ++column;
  };
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  for (size_t p = 0; p < line.size() && column < kOverlayColumns; ++p) {
    if (line[p] == '|' && p + 2 < line.size() && digit(line[p + 1]) && digit(line[p + 2])) {
      const int code = (line[p + 1] - '0') * 10 + (line[p + 2] - '0');
      if (code <= 31) {
        if (code == 0) attr = 0x07;
        else if (code <= 15) attr = static_cast<uint8_t>((attr & 0xF0) | code);
        else attr = static_cast<uint8_t>((attr & 0x0F) | (((code - 16) & 7) << 4));
        p += 2;
        continue;
      }
    }
    put(attr, line[p]);
  }
  while (column < kOverlayColumns) put(0x07, ' ');
  return out;
}

// The row the overlay covers: the caller's last, within the kit's 24.
int OverlayRow() { return std::clamp<int>(DoorScreenRows(), 1, kScreenRows); }

// The first 79 cells of a row of the local screen, which holds what the caller sees.
std::vector<ConCell> RowCells(int row) {
  std::vector<ConCell> cells;
  cells.reserve(kOverlayColumns);
  for (int x = 1; x <= kOverlayColumns; ++x) cells.push_back(ConCellAt(x, row));
  return cells;
}

bool SameCell(ConCell a, ConCell b) { return a.Ch == b.Ch && a.Attr == b.Attr; }

// Shows a warning over the bottom row, keeping the row's cells the first time
// (a second warning covers the first, and the row's own cells still come
// back). The output lock is held.
void ShowOverlay(const std::string& line) {
  const int row = g_overlay ? g_overlay->Row : OverlayRow();
  if (!g_overlay) g_overlay = Overlay{row, RowCells(row), {}};
  const int cursorX = ConWhereX() + ConWindowLeft() - 1;
  const int cursorY = ConWhereY() + ConWindowTop() - 1;
  const uint8_t attr = ConTextAttr();
  std::string out;
  AppendCursorTo(out, 1, row);
  out += OverlayCells(line);
  AppendAttribute(out, attr);
  AppendCursorTo(out, cursorX, cursorY);
  DoorWrite(out);
  g_overlay->Drawn = RowCells(row);
  g_overlayShown = true;
}

// Puts back each cell of the row that still shows the warning (what the door
// wrote over it since stays), then the cursor and colours. The output lock
// is held.
void TakeAwayOverlay(const Overlay& overlay) {
  const int cursorX = ConWhereX() + ConWindowLeft() - 1;
  const int cursorY = ConWhereY() + ConWindowTop() - 1;
  const uint8_t attr = ConTextAttr();
  std::string out;
  int written = -1;
  int atX = -1;  // where the cursor stands after the last cell written
  for (int x = 1; x <= kOverlayColumns; ++x) {
    const auto i = static_cast<size_t>(x - 1);
    const ConCell now = ConCellAt(x, overlay.Row);
    const ConCell before = overlay.Covered[i];
    if (!SameCell(now, overlay.Drawn[i]) || SameCell(now, before)) continue;
    if (x != atX) AppendCursorTo(out, x, overlay.Row);
    if (before.Attr != written) {
      AppendAttribute(out, before.Attr);
      written = before.Attr;
    }
    out += before.Ch < 32 || before.Ch == 127 ? ' ' : static_cast<char>(before.Ch);
    atX = x + 1;
  }
  if (out.empty()) return;
  AppendAttribute(out, attr);
  AppendCursorTo(out, cursorX, cursorY);
  DoorWrite(out);
}

// The overlay needs the cells under it, which the local screen keeps (in
// countdown2's flavour only while it is on), and cursor moves: ANSI.
bool OverlayWanted(bool onBottomRow) {
  const bool cellsKnown = KitFlavour == Flavour::Dos || DoorState.LocalScreenOn;
  return DoorState.AnsiOn && cellsKnown && (onBottomRow || g_fullScreenForms.load() > 0);
}

bool SameSettings(const DoorWarningSettings& a, const DoorWarningSettings& b) {
  return a.On == b.On && a.OnBottomRow == b.OnBottomRow && a.MinutesLeftMarks == b.MinutesLeftMarks && a.TimeText == b.TimeText &&
         a.InactivitySecondsBefore == b.InactivitySecondsBefore && a.InactivityText == b.InactivityText;
}

// Minutes before the time limit ends the door when `left` minutes are left,
// as the flavour's own check counts them; none where it does not watch the
// limit. The DOS flavour ends once fewer than MinimumMinutes are left.
std::optional<int> MinutesBeforeEnding(int left) {
  switch (KitFlavour) {
    case Flavour::Dos:
      if (!DoorState.TimeCheckOn) return std::nullopt;
      return left - DoorState.MinimumMinutes + 1;
    case Flavour::Os2:
      if (DoorState.LocalMode) return std::nullopt;
      return left;
  }
  return std::nullopt;
}

// Writes one warning, over the bottom row or on a line of its own, and puts
// the colours back. With mayWait false it gives up at once when another
// thread is writing (the status thread tries again a second later).
bool SayWarning(const std::string& line, bool mayWait, bool onBottomRow) {
  std::unique_lock<std::recursive_mutex> held(OutputLock(), std::defer_lock);
  if (mayWait) held.lock();
  else if (!held.try_lock()) return false;
  OutputLockGuard guard;
  if (OverlayWanted(onBottomRow)) {
    ShowOverlay(line);
    return true;
  }
  const uint8_t foreground = DoorState.CurrentForeground;
  const uint8_t background = DoorState.CurrentBackground;
  DoorSetColors(7, 0);
  uint16_t lineEnds = 1;
  // The local screen's cursor is the caller's too; where countdown2's local
  // screen is off nothing follows the cursor, and the line end is always sent.
  const bool cursorKnown = KitFlavour == Flavour::Dos || DoorState.LocalScreenOn;
  if (!cursorKnown || ConWhereX() > 1) {
    DoorWrite("\r\n");
    ++lineEnds;
  }
  // A line break code in the text becomes a plain line end: the pipe-code
  // writer's would count toward the page pause, and a pause must never wait
  // inside a warning (nor on the status thread).
  size_t start = 0;
  for (size_t p = 0; p + 2 < line.size(); ++p) {
    const std::string_view code = std::string_view(line).substr(p + 1, 2);
    if (line[p] != '|' || (code != "cr" && code != "CR")) continue;
    DoorPipeWrite(std::string_view(line).substr(start, p - start));
    DoorWrite("\r\n");
    ++lineEnds;
    start = p + 3;
    p += 2;
  }
  DoorPipeWrite(std::string_view(line).substr(start));
  DoorWrite("\r\n");
  DoorSetColors(foreground, background);
  // A line being typed goes on below the warning, whole.
  if (g_typedLine != nullptr) DoorWrite(g_typedLine->Shown());
  const uint16_t count = DoorState.LineCount;
  if (count < kLastLineBeforePause)
    DoorState.LineCount = std::min<uint16_t>(static_cast<uint16_t>(count + lineEnds), kLastLineBeforePause);
  return true;
}

}  // namespace

bool FormOnScreen() { return g_fullScreenForms.load() > 0 && OverlayWanted(false); }

bool SayEndingOverForm(const std::string& line) {
  std::lock_guard<std::recursive_mutex> held(OutputLock());
  OutputLockGuard guard;
  if (!FormOnScreen()) return false;
  ShowOverlay(line);
  return true;
}

TypedLine::TypedLine(std::function<std::string()> shown) : shown_(std::move(shown)) {
  OutputLockGuard guard;
  outer_ = std::exchange(g_typedLine, this);
}

TypedLine::~TypedLine() {
  OutputLockGuard guard;
  g_typedLine = outer_;
}

FullScreenForm::FullScreenForm() { ++g_fullScreenForms; }

FullScreenForm::~FullScreenForm() { --g_fullScreenForms; }

void TakeAwayWarningOverlay() {
  if (!g_overlayShown) return;
  OutputLockGuard guard;
  if (g_overlay) TakeAwayOverlay(*g_overlay);
  g_overlay.reset();
  g_overlayShown = false;
}

std::string WarningLine(std::string_view utf8, int number) {
  const std::string digits = std::to_string(number);
  std::string filled;
  filled.reserve(utf8.size());
  for (size_t p = 0; p < utf8.size();) {
    if (utf8.substr(p, 2) == "{}") {
      filled += digits;
      p += 2;
    } else {
      filled += utf8[p++];
    }
  }
  return Cp437FromUtf8(filled);
}

int32_t InactivityWarningLead(int32_t limitSeconds, int32_t secondsBefore) {
  if (limitSeconds <= 0 || secondsBefore <= 0) return 0;
  return secondsBefore < limitSeconds ? secondsBefore : limitSeconds / 2;
}

namespace {

// The minutes the session starts with, taken once per session: a mark the
// caller starts at or under is no news. Taken where the door turns its
// warnings on, before any key of the sysop's can have moved the time.
void NoteSessionLocked() {
  if (g_session == DoorState.StartMonotonicMs) return;
  g_session = DoorState.StartMonotonicMs;
  g_lowestMinutes = MinutesBeforeEnding(DoorState.MinutesLeft).value_or(0);
}

}  // namespace

void SyncDoorWarnings() {
  std::lock_guard lock(g_mutex);
  if (!SameSettings(g_settings, DoorWarnings)) g_settings = DoorWarnings;
  if (g_settings.On) NoteSessionLocked();
}

void SayDueTimeWarning() {
  std::string line;
  int minutes = 0;
  bool onBottomRow = false;
  {
    std::lock_guard lock(g_mutex);
    if (!g_settings.On) return;
    const auto before = MinutesBeforeEnding(DoorMinutesLeft());
    if (!before) return;
    NoteSessionLocked();
    minutes = *before;
    // At 0 the ending itself is due.
    if (minutes <= 0 || minutes >= g_lowestMinutes) return;
    const auto& marks = g_settings.MinutesLeftMarks;
    const bool crossed =
        std::any_of(marks.begin(), marks.end(), [&](int m) { return m >= minutes && m < g_lowestMinutes; });
    if (!crossed) {
      g_lowestMinutes = minutes;
      return;
    }
    line = WarningLine(g_settings.TimeText, minutes);
    onBottomRow = g_settings.OnBottomRow;
  }
  if (!SayWarning(line, false, onBottomRow)) return;
  std::lock_guard lock(g_mutex);
  g_lowestMinutes = std::min(g_lowestMinutes, minutes);
}

int64_t InactivityWarningDueMs(int32_t limitSeconds) {
  if (!DoorWarnings.On || g_warnedSpell == DoorState.LastActivity.Get()) return INT64_MAX;
  const int32_t lead = InactivityWarningLead(limitSeconds, DoorWarnings.InactivitySecondsBefore);
  if (lead <= 0) return INT64_MAX;
  return (static_cast<int64_t>(DoorState.LastActivity) + limitSeconds - lead) * 1000;
}

void SayDueInactivityWarning(int32_t limitSeconds, int32_t idleSeconds) {
  if (!DoorWarnings.On || g_warnedSpell == DoorState.LastActivity.Get()) return;
  const int32_t lead = InactivityWarningLead(limitSeconds, DoorWarnings.InactivitySecondsBefore);
  if (lead <= 0 || idleSeconds < limitSeconds - lead) return;
  SayWarning(WarningLine(DoorWarnings.InactivityText, limitSeconds - idleSeconds), true, DoorWarnings.OnBottomRow);
  g_warnedSpell = DoorState.LastActivity.Get();
}

void ResetDoorWarningsForTest() {
  std::lock_guard lock(g_mutex);
  DoorWarnings = DoorWarningSettings{};
  g_settings = DoorWarningSettings{};
  g_session.reset();
  g_lowestMinutes = 0;
  g_warnedSpell.reset();
  OutputLockGuard guard;
  g_overlay.reset();
  g_overlayShown = false;
}

}  // namespace portico
