// The caller's screen size: the sources in their order, the one question to
// the caller's terminal, and the change a door reads as Key::Resize.
#include <portico/door/input/screen_size_internal.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string>

#include <portico/door/input/events_internal.h>
#include <portico/door/input/input.h>
#include <portico/door/input/input_internal.h>
#include <portico/door/setup/log_internal.h>
#include <portico/door/setup/state.h>
#include <portico/platform/clock/clock.h>
#include <portico/platform/serial/serial.h>

namespace portico {

namespace {

// The range the kit lays its screens out for; the most is also the farthest
// cursor position DoorGotoXY() can name.
constexpr uint16_t kFewestColumns = 40, kMostColumns = 255;
constexpr uint16_t kFewestRows = 10, kMostRows = 255;
// How long the terminal's answer is waited for.
constexpr int64_t kAnswerWaitMs = 1000;
// A corner report this far out came from a terminal that did not stop the
// cursor at its edge.
constexpr int kNoEdge = 999;
// DoorState.DropFileKind of a DOOR.SYS.
constexpr uint8_t kDoorSys = 2;

// To the far corner, ask where the cursor is, and back: the cursor is where
// it was before, whatever the answer.
constexpr std::string_view kAskCorner = "\x1b[s\x1b[999;999H\x1b[6n\x1b[u";

struct WatchRecord {
  bool Watched = false;  // the door asked DoorScreenSize()
  bool Asked = false;    // the terminal was asked (once a session)
  uint16_t AnswerColumns = 0, AnswerRows = 0;
  std::string AnswerNote;  // what became of the question, for the log
  ScreenSize Last;         // what the door was last given
  uint32_t SeenChanges = 0;
};
WatchRecord g_watch;

bool Known(uint16_t columns, uint16_t rows) { return columns > 0 && rows > 0; }

// The line's own report; none without a caller.
ComCallerScreenReport LineReport() {
  if (DoorState.LocalMode || !ComIsOpen()) return {};
  return ComCallerScreen();
}

ScreenSizeSources CurrentSources(const ComCallerScreenReport& line) {
  ScreenSizeSources s;
  if (const char* setting = std::getenv("PORTICO_SCREEN")) s.Setting = setting;
  s.DropFileColumns = DoorState.TerminalColumns;
  s.DropFileRows = DoorState.TerminalRows;
  s.TerminalColumns = line.TerminalColumns;
  s.TerminalRows = line.TerminalRows;
  s.TelnetColumns = line.TelnetColumns;
  s.TelnetRows = line.TelnetRows;
  s.AnswerColumns = g_watch.AnswerColumns;
  s.AnswerRows = g_watch.AnswerRows;
  if (DoorState.DropFileKind == kDoorSys) s.DoorSysRows = DoorState.ScreenRows;
  return s;
}

// Nothing better than the terminal's own answer says a size.
bool OnlyTheTerminalCanSay(const ScreenSizeSources& s) {
  uint16_t columns = 0, rows = 0;
  if (s.Setting && ParseScreenSetting(*s.Setting, columns, rows)) return false;
  return !Known(s.DropFileColumns, s.DropFileRows) && !Known(s.TerminalColumns, s.TerminalRows) &&
         !Known(s.TelnetColumns, s.TelnetRows);
}

// Asks the caller's terminal where the far corner is, and waits a second at
// most for the answer. A telnet client's window size that comes meanwhile
// ends the wait too: it is the better source. Keys typed meanwhile are kept
// for the door.
void AskTheTerminal() {
  g_watch.Asked = true;
  const uint32_t changes = ComCallerScreen().Changes;
  AwaitCursorReport(true);
  ComWrite(kAskCorner);
  ComSendSoon();
  const int64_t deadline = ClockMonotonicMs() + kAnswerWaitMs;
  g_watch.AnswerNote = "no answer to the cursor report within a second";
  for (;;) {
    if (const auto report = TakeCursorReport()) {
      if (CornerReportIsAScreen(report->Row, report->Column)) {
        g_watch.AnswerColumns = static_cast<uint16_t>(report->Column);
        g_watch.AnswerRows = static_cast<uint16_t>(report->Row);
        g_watch.AnswerNote.clear();
      } else {
        g_watch.AnswerNote = "the cursor report " + std::to_string(report->Row) + ";" +
                             std::to_string(report->Column) + " is no screen's corner";
      }
      break;
    }
    if (ComCallerScreen().Changes != changes) {
      g_watch.AnswerNote.clear();
      break;
    }
    const int64_t left = deadline - ClockMonotonicMs();
    if (left <= 0) break;
    if (DoorKeyPressed()) {
      InputEvent event;
      if (ReadOneInputEvent(true, event)) HoldInputEvent(event);
      continue;
    }
    DoorWaitForKey(static_cast<uint32_t>(left));
  }
  AwaitCursorReport(false);
}

void LogFound(const ScreenSizeFound& found) {
  std::string line = "screen " + std::to_string(found.Size.Columns) + "x" + std::to_string(found.Size.Rows) +
                     " from " + found.Source;
  std::string note = found.Note;
  if (!g_watch.AnswerNote.empty()) note += (note.empty() ? "" : "; ") + g_watch.AnswerNote;
  if (!note.empty()) line += " (" + note + ")";
  DoorLogNote(line);
}

// Holds a size to the kit's range, saying so in note.
ScreenSize Held(uint16_t columns, uint16_t rows, std::string& note) {
  const ScreenSize held{std::clamp(columns, kFewestColumns, kMostColumns), std::clamp(rows, kFewestRows, kMostRows)};
  if (held.Columns != columns || held.Rows != rows) {
    if (!note.empty()) note += "; ";
    note += "held to the kit's range from " + std::to_string(columns) + "x" + std::to_string(rows);
  }
  return held;
}

}  // namespace

bool ParseScreenSetting(std::string_view text, uint16_t& columns, uint16_t& rows) {
  const size_t x = text.find_first_of("xX");
  if (x == std::string_view::npos) return false;
  const auto number = [](std::string_view part, uint16_t& out) {
    if (part.empty() || part.size() > 5) return false;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (error != std::errc{} || end != part.data() + part.size() || value == 0 || value > 65535) return false;
    out = static_cast<uint16_t>(value);
    return true;
  };
  uint16_t c = 0, r = 0;
  if (!number(text.substr(0, x), c) || !number(text.substr(x + 1), r)) return false;
  columns = c;
  rows = r;
  return true;
}

bool CornerReportIsAScreen(int row, int column) {
  if (row == 1 && column == 1) return false;
  return row >= 1 && column >= 1 && row < kNoEdge && column < kNoEdge;
}

ScreenSizeFound FindScreenSize(const ScreenSizeSources& s) {
  ScreenSizeFound found;
  if (s.Setting) {
    uint16_t columns = 0, rows = 0;
    if (ParseScreenSetting(*s.Setting, columns, rows)) {
      found.Source = "PORTICO_SCREEN";
      found.Size = Held(columns, rows, found.Note);
      return found;
    }
    found.Note = "PORTICO_SCREEN=" + *s.Setting + " is not COLUMNSxROWS, left aside";
  }
  const struct {
    uint16_t Columns, Rows;
    const char* Source;
  } pairs[] = {
      {s.DropFileColumns, s.DropFileRows, "BBSDEV.DRP"},
      {s.TerminalColumns, s.TerminalRows, "the caller's terminal line"},
      {s.TelnetColumns, s.TelnetRows, "the telnet client (NAWS)"},
      {s.AnswerColumns, s.AnswerRows, "the terminal's cursor report"},
      {s.DoorSysRows > 0 ? uint16_t{80} : uint16_t{0}, s.DoorSysRows, "DOOR.SYS"},
  };
  for (const auto& pair : pairs) {
    if (!Known(pair.Columns, pair.Rows)) continue;
    found.Source = pair.Source;
    found.Size = Held(pair.Columns, pair.Rows, found.Note);
    return found;
  }
  found.Source = "the default";
  found.Size = ScreenSize{80, 24};
  return found;
}

ScreenSize DoorScreenSize() {
  ComCallerScreenReport line = LineReport();
  if (!g_watch.Asked && !DoorState.LocalMode && DoorState.AnsiOn && ComIsOpen() &&
      OnlyTheTerminalCanSay(CurrentSources(line))) {
    AskTheTerminal();
    line = LineReport();
  }
  const ScreenSizeFound found = FindScreenSize(CurrentSources(line));
  if (!g_watch.Watched || found.Size != g_watch.Last) LogFound(found);
  g_watch.AnswerNote.clear();
  g_watch.Watched = true;
  g_watch.Last = found.Size;
  g_watch.SeenChanges = line.Changes;
  return found.Size;
}

bool ScreenSizeWatched() { return g_watch.Watched; }

bool ScreenResizeWaiting() { return g_watch.Watched && LineReport().Changes != g_watch.SeenChanges; }

bool TakeScreenResize() {
  if (!g_watch.Watched) return false;
  const ComCallerScreenReport line = LineReport();
  if (line.Changes == g_watch.SeenChanges) return false;
  g_watch.SeenChanges = line.Changes;
  const ScreenSizeFound found = FindScreenSize(CurrentSources(line));
  if (found.Size == g_watch.Last) return false;
  LogFound(found);
  g_watch.Last = found.Size;
  return true;
}

void ResetScreenSizeForTest() { g_watch = WatchRecord{}; }

}  // namespace portico
