// The output path: the caller first (unless LocalMode), then the local screen;
// the line count and the page pause; clear screen, clear to end of line and
// cursor positioning on both sides.
#include <portico/door/output/output.h>
#include <portico/door/output/output_internal.h>

#include <string>

#include <portico/door/input/input.h>
#include <portico/door/input/input_internal.h>
#include <portico/door/output/ansi.h>
#include <portico/door/output/text.h>
#include <portico/platform/console/console.h>
#include <portico/platform/console/console_internal.h>
#include <portico/platform/exit/exit_internal.h>
#include <portico/platform/serial/serial.h>

namespace portico {

namespace {

// How deep this thread holds the output lock through OutputLockGuard; the
// mutex itself is locked once, by the outermost guard.
thread_local int t_outputDepth = 0;

constexpr char kBackspace = 8;
constexpr std::string_view kCallerLineEnd = "\r\n";
constexpr std::string_view kLocalLineEnd = "\n\r";
constexpr std::string_view kBuiltInPausePrompt = "|09>> |15Paused Hit a Key |09<<";
// The built-in prompt shows 22 characters; the pause steps back 23.
constexpr int kBuiltInPauseBackspaces = 23;
constexpr uint16_t kPauseAtLine = 24;

std::string Joined(std::string_view text, std::string_view end) {
  std::string out;
  out.reserve(text.size() + end.size());
  out.append(text);
  out.append(end);
  return out;
}

// Lets go of the output lock completely for a blocking wait and takes it back
// to the same depth afterwards, also when the wait ends by an exception.
struct OutputLockReleased {
  int depth;
  OutputLockReleased() : depth(t_outputDepth) {
    t_outputDepth = 0;
    if (depth > 0) OutputLock().unlock();
  }
  ~OutputLockReleased() {
    if (depth > 0) OutputLock().lock();
    t_outputDepth = depth;
  }
  OutputLockReleased(const OutputLockReleased&) = delete;
  OutputLockReleased& operator=(const OutputLockReleased&) = delete;
};

// The pause's key: anything but LF ends it. The wait runs without the output
// lock so countdown2's status thread can still write its time-out message.
void WaitPauseKey() {
  OutputLockReleased released;
  while (DoorReadKey() == 10) {
  }
}

}  // namespace

std::recursive_mutex& OutputLock() {
  static std::recursive_mutex lock;
  return lock;
}

// A thread that already holds the lock through a guard only counts the nesting:
// routines calling routines (countdown's DoorPipeWrite calls DoorWrite for each
// character) then cost no further lock operations.
OutputLockGuard::OutputLockGuard() {
  if (t_outputDepth == 0) OutputLock().lock();
  ++t_outputDepth;
}

// The outermost guard's text is complete: it goes to the caller now, even if
// the door computes next and never waits (one routine, or a group of them
// under one guard, is one send).
OutputLockGuard::~OutputLockGuard() {
  if (--t_outputDepth != 0) return;
  OutputLock().unlock();
  if (DoorState.LocalMode) return;
  // A caller who hung up while the door wrote (a stuck caller who never read)
  // ends the door now, as a wait would; not inside the door's critical
  // section, nor again while an ending runs.
  if (!ComSendSoon() && !EndingsHeldByThisThread() && !HaltInProgress()) FollowLostCaller();
}

void DoorFlush() {
  if (!DoorState.LocalMode) ComSendAll();
}

void DoorWrite(std::string_view text) {
  OutputLockGuard guard;
  if (!DoorState.LocalMode) ComWrite(text);
  switch (KitFlavour) {
    case Flavour::Dos:
      if (DoorState.AnsiOn) LocalAnsiWrite(text);
      else ConWrite(text);
      break;
    case Flavour::Os2:
      LocalAnsiWrite(text);
      break;
  }
}

void DoorWriteLn(std::string_view text) {
  OutputLockGuard guard;
  if (!DoorState.LocalMode) ComWrite(Joined(text, kCallerLineEnd));
  uint16_t count = 0;
  switch (KitFlavour) {
    case Flavour::Dos:
      if (DoorState.AnsiOn) LocalAnsiWrite(Joined(text, kLocalLineEnd));
      else ConWriteLn(text);
      count = static_cast<uint16_t>(DoorState.LineCount + 1);
      break;
    case Flavour::Os2:
      LocalAnsiWrite(Joined(text, kLocalLineEnd));
      count = static_cast<uint8_t>(DoorState.LineCount + 1);
      break;
  }
  DoorState.LineCount = count;
  // An equality test: a count already past 24 (after DoorGotoXY) never pauses.
  if (count == kPauseAtLine) {
    if (DoorState.PagePauseOn) DoorPause();
    DoorState.LineCount = 1;
  }
}

void DoorNewLine() { DoorWriteLn({}); }

void DoorClearScreen() {
  OutputLockGuard guard;
  if (DoorState.AnsiOn) {
    // A PC terminal homes the cursor on a clear, as the local console does;
    // today's terminals don't, so the caller is sent home explicitly.
    if (!DoorState.LocalMode) ComWrite("\x1b[2J\x1b[H");
    ConClearScreen();
    DoorState.LineCount = 1;
  } else {
    DoorNewLine();
  }
}

void DoorClearEol() {
  OutputLockGuard guard;
  switch (KitFlavour) {
    case Flavour::Dos:
      if (!DoorState.LocalMode && DoorState.AnsiOn) ComWrite("\x1b[K");
      ConClearEol();
      break;
    case Flavour::Os2: {
      // The whole line: back to its start, then clear it.
      const int column = ConWhereX();
      if (DoorState.AnsiOn) {
        DoorWrite("\r\x1b[K");
      } else {
        std::string rubout;
        for (int i = 0; i < column; ++i) rubout += "\b \b";
        DoorWrite(rubout);
      }
      break;
    }
  }
}

void DoorGotoXY(uint8_t x, uint8_t y) {
  OutputLockGuard guard;
  switch (KitFlavour) {
    case Flavour::Dos:
      if (!DoorState.AnsiOn) return;
      break;
    case Flavour::Os2:
      if (DoorState.StatusLineOn && y > 24) y = 24;
      break;
  }
  ConGotoXY(x, y);
  DoorState.LineCount = y;
  // The row comes first in the sequence.
  if (!DoorState.LocalMode && DoorState.AnsiOn)
    ComWrite("\x1b[" + UnsignedToText(y) + ";" + UnsignedToText(x) + "H");
}

void DoorPause() {
  OutputLockGuard guard;
  const uint8_t foreground = DoorState.CurrentForeground;
  const uint8_t background = DoorState.CurrentBackground;
  DoorState.LineCount = 1;
  const bool builtIn = DoorState.PausePrompt.empty();
  DoorPipeWrite(builtIn ? kBuiltInPausePrompt : std::string_view(DoorState.PausePrompt));
  WaitPauseKey();
  switch (KitFlavour) {
    case Flavour::Dos: {
      const int backspaces = builtIn ? kBuiltInPauseBackspaces : VisibleLength(DoorState.PausePrompt);
      for (int i = 0; i < backspaces; ++i) DoorWrite(std::string_view(&kBackspace, 1));
      break;
    }
    case Flavour::Os2:
      // This flavour's DoorClearEol goes back to the start of the line itself.
      break;
  }
  DoorClearEol();
  DoorSetColors(foreground, background);
}

}  // namespace portico
