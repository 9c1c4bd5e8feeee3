// Keys as events: the caller's bytes through the key decoder, the sysop's keys
// by their codes, both read through DoorReadKey so that every ending, the
// sysop's hot keys and the chat work while a door waits for a key.
#include <portico/door/input/events.h>
#include <portico/door/input/events_internal.h>
#include <portico/door/input/input.h>
#include <portico/door/input/input_internal.h>
#include <portico/door/input/screen_size_internal.h>
#include <portico/door/setup/state.h>
#include <portico/platform/clock/clock.h>

#include <cstddef>
#include <deque>
#include <optional>
#include <utility>

namespace portico {

namespace {

// When the caller's last byte was fed, to tell a byte that continues a
// sequence from one that came long after.
int64_t g_lastCallerByteMs = 0;

// The caller's keys have one decoder, whichever routine reads them, as they
// have one line.
KeyDecoder g_decoder;
// The cursor-position report read since the kit asked for one.
std::optional<CursorReport> g_cursorReport;

// Keys the kit read while it waited for the terminal's answer, oldest first.
constexpr size_t kHeldEventsLimit = 64;
std::deque<InputEvent> g_heldEvents;

bool TakeHeldEvent(InputEvent& event) {
  if (g_heldEvents.empty()) return false;
  event = g_heldEvents.front();
  g_heldEvents.pop_front();
  return true;
}

// How long a reader that watches the screen's size waits at a time: a change
// wakes it at once, so this only bounds the sleep.
constexpr uint32_t kResizeWatchSliceMs = 60'000;

// The second code of a sysop's extended key whose code 0 DoorReadKey just
// returned; 0 when there is none to take.
uint8_t TakeSecondCode(bool allSysopKeys) {
  if (!DoorState.PendingKeyValid) return 0;
  switch (KitFlavour) {
    case Flavour::Dos:
      // The held code comes with the next read, without waiting.
      return DoorReadKey();
    case Flavour::Os2:
      if (DoorState.ExtendedKeysOn) return DoorReadKey();
      // DoorReadKey keeps it from a door that did not ask for extended keys;
      // a door reading events asked.
      if (!allSysopKeys) return 0;
      DoorState.PendingKeyValid = false;
      return DoorState.PendingKey;
  }
  return 0;
}

// The sysop's key whose first code DoorReadKey returned; false when it is
// none the kit names (ALT and a letter, a lone 0).
bool SysopKey(uint8_t code, bool allSysopKeys, InputEvent& event) {
  if (code != 0) {
    event = KeyForByte(code);
    event.from = KeySide::Sysop;
    return true;
  }
  Key key;
  const uint8_t scan = TakeSecondCode(allSysopKeys);
  if (scan == 0 || !KeyForScanCode(scan, key)) return false;
  event = InputEvent{key, 0, KeySide::Sysop};
  return true;
}

// True when the caller's byte that just came is further than the pause from
// the one before: never part of the same key.
bool CameAfterPause() {
  const int64_t now = ClockMonotonicMs();
  const bool late = now - g_lastCallerByteMs > static_cast<int64_t>(kKeySequencePauseMs);
  g_lastCallerByteMs = now;
  return late;
}

// What a step of the decoder's says of the key being read: true with the
// event for a key; false for none (a report the kit asked for is kept).
bool StepKey(const KeyStep& step, InputEvent& event) {
  if (step.HasReport) g_cursorReport = step.Report;
  if (!step.HasEvent) return false;
  event = step.Event;
  return true;
}

// Reads one key from either side, and the rest of a sequence it starts. True
// with the event when it was a key with a name or a character; false when it
// was dropped (a sequence nobody names, a report, an ALT key of the sysop's).
bool ReadOneKey(bool allSysopKeys, InputEvent& event) {
  KeyDecoder& decoder = g_decoder;  // in its ground state between keys
  uint8_t byte = DoorReadKey();
  if (!DoorState.LastKeyRemote) return SysopKey(byte, allSysopKeys, event);
  // Between keys nothing is under way; the clock only starts counting here.
  CameAfterPause();
  KeyStep step = decoder.Feed(byte);
  for (;;) {
    if (step.Unread) DoorUnreadKey(byte, true);
    if (step.HasEvent || step.HasReport) return StepKey(step, event);
    if (step.Unread || !decoder.MidSequence()) return false;
    // The rest of a sequence comes within the pause, or never. A key of the
    // sysop's, or a byte that came late all the same (the wait woke for line
    // traffic that held no byte), ends it and is read next.
    const bool more = DoorWaitForKey(kKeySequencePauseMs);
    if (more) byte = DoorReadKey();
    if (!more || !DoorState.LastKeyRemote || CameAfterPause()) {
      if (more) DoorUnreadKey(byte, DoorState.LastKeyRemote);
      return StepKey(decoder.Pause(), event);
    }
    step = decoder.Feed(byte);
  }
}

}  // namespace

InputEvent ReadInputEvent(bool allSysopKeys) {
  InputEvent event;
  if (TakeHeldEvent(event)) return event;
  while (!ReadOneKey(allSysopKeys, event)) {
  }
  return event;
}

bool ReadOneInputEvent(bool allSysopKeys, InputEvent& event) { return ReadOneKey(allSysopKeys, event); }

void HoldInputEvent(const InputEvent& event) {
  if (g_heldEvents.size() < kHeldEventsLimit) g_heldEvents.push_back(event);
}

void AwaitCursorReport(bool awaited) {
  g_decoder.AwaitCursorReport(awaited);
  if (awaited) g_cursorReport.reset();
}

std::optional<CursorReport> TakeCursorReport() { return std::exchange(g_cursorReport, std::nullopt); }

void ResetCallerKeysForTest() {
  g_decoder.Reset();
  g_cursorReport.reset();
  g_heldEvents.clear();
  ResetScreenSizeForTest();
}

InputEvent DoorReadInput() {
  InputEvent event;
  for (;;) {
    if (TakeHeldEvent(event)) return event;
    if (TakeScreenResize()) return InputEvent{Key::Resize, 0, KeySide::Caller};
    // A door that never asked for the size reads as it always did.
    if (!ScreenSizeWatched()) return ReadInputEvent(true);
    if (DoorKeyPressed()) {
      if (ReadOneKey(true, event)) return event;
      continue;
    }
    DoorWaitForKeyOrResize(kResizeWatchSliceMs);
  }
}

bool DoorPollInput(InputEvent& event, uint32_t waitMs) {
  const int64_t deadline = ClockMonotonicMs() + waitMs;
  for (;;) {
    if (TakeHeldEvent(event)) return true;
    if (TakeScreenResize()) {
      event = InputEvent{Key::Resize, 0, KeySide::Caller};
      return true;
    }
    if (DoorKeyPressed()) {
      if (ReadOneKey(true, event)) return true;
      continue;  // dropped: there may be time for another
    }
    const int64_t left = deadline - ClockMonotonicMs();
    if (left <= 0) return false;
    // Woken early by a change of the screen's size, it goes round again.
    if (!DoorWaitForKeyOrResize(static_cast<uint32_t>(left)) && ClockMonotonicMs() >= deadline) return false;
  }
}

}  // namespace portico
