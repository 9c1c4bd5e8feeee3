// Reading a key from either side while supervising the call: carrier, the
// inactivity limit, the status line and time limit, and the sysop's hot keys.
//
// Every idle pass blocks in the one wait until a byte or key arrives, the line
// hangs up, or the next thing is due (the inactivity limit, the once-a-second
// status refresh): the door never spins while it waits.
//
// Keys from the caller come first, but the sysop's keyboard is looked at
// before the line whenever it has not been looked at for a tenth of a second:
// a caller who keeps sending cannot lock the sysop's hot keys out.
#include <algorithm>
#include <optional>
#include <utility>

#include <portico/door/input/input.h>
#include <portico/door/input/input_internal.h>
#include <portico/door/input/screen_size_internal.h>
#include <portico/door/input/warnings_internal.h>
#include <portico/door/output/output.h>
#include <portico/door/output/output_internal.h>
#include <portico/door/output/screen.h>
#include <portico/door/output/text.h>
#include <portico/door/setup/ending_internal.h>
#include <portico/door/setup/log_internal.h>
#include <portico/platform/clock/clock.h>
#include <portico/platform/console/console.h>
#include <portico/platform/console/console_internal.h>
#include <portico/platform/exit/exit.h>
#include <portico/platform/exit/exit_internal.h>
#include <portico/platform/serial/serial.h>
#include <portico/platform/wait/wait.h>

