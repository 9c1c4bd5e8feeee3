// Reading the sysop's keyboard: key checks, key reads, line input, delays. The
// waits block in the one wait of the kit, which keeps the line moving and the
// sysop's terminal up to date meanwhile.

#include <cstdint>

#include <portico/platform/clock/clock.h>
#include <portico/platform/console/console_internal.h>
#include <portico/platform/exit/exit.h>
#include <portico/platform/exit/exit_internal.h>
#include <portico/platform/wait/wait.h>

namespace portico {

namespace {

// countdown takes Ctrl-C at the local keyboard as Ctrl-Break and ends the
// program (unless it is ending already); countdown2 keeps its keyboard in
// binary mode, where Ctrl-C is an ordinary key, code 3.
void CheckCtrlBreak() {
  switch (KitFlavour) {
    case Flavour::Dos:
      if (ConKeyQueued(3) && !HaltInProgress()) {
        ConClearKeys();
        ConWriteLn("^C");
        Halt(255);
      }
      break;
    case Flavour::Os2:
      break;
  }
}

// Whatever the terminal holds goes into the queue; then a break is acted on.
void TakeTypedKeys() {
  ConPumpKeyboard();
  CheckCtrlBreak();
}

// Blocks until the terminal has something for us (or another thread wakes the
// wait). The wait also reports news from the line, which only the line's
// reader clears: then pause briefly instead of asking again at once.
void WaitForTerminal() {
  const unsigned events = PlatformWait(-1);
  if (events & (WaitLocalKey | WaitWakeup | WaitTimeout)) return;
  PlatformSleepUntil(ClockMonotonicMs() + 50);
}

ConKey WaitForKey() {
  for (;;) {
    TakeTypedKeys();
    ConKey key;
    if (ConTakeKey(key)) return key;
    WaitForTerminal();
  }
}

void EraseLastTyped(std::string& line) {
  line.pop_back();
  ConWrite("\b \b");
}

}  // namespace

bool ConKeyPressed() {
  ConStartTerminal();
  TakeTypedKeys();
  return ConKeyCodeWaiting();
}

uint8_t ConReadKey() {
  ConStartTerminal();
  for (;;) {
    TakeTypedKeys();
    uint8_t code;
    if (ConTakeKeyCode(code)) return code;
    WaitForTerminal();
  }
}

std::string ConReadLine() {
  size_t limit = 255;
  switch (KitFlavour) {
    case Flavour::Dos:
      limit = 126;  // the DOS line editor takes no more
      break;
    case Flavour::Os2:
      limit = 255;
      break;
  }
  const bool keyboard = ConStartTerminal();
  std::string line;
  for (;;) {
    // Without a keyboard the input ends at once, as at the end of a file.
    if (!keyboard && !ConKeyCodeWaiting()) {
      ConWriteLn();
      return line;
    }
    const ConKey key = WaitForKey();
    if (key.Extended) continue;
    switch (key.Code) {
      case 13:
        ConWriteLn();
        return line;
      case 8:
        if (!line.empty()) EraseLastTyped(line);
        break;
      case 27:
        while (!line.empty()) EraseLastTyped(line);
        break;
      default:
        if (key.Code >= 32 && line.size() < limit) {
          line += static_cast<char>(key.Code);
          ConWrite(line.substr(line.size() - 1));
        }
        break;
    }
  }
}

void ConDelay(unsigned ms) {
  ConStartTerminal();
  PlatformSleepUntil(ClockMonotonicMs() + ms);
}

}  // namespace portico
