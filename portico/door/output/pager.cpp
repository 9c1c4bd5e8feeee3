// The "more" prompt and the file viewer that stops at each full screen of the
// caller's rows.
#include <portico/door/output/screen.h>

#include <algorithm>
#include <string>

#include <portico/door/input/input.h>
#include <portico/door/output/output.h>
#include <portico/door/output/output_internal.h>
#include <portico/door/output/screen_internal.h>
#include <portico/door/output/sendfile_internal.h>
#include <portico/door/output/text.h>
#include <portico/platform/files/wholefile.h>

namespace portico {

namespace {

constexpr std::string_view kBuiltInMorePrompt = "|09-- More -- |07(|15C|07)ontinue, (|15N|07)onstop, (|15Q|07)uit ";
constexpr int kLineWidth = 80;

// The answer keys as DoorHotKey spells them: letters in either case, ENTER,
// the space bar and ESC (a caller's lone ESC; the escape sequences of cursor
// and function keys are dropped by DoorHotKey).
constexpr std::string_view kAnswerKeys("CNQ\r \x1b", 6);

PauseAnswer AnswerOf(uint8_t key) {
  switch (key) {
    case 'N':
      return PauseAnswer::Nonstop;
    case 'Q':
    case 27:
      return PauseAnswer::Quit;
    default:
      return PauseAnswer::Continue;
  }
}

// The screen rows a line of the file takes: a text line wider than the screen
// wraps onto the next rows. Art places its own cursor, so a line of it counts
// as one.
int RowsOf(std::string_view line, DoorFileKind kind) {
  size_t shown = 0;
  switch (kind) {
    case DoorFileKind::AnsiArt:
      return 1;
    case DoorFileKind::PlainText:
      shown = line.size();
      break;
    case DoorFileKind::PipeCodes:
      shown = VisibleLength(line);
      break;
  }
  return std::max<int>(1, static_cast<int>((shown + kLineWidth - 1) / kLineWidth));
}

}  // namespace

PauseAnswer DoorMorePrompt() {
  const uint8_t foreground = DoorState.CurrentForeground;
  const uint8_t background = DoorState.CurrentBackground;
  const Text prompt =
      DoorState.MorePrompt.empty() ? Text(kBuiltInMorePrompt) : Cp437TextFromUtf8(DoorState.MorePrompt);
  DoorPipeWrite(prompt);
  // No output lock is held here: DoorHotKey waits, and other threads' output
  // must not wait on the caller.
  const PauseAnswer answer = AnswerOf(DoorHotKey(kAnswerKeys));
  {
    OutputLockGuard guard;
    if (DoorState.AnsiOn) DoorWrite("\r\x1b[K");
    else {
      Text rubOut(std::min<size_t>(VisibleLength(prompt), kLineWidth - 1) + 2, ' ');
      rubOut.front() = '\r';
      rubOut.back() = '\r';
      DoorWrite(rubOut);
    }
    DoorSetColors(foreground, background);
    DoorState.LineCount = 1;
  }
  return answer;
}

DoorSendResult DoorViewFile(std::string_view path, DoorFileKind kind) {
  return DoorViewFile(path, kind, DoorFileOptions{});
}

DoorSendResult DoorViewFile(std::string_view path, DoorFileKind kind, const DoorFileOptions& options) {
  const WholeFile file = ReadShownFile(path, options);
  if (file.Status != FileReadStatus::Read) return SendResultFor(file.Status);
  const std::string_view text = ShownPart(file.Bytes);
  PagePauseFor noPagePause(false);
  // The prompt takes the screen's last row; the rows above it are the page.
  const int pageRows = DoorScreenRows() - 1;
  // Rows already written above the cursor count towards the first page; with
  // no room left on it the file starts a page of its own.
  int rows = std::clamp<int>(DoorState.LineCount, 1, pageRows + 1) - 1;
  if (rows >= pageRows) rows = 0;
  bool nonstop = false;
  size_t start = 0;
  while (start < text.size()) {
    {
      // A page goes out as one send; the prompt waits outside the lock.
      OutputLockGuard guard;
      while (start < text.size()) {
        const FileLine line = NextFileLine(text, start, kind);
        const int needs = line.LineEnd ? RowsOf(line.Line, kind) : 0;
        // A line that would push the page's top off the screen waits for the
        // next page, unless it is taller than a page itself.
        if (!nonstop && rows > 0 && rows + needs > pageRows) break;
        SendFileLine(line.Line, line.LineEnd, kind);
        rows += needs;
        start = line.Next;
      }
    }
    if (start >= text.size()) break;
    switch (DoorMorePrompt()) {
      case PauseAnswer::Continue:
        rows = 0;
        break;
      case PauseAnswer::Nonstop:
        nonstop = true;
        break;
      case PauseAnswer::Quit:
        return DoorSendResult::Stopped;
    }
  }
  return DoorSendResult::Sent;
}

}  // namespace portico