namespace portico {

namespace {
// Second codes of the extended keys the kit acts on.
constexpr uint8_t kAltC = 46;
constexpr uint8_t kAltH = 35;
constexpr uint8_t kAltMinus = 130;
constexpr uint8_t kAltEquals = 131;

constexpr int64_t kStatusRefreshMs = 1000;
int64_t g_lastStatusRefreshMs = 0;

// The sysop's keyboard gets its turn at least this often: since when keys
// have been taken from the line without a look at the keyboard (-1: the
// keyboard has been looked at since the last one).
constexpr int64_t kSysopTurnMs = 100;
int64_t g_lineOnlySinceMs = -1;

// Set when DoorWaitForKey ran out its time with no key on either side and the
// line still there. The next DoorKeyPressed answers from that wait instead of
// asking the line and the keyboard again; a key that came in between ends the
// next wait at once.
bool g_quietWait = false;
// The carrier of a modem line is a state, not an event the wait sees; while
// the quiet answers stand in for DoorKeyPressed it is still read this often.
constexpr int64_t kCarrierCheckMs = 1000;
int64_t g_lastCarrierCheckMs = 0;

// A key read and handed back with DoorUnreadKey(), and the side it came from:
// the next DoorReadKey() returns it before anything else.
struct HeldKey {
  uint8_t Key;
  bool Remote;
};
std::optional<HeldKey> g_heldKey;

// DoorWaitForKeyOrResize's wait is under way.
bool g_returnOnResize = false;

// The limit in seconds; none when it is off (countdown2 with 0 minutes).
std::optional<int32_t> InactivityLimitSeconds() {
  switch (KitFlavour) {
    case Flavour::Dos:
      // Computed in 16 bits, as the limit always was.
      return static_cast<int16_t>(60 * DoorState.InactivityMinutes);
    case Flavour::Os2:
      if (DoorState.InactivityMinutes == 0) return std::nullopt;
      return 60 * static_cast<int32_t>(DoorState.InactivityMinutes);
  }
  return std::nullopt;
}

// Blocks until something may have changed: input on either side, a hang-up,
// the inactivity limit or the given deadline.
unsigned IdleWaitUntil(int64_t deadline) {
  const int64_t now = ClockMonotonicMs();
  if (const auto limit = InactivityLimitSeconds()) {
    const int64_t due = (static_cast<int64_t>(DoorState.LastActivity) + *limit) * 1000;
    deadline = std::min(deadline, std::max(due, now));
    deadline = std::min(deadline, std::max(InactivityWarningDueMs(*limit), now));
  }
  const unsigned events = PlatformWait(deadline);
  // A wait that found neither side with input has looked at the keyboard too.
  if (!(events & (WaitLocalKey | WaitLineInput))) g_lineOnlySinceMs = -1;
  return events;
}

unsigned IdleWait(int64_t maxMs) { return IdleWaitUntil(ClockMonotonicMs() + maxMs); }

// True when the sysop's keyboard is due its turn before the line.
bool SysopTurnDue() { return g_lineOnlySinceMs >= 0 && ClockMonotonicMs() - g_lineOnlySinceMs >= kSysopTurnMs; }

bool SysopKeyWaiting() {
  g_lineOnlySinceMs = -1;
  return ConKeyPressed();
}

void NoteLineKeyTaken() {
  if (g_lineOnlySinceMs < 0) g_lineOnlySinceMs = ClockMonotonicMs();
}

// True once a second: the quiet answers still read a modem line's carrier.
bool CarrierCheckDue() {
  const int64_t now = ClockMonotonicMs();
  if (now >= g_lastCarrierCheckMs && now - g_lastCarrierCheckMs < kCarrierCheckMs) return false;
  g_lastCarrierCheckMs = now;
  return true;
}

// While a wait lasts, the status line and the time limit are kept current at
// least once a second (countdown's status thread does this for countdown2).
void RefreshStatusWhileWaiting() {
  const int64_t now = ClockMonotonicMs();
  // (A clock that went back, a test's fake one, counts as due.)
  if (now >= g_lastStatusRefreshMs && now - g_lastStatusRefreshMs < kStatusRefreshMs) return;
  g_lastStatusRefreshMs = now;
  // Right after a wait there is no time slice left to give up.
  if (DoorState.StatusLineOn) DoorStatusLine();
}

[[noreturn]] void HangUpEndingDosNow() {
  ConWriteLn();
  ConWriteLn("User Hung up!  Returning to BBS!");
  DoorState.CarrierLost = true;
  DoorLogEnding(DoorEnding::CallerHungUp);
  Halt(0);
}

[[noreturn]] void HangUpEndingDos() { EndAfterHook(HangUpEndingDosNow); }

// A wait found the caller gone: each flavour's hang-up ending, at once.
[[noreturn]] void HangUpEnding() {
  switch (KitFlavour) {
    case Flavour::Dos:
      HangUpEndingDos();
    case Flavour::Os2:
      break;
  }
  AwaitStatusThreadHangUp();  // countdown2: the status thread's ending
}

}  // namespace

void FollowLostCaller() {
  switch (KitFlavour) {
    case Flavour::Dos:
      HangUpEndingDos();
    case Flavour::Os2:
      StatusThreadNudge();
      break;
  }
}

void FollowHeldEndings() {
  // The door's ending hook let go of its hold: the ending that asked for it
  // goes on, no other.
  if (EndingHookUnderWay()) return;
  switch (KitFlavour) {
    case Flavour::Dos:
      // Nothing watches the line between the door's own calls: look now.
      // Without a line (no session open yet: a door's tool, a test) there is
      // no caller to lose.
      if (!DoorState.LocalMode && ComIsOpen() && !ComCarrier()) HangUpEndingDos();
      CheckTimeLimitDos();
      break;
    case Flavour::Os2:
      StatusThreadNudge();
      break;
  }
}

namespace {

// A chat over a full-screen form (a menu, an editor) gives both screens back
// as they were, cursor and colours too: the form goes on drawing only what
// its keys change, and the caller goes on typing where they were.
void RunChat() {
  DoorState.InChat = true;
  std::optional<ScreenRegion> form;
  const uint8_t x = static_cast<uint8_t>(ConWhereX()), y = static_cast<uint8_t>(ConWhereY());
  const uint8_t foreground = DoorState.CurrentForeground, background = DoorState.CurrentBackground;
  if (FormOnScreen()) form = DoorSaveRegion(1, 1, kScreenColumns, 24);
  if (KitFlavour == Flavour::Dos && DoorState.ChatHook) DoorState.ChatHook();
  else DoorChat();
  if (form) {
    OutputLockGuard together;
    DoorRestoreRegion(*form);
    DoorSetColors(foreground, background);
    DoorGotoXY(x, y);
  }
  DoorState.InChat = false;
}

// Reads one local key. An extended key (code 0 with a second code waiting)
// gives result 0 and its second code; anything else is the result itself.
bool ReadExtendedKey(uint8_t& result, uint8_t& second) {
  const uint8_t c = ConReadKey();
  result = c;
  if (c != 0 || !ConKeyPressed()) return false;
  second = ConReadKey();
  return true;
}

// One local key, DOS flavour: true when the read is done.
bool LocalKeyDos(uint8_t& result) {
  uint8_t s = 0;
  if (!ReadExtendedKey(result, s)) return true;
  switch (s) {
    case kAltC:
      if (!DoorState.InChat) {
        RunChat();
        return false;  // the wait goes on after the chat
      }
      DoorState.ChatExitRequested = true;
      return true;
    case kAltH:
      DoorLogSysopHangUp();
      ComLowerDtr();
      ConDelay(1000);
      return false;
    default:
      DoorState.PendingKey = s;
      DoorState.PendingKeyValid = true;
      return true;
  }
}

// One local key, OS/2 flavour: true when the read is done.
bool LocalKeyOs2(uint8_t& result) {
  uint8_t s = 0;
  if (!ReadExtendedKey(result, s)) return true;
  switch (s) {
    case kAltH:
      if (!DoorState.LocalMode) {
        DoorLogSysopHangUp();
        ComSetDtr(false);
        ConDelay(500);
        ComSetDtr(true);
      }
      return false;
    case kAltC:
      if (!DoorState.InChat) RunChat();
      else DoorState.ChatExitRequested = true;
      return true;
    case kAltMinus:
      if (DoorState.MinutesLeft > 0) DoorState.MinutesLeft = static_cast<int16_t>(DoorState.MinutesLeft - 1);
      return true;
    case kAltEquals:
      if (DoorState.MinutesLeft < 9999) DoorState.MinutesLeft = static_cast<int16_t>(DoorState.MinutesLeft + 1);
      return true;
    default:
      DoorState.PendingKey = s;
      DoorState.PendingKeyValid = true;
      return true;
  }
}

void DoorReadKeyDos(uint8_t& key) {
  if (DoorState.PendingKeyValid) {
    DoorState.PendingKeyValid = false;
    key = DoorState.PendingKey;
    return;
  }
  uint8_t result = 0;
  bool done = false;
  DoorState.LastKeyRemote = false;
  MarkActivity();
  while (!done) {
    ServeEndingHook();
    if (!DoorState.LocalMode && !ComCarrier()) HangUpEndingDos();
    uint8_t remote;
    if (SysopTurnDue() && SysopKeyWaiting()) {
      done = LocalKeyDos(result);
    } else if (!DoorState.LocalMode && PollRemoteKey(remote)) {
      NoteLineKeyTaken();
      result = remote;
      DoorState.LastKeyRemote = true;
      done = true;
    } else if (SysopKeyWaiting()) {
      done = LocalKeyDos(result);
    }
    DoorState.IdlePolls = static_cast<int16_t>(DoorState.IdlePolls + 1);
    if (DoorState.IdlePolls >= 1000) {
      DoorReleaseTimeSlice();
      if (DoorState.StatusLineOn) DoorStatusLine();
      DoorState.IdlePolls = 0;
    }
    if (!done) {
      DoorCheckInactivity();
      IdleWait(kStatusRefreshMs);
      RefreshStatusWhileWaiting();
    }
  }
  key = result;
}

void DoorReadKeyOs2(uint8_t& key) {
  if (DoorState.ExtendedKeysOn && DoorState.PendingKeyValid) {
    DoorState.PendingKeyValid = false;
    key = DoorState.PendingKey;
    return;
  }
  uint8_t result = 0;
  bool done = false;
  DoorState.LastKeyRemote = false;
  MarkActivity();
  while (!done) {
    ServeEndingHook();
    // The status thread watches the carrier; this loop only reads.
    if (SysopTurnDue() && SysopKeyWaiting()) {
      DoorState.LastKeyRemote = false;
      done = LocalKeyOs2(result);
      if (done) break;
    }
    if (!DoorState.LocalMode) {
      if (ComCharReady()) {
        NoteLineKeyTaken();
        key = ComReadChar();
        DoorState.LastKeyRemote = true;
        return;
      }
      DoorState.LastKeyRemote = false;
    }
    if (SysopKeyWaiting()) done = LocalKeyOs2(result);
    if (!done) {
      DoorCheckInactivity();
      const unsigned events = IdleWait(kStatusRefreshMs);
      if ((events & WaitHangup) && !DoorState.LocalMode) AwaitStatusThreadHangUp();
    }
  }
  key = result;
}

bool DoorKeyPressedDos() {
  ServeEndingHook();
  if (DoorState.StatusLineOn) DoorStatusLine();
  if (std::exchange(g_quietWait, false)) {
    if (!DoorState.LocalMode && CarrierCheckDue() && !ComCarrier()) HangUpEndingDos();
    DoorCheckInactivity();
    return false;
  }
  // A caller who hung up while the application polls is noticed here, not
  // minutes later by the inactivity limit.
  if (!DoorState.LocalMode && !ComCarrier()) HangUpEndingDos();
  bool r = false;
  if (!DoorState.LocalMode) r = ComCharReady();
  if (!r) r = ConKeyPressed();
  if (!r) DoorCheckInactivity();
  return r;
}

bool DoorKeyPressedOs2() {
  ServeEndingHook();
  if (std::exchange(g_quietWait, false)) {
    DoorState.LastKeyRemote = false;
    DoorCheckInactivity();
    return false;
  }
  bool r = false;
  // The status thread takes the hang-up ending; a gone caller seen here only
  // wakes it early.
  if (!DoorState.LocalMode && !ComCarrier()) StatusThreadNudge();
  if (!DoorState.LocalMode) r = ComCharReady();
  if (r) {
    DoorState.LastKeyRemote = true;
  } else {
    r = ConKeyPressed();
    DoorState.LastKeyRemote = false;
  }
  if (r) MarkActivity();
  else DoorCheckInactivity();
  return r;
}
}  // namespace

namespace {
[[noreturn]] void InactivityEnding() {
  const Text message = "|16|12No activity in |11" + IntToText(DoorState.InactivityMinutes) + "|12 minutes - quitting!";
  if (!SayEndingOverForm(message)) {
    DoorNewLine();
    DoorPipeWriteLn(message);
  }
  DoorLogEnding(DoorEnding::Inactivity);
  Halt(0);
}
}  // namespace

int32_t ActivityClockNow() { return static_cast<int32_t>(ClockMonotonicMs() / 1000); }

void MarkActivity() { DoorState.LastActivity = ActivityClockNow(); }

int32_t SecondsSinceActivity() { return ActivityClockNow() - DoorState.LastActivity; }

bool PollRemoteKey(uint8_t& key) {
  if (!ComCharReady()) return false;
  key = ComReadChar();
  return true;
}

void DoorCheckInactivity() {
  SyncDoorWarnings();  // every wait passes here: the status thread's copy stays current
  const auto limit = InactivityLimitSeconds();
  if (!limit) return;
  const int32_t idle = SecondsSinceActivity();
  if (idle < *limit) {
    SayDueInactivityWarning(*limit, idle);
    return;
  }
  EndAfterHook(InactivityEnding);
}

void DoorUnreadKey(uint8_t key, bool remote) { g_heldKey = HeldKey{key, remote}; }

void DoorReadKey(uint8_t& key) {
  g_quietWait = false;  // what the last wait found is old news once keys are read
  if (g_heldKey) {
    key = g_heldKey->Key;
    DoorState.LastKeyRemote = g_heldKey->Remote;
    g_heldKey.reset();
  } else {
    switch (KitFlavour) {
      case Flavour::Dos:
        DoorReadKeyDos(key);
        break;
      case Flavour::Os2:
        DoorReadKeyOs2(key);
        break;
    }
  }
  // A warning shown over the bottom row goes before anyone acts on the key.
  TakeAwayWarningOverlay();
}

uint8_t DoorReadKey() {
  uint8_t key = 0;
  DoorReadKey(key);
  return key;
}

bool DoorWaitForKey(uint32_t ms) {
  g_quietWait = false;
  if (g_heldKey) return true;
  const int64_t deadline = ClockMonotonicMs() + ms;
  for (;;) {
    ServeEndingHook();
    int64_t until = deadline;
    if (KitFlavour == Flavour::Dos) {
      if (!DoorState.LocalMode && CarrierCheckDue() && !ComCarrier()) HangUpEndingDos();
      // A long wait keeps the status line and the time limit current
      // (countdown2's status thread does that on its own).
      RefreshStatusWhileWaiting();
      until = std::min(until, g_lastStatusRefreshMs + kStatusRefreshMs);
    }
    const unsigned events = IdleWaitUntil(until);
    if (!DoorState.LocalMode && (events & WaitHangup)) HangUpEnding();
    if (events & WaitLocalKey) return true;
    if (!DoorState.LocalMode && (events & WaitLineInput)) return true;
    DoorCheckInactivity();
    // The caller's screen changed size (a signal woke the wait, or the line
    // brought a telnet window size and no key): the reader that watches it
    // hears of it now, not at the end of its wait.
    if (g_returnOnResize && ScreenResizeWaiting()) return false;
    if (ClockMonotonicMs() >= deadline) {
      g_quietWait = true;
      return false;
    }
  }
}

bool DoorWaitForKeyOrResize(uint32_t ms) {
  g_returnOnResize = true;
  const bool key = DoorWaitForKey(ms);
  g_returnOnResize = false;
  return key;
}

bool DoorKeyPressed() {
  if (g_heldKey) return true;
  switch (KitFlavour) {
    case Flavour::Dos:
      return DoorKeyPressedDos();
    case Flavour::Os2:
      return DoorKeyPressedOs2();
  }
  return false;
}

}  // namespace portico
