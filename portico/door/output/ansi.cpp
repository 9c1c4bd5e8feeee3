// The local ANSI emulator: a small ECMA-48 style parser (ESC, "[",
// parameters, a final letter) that carries out on the console the sequences
// the door sends the caller. It keeps its own colours and parser state between
// writes, so a sequence split over two writes still works.
#include <portico/door/output/ansi.h>

#include <algorithm>
#include <string>
#include <utility>

#include <portico/door/output/output.h>
#include <portico/door/output/output_internal.h>
#include <portico/door/output/text.h>
#include <portico/platform/console/console.h>
#include <portico/platform/console/console_internal.h>
#include <portico/platform/serial/serial.h>

namespace portico {

EmulatorStateRecord EmulatorState;

namespace {

constexpr uint8_t kEsc = 27;
constexpr uint8_t kTab = 9;
constexpr uint8_t kFormFeed = 12;
constexpr size_t kTextLimit = 255;
constexpr int kWindowLastRow = 24;  // DoorOpen's text window is rows 1-24
constexpr int kLastColumn = 80;
constexpr int kTabStops[] = {9, 17, 25, 33, 41, 49, 57, 65, 73, 80};

// ANSI colour number 0-7 -> PC colour.
constexpr uint8_t kPcOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// A character that would make a text longer than a text value holds is dropped.
void AppendBounded(Text& text, uint8_t ch) {
  if (text.size() < kTextLimit) text += static_cast<char>(ch);
}

void EndSequence() {
  EmulatorState.EscSeen = false;
  EmulatorState.CsiSeen = false;
  EmulatorState.CharsetSeen = false;
  EmulatorState.ParamText.clear();
}

// A number in the parameter text; unreadable reads as 0. countdown keeps ANSI
// parameters in 16 bits, countdown2 in 32.
int32_t AnsiNumber(std::string_view text) {
  const int32_t value = ReadNumber(text).Value;
  switch (KitFlavour) {
    case Flavour::Dos:
      return static_cast<int16_t>(value);
    case Flavour::Os2:
      return value;
  }
  return value;
}

// Every cursor move of the emulator. countdown leaves a target outside the
// window to the console, which ignores it; countdown2 clamps it into the window.
void AnsiMoveCursor(int64_t x, int64_t y) {
  switch (KitFlavour) {
    case Flavour::Dos:
      break;
    case Flavour::Os2:
      x = std::clamp<int64_t>(x, 1, ConWindowRight() - ConWindowLeft() + 1);
      y = std::clamp<int64_t>(y, 1, ConWindowBottom() - ConWindowTop() + 1);
      break;
  }
  // Out of int range can only mean outside the window: leave the cursor.
  if (x < 1 || y < 1 || x > kScreenColumns || y > kScreenRows) return;
  ConGotoXY(static_cast<int>(x), static_cast<int>(y));
}

// A number below 1 counts as 1 in the relative moves.
int64_t MoveCount(std::string_view p) { return std::max<int64_t>(AnsiNumber(p), 1); }

// Splits P at its first ";". Without one, before is empty and after is P.
void SplitAtSemicolon(std::string_view p, std::string_view& before, std::string_view& after) {
  const size_t semicolon = p.find(';');
  if (semicolon == std::string_view::npos) {
    before = {};
    after = p;
  } else {
    before = p.substr(0, semicolon);
    after = p.substr(semicolon + 1);
  }
}

// CUP/HVP - ECMA-48 8.3.21 / 8.3.63.
void AnsiCursorPosition(std::string_view p) {
  int64_t row, column;
  if (p.find(';') != std::string_view::npos) {
    std::string_view before, after;
    SplitAtSemicolon(p, before, after);
    row = AnsiNumber(before);
    column = AnsiNumber(after);
  } else {
    row = AnsiNumber(p);
    column = 1;
  }
  switch (KitFlavour) {
    case Flavour::Dos:
      row = std::max<int64_t>(row, 1);
      column = std::max<int64_t>(column, 1);
      if (column > kLastColumn || row > kScreenRows) return;
      break;
    case Flavour::Os2:
      if (row == 0) {
        row = 1;
        column = 1;
      } else if (column > kLastColumn || row > kScreenRows) {
        return;
      }
      break;
  }
  AnsiMoveCursor(column, row);
}

// CUB - ECMA-48 8.3.18.
void AnsiCursorLeft(std::string_view p) {
  const int64_t n = MoveCount(p);
  const int64_t x = ConWhereX();
  switch (KitFlavour) {
    case Flavour::Dos:
      if (x - n >= 1) AnsiMoveCursor(x - n, ConWhereY());
      break;
    case Flavour::Os2:
      if (n <= kLastColumn) AnsiMoveCursor(x - n, ConWhereY());
      break;
  }
}

// ED - ECMA-48 8.3.39. Erases 0 and 1 blank whole screen rows: 0 from the
// cursor's row to the bottom of the text (row 24, or 25 where countdown's
// scrolling region has taken it), 1 from row 1 to the cursor's row. They clear
// through a window of their own, then give back the scrolling region and the
// cursor as they were, and leave the console's background black.
void AnsiErase(std::string_view p) {
  const int32_t n = AnsiNumber(p);
  if (n == 2) {
    ConClearScreen();
    return;
  }
  if (n != 0 && n != 1) return;
  EmulatorState.SavedX = static_cast<uint8_t>(ConWhereX());
  EmulatorState.SavedY = static_cast<uint8_t>(ConWhereY());
  const int left = ConWindowLeft(), top = ConWindowTop();
  const int right = ConWindowRight(), bottom = ConWindowBottom();
  // The cursor's row on the screen; ConWhereY counts from the region's top.
  const int row = top + ConWhereY() - 1;
  if (n == 0) ConSetWindow(1, row, kLastColumn, std::max(bottom, kWindowLastRow));
  else ConSetWindow(1, 1, kLastColumn, row);
  ConSetBackground(0);
  switch (KitFlavour) {
    case Flavour::Dos:
      break;
    case Flavour::Os2:
      if (n == 0) ConSetForeground(7);
      break;
  }
  ConClearScreen();
  ConSetWindow(left, top, right, bottom);
  ConGotoXY(EmulatorState.SavedX, EmulatorState.SavedY);
}

// DECSTBM: the scrolling region becomes the console window.
void AnsiScrollRegion(std::string_view p) {
  std::string_view before, after;
  SplitAtSemicolon(p, before, after);
  const int32_t top = AnsiNumber(before);
  int32_t bottom = AnsiNumber(after);
  switch (KitFlavour) {
    case Flavour::Dos:
      break;
    case Flavour::Os2:
      if (top <= 0 || bottom <= 0) return;
      if (bottom >= kScreenRows) bottom = kWindowLastRow;
      break;
  }
  // The console ignores an impossible rectangle.
  if (top < 1 || bottom < 1 || top > kScreenRows || bottom > kScreenRows) return;
  ConSetWindow(1, top, kLastColumn, bottom);
}

// One value of an SGR sequence.
void AnsiColourValue(int32_t value) {
  EmulatorStateRecord& e = EmulatorState;
  if (value == 0) {
    e.Bold = false;
    e.Background = 0;
    e.Foreground = 7;
  } else if (value == 1) {
    e.Bold = true;
  } else if (value == 2) {
    e.Bold = false;
  } else if (value == 4) {
    e.Foreground = 1;  // underline shows as blue, as on a PC colour screen
    e.Bold = false;
  } else if (value == 7) {
    e.Background = 7;
    if (e.Foreground == 7) e.Foreground = 0;
  } else if (value >= 30 && value <= 37) {
    e.Foreground = kPcOfAnsi[value - 30];
  } else if (value >= 40 && value <= 47) {
    e.Background = kPcOfAnsi[value - 40];
  }
  // Bold brightens; turning it off leaves a bright colour bright.
  if (e.Bold) e.Foreground |= 8;
}

// The console (and countdown2's stored colours) take the emulator's colours
// after each value; only the last of those settings can be seen, so they are
// made once, after the sequence's last value.
void AnsiShowColours() {
  const EmulatorStateRecord& e = EmulatorState;
  ConSetForeground(e.Foreground);
  ConSetBackground(e.Background);
  switch (KitFlavour) {
    case Flavour::Dos:
      break;
    case Flavour::Os2:
      DoorState.CurrentForeground = e.Foreground;
      DoorState.CurrentBackground = e.Background;
      break;
  }
}

// SGR - ECMA-48 8.3.117. Params holds the first four numbers; a fifth and later
// ones are applied in their turn all the same but not stored, so they touch
// nothing beyond the colours.
void AnsiColours(std::string_view p) {
  EmulatorStateRecord& e = EmulatorState;
  std::fill(std::begin(e.Params), std::end(e.Params), int16_t{0});
  int32_t count = 0;
  for (size_t from = 0;; ++count) {
    const size_t semicolon = p.find(';', from);
    const int16_t value = static_cast<int16_t>(AnsiNumber(p.substr(from, semicolon - from)));
    if (count < 4) e.Params[count] = value;
    AnsiColourValue(value);
    if (semicolon == std::string_view::npos) break;
    from = semicolon + 1;
  }
  e.ParamCount = count + 1;
  AnsiShowColours();
}

// DSR - ECMA-48 8.3.35, whatever P asks.
void AnsiStatusRequest() {
  switch (KitFlavour) {
    case Flavour::Dos:
      // The position report names the row first.
      if (!DoorState.LocalMode)
        ComWrite("\x1b[" + IntToText(ConWhereY()) + ";" + IntToText(ConWhereX()) + "R");
      break;
    case Flavour::Os2:
      if (DoorState.DeviceStatusHook) DoorState.DeviceStatusHook();
      break;
  }
}

void AnsiSaveCursor() {
  EmulatorState.SavedX = static_cast<uint8_t>(ConWhereX());
  EmulatorState.SavedY = static_cast<uint8_t>(ConWhereY());
}

// A finished control sequence; P is the parameter text without the final.
void AnsiSequence(uint8_t final, std::string_view p) {
  switch (final) {
    case 'A': AnsiMoveCursor(ConWhereX(), ConWhereY() - MoveCount(p)); break;
    case 'B': AnsiMoveCursor(ConWhereX(), ConWhereY() + MoveCount(p)); break;
    case 'C': AnsiMoveCursor(ConWhereX() + MoveCount(p), ConWhereY()); break;
    case 'D': AnsiCursorLeft(p); break;
    case 'H':
    case 'f': AnsiCursorPosition(p); break;
    case 'J': AnsiErase(p); break;
    case 'K': ConClearEol(); break;
    case 'm': AnsiColours(p); break;
    case 'n': AnsiStatusRequest(); break;
    case 'r': AnsiScrollRegion(p); break;
    case 's': AnsiSaveCursor(); break;
    case 'u': AnsiMoveCursor(EmulatorState.SavedX, EmulatorState.SavedY); break;
    default: break;  // countdown2's P, c, g and l: nothing
  }
}

// ESC "7" / ESC "8": position and attribute.
void AnsiSaveCursorAndAttr() {
  AnsiSaveCursor();
  EmulatorState.SavedAttr = ConTextAttr();
}

void AnsiRestoreCursorAndAttr() {
  AnsiMoveCursor(EmulatorState.SavedX, EmulatorState.SavedY);
  ConSetTextAttr(EmulatorState.SavedAttr);
}

// A set of characters as a 256-entry table, for the parser's per-byte tests.
struct CharSet {
  bool In[256] = {};
  constexpr explicit CharSet(std::string_view chars) {
    for (char c : chars) In[static_cast<uint8_t>(c)] = true;
  }
  constexpr bool operator()(uint8_t ch) const { return In[ch]; }
  constexpr CharSet operator|(const CharSet& other) const {
    CharSet both = *this;
    for (int i = 0; i < 256; ++i) both.In[i] = In[i] || other.In[i];
    return both;
  }
};

// The final letters each flavour carries out.
constexpr CharSet IsFinalDos("ABCDHJKfmnrsu");
constexpr CharSet IsFinalOs2("ABCDHJKPcfglmnrsu");
// countdown2: characters that drop a control sequence unseen.
constexpr CharSet DropsSequenceOs2(std::string_view(" \n\r<=h!LM"));
// countdown2: the designations that end a character-set sequence.
constexpr CharSet EndsCharsetOs2("012ABU");
// countdown2: characters that end or act on a control sequence.
constexpr CharSet EndsParamsOs2 = IsFinalOs2 | DropsSequenceOs2 | CharSet("\x1b");
// Characters the emulator acts on outside a sequence; everything else is
// plain text, written in runs.
constexpr CharSet ControlDos(std::string_view("\x1b\t\f"));
constexpr CharSet ControlOs2(std::string_view("\x1b\t\f\0\a\x0f", 6));

// countdown: the character after ESC.
void AnsiEscapeCharDos(uint8_t ch) {
  if (ch == '[') {
    EmulatorState.CsiSeen = true;
    return;
  }
  switch (ch) {
    case 'A': AnsiMoveCursor(ConWhereX(), ConWhereY() - 1); break;
    case 'B': AnsiMoveCursor(ConWhereX(), ConWhereY() + 1); break;
    case 'C': AnsiMoveCursor(ConWhereX() + 1, ConWhereY()); break;
    case 'H': ConGotoXY(1, 1); break;
    case 'K': ConClearEol(); break;
    case '7': AnsiSaveCursorAndAttr(); break;
    case '8': AnsiRestoreCursorAndAttr(); break;
    default: break;  // not shown
  }
  EndSequence();
}

void LocalAnsiCharDos(uint8_t ch) {
  EmulatorStateRecord& e = EmulatorState;
  if (!e.EscSeen) {
    if (ch == kEsc) {
      e.EscSeen = true;
    } else if (ch == kTab) {
      // To the next multiple of 8 (8, 16, ... 80), at least one blank.
      do ConWrite(" ");
      while (ConWhereX() % 8 != 0);
    } else if (ch == kFormFeed) {
      ConClearScreen();
    } else {
      const char c = static_cast<char>(ch);
      ConWrite(std::string_view(&c, 1));
    }
    return;
  }
  if (!e.CsiSeen) {
    AnsiEscapeCharDos(ch);
    return;
  }
  // Everything but a final letter stays collected, unknown letters included.
  if (IsFinalDos(ch)) {
    const Text p = std::move(e.ParamText);
    EndSequence();
    AnsiSequence(ch, p);
    return;
  }
  AppendBounded(e.ParamText, ch);
}

void WritePendingText() {
  if (EmulatorState.PendingText.empty()) return;
  ConWrite(EmulatorState.PendingText);
  EmulatorState.PendingText.clear();
}

// countdown2: the tab stops are fixed; from column 80 the cursor stays.
void AnsiTabOs2() {
  int c = std::min(ConWhereX() + 1, kLastColumn);
  while (c < kLastColumn && !EmulatorState.TabStops[c]) ++c;
  AnsiMoveCursor(c, ConWhereY());
}

// countdown2: the character after ESC.
void AnsiEscapeCharOs2(uint8_t ch) {
  if (ch == '[') {
    EmulatorState.CsiSeen = true;
    return;
  }
  if (ch == '(' || ch == ')') {
    EmulatorState.CharsetSeen = true;
    return;
  }
  switch (ch) {
    case 'A': AnsiMoveCursor(ConWhereX(), ConWhereY() - 1); break;
    case 'B': AnsiMoveCursor(ConWhereX(), ConWhereY() + 1); break;
    case 'C': AnsiMoveCursor(ConWhereX() + 1, ConWhereY()); break;
    case 'D': ConScrollWindowUp(); break;  // IND: the cursor stays
    case 'M':                              // RI, as this emulator has it
      ConScrollWindowDown();
      ConGotoXY(1, 1);
      break;
    case 'K': ConClearEol(); break;
    case '7': AnsiSaveCursorAndAttr(); break;
    case '8': AnsiRestoreCursorAndAttr(); break;
    default: break;  // "H" and the rest: nothing
  }
  EndSequence();
}

void LocalAnsiCharOs2(uint8_t ch) {
  EmulatorStateRecord& e = EmulatorState;
  if (!e.EscSeen) {
    switch (ch) {
      case kEsc:
        e.EscSeen = true;
        break;
      case kTab:
        WritePendingText();
        AnsiTabOs2();
        break;
      case kFormFeed:
        WritePendingText();
        ConClearScreen();
        break;
      case 0:
      case 7:
      case 15:
        break;  // NUL, BEL and SI show nothing
      default:
        if (e.PendingText.size() >= kTextLimit) WritePendingText();
        e.PendingText += static_cast<char>(ch);
        break;
    }
    return;
  }
  WritePendingText();
  if (e.CharsetSeen) {
    AppendBounded(e.ParamText, ch);
    // SCS: the designation ends the sequence; nothing changes on a PC screen.
    if (EndsCharsetOs2(ch)) EndSequence();
    return;
  }
  if (!e.CsiSeen) {
    AnsiEscapeCharOs2(ch);
    return;
  }
  if (ch == kEsc) {
    EndSequence();
    e.EscSeen = true;
    return;
  }
  if (DropsSequenceOs2(ch)) {
    EndSequence();
    return;
  }
  if (IsFinalOs2(ch)) {
    const Text p = std::move(e.ParamText);
    EndSequence();
    AnsiSequence(ch, p);
    return;
  }
  AppendBounded(e.ParamText, ch);
}

// Inside a control sequence: the characters before the next one that ends it
// (or acts on it) join the parameter text at once, as they would one by one;
// those beyond a text value's length are dropped. Returns how many were used.
size_t CollectParams(std::string_view text, const CharSet& ends) {
  size_t n = 0;
  while (n < text.size() && !ends(static_cast<uint8_t>(text[n]))) ++n;
  Text& params = EmulatorState.ParamText;
  params.append(text.substr(0, std::min(n, kTextLimit - std::min(kTextLimit, params.size()))));
  return n;
}

// The length of the run of plain text at the start of text.
size_t PlainRun(std::string_view text, const CharSet& control) {
  size_t n = 0;
  while (n < text.size() && !control(static_cast<uint8_t>(text[n]))) ++n;
  return n;
}

// countdown: each character as LocalAnsiCharDos has it; a run of plain
// characters outside a sequence goes to the console in one ConWrite, which
// shows it exactly as one ConWrite per character would.
void LocalAnsiWriteDos(std::string_view text) {
  EmulatorStateRecord& e = EmulatorState;
  size_t p = 0;
  while (p < text.size()) {
    if (!e.EscSeen) {
      const size_t run = PlainRun(text.substr(p), ControlDos);
      if (run > 0) {
        ConWrite(text.substr(p, run));
        p += run;
        continue;
      }
    } else if (e.CsiSeen) {
      p += CollectParams(text.substr(p), IsFinalDos);
      if (p >= text.size()) break;
    }
    LocalAnsiCharDos(static_cast<uint8_t>(text[p++]));
  }
}

// countdown2: only while LocalScreenOn; plain characters are collected (in
// runs of at most 255) and the pending text is written at the end.
void LocalAnsiWriteOs2(std::string_view text) {
  if (!DoorState.LocalScreenOn) return;
  EmulatorStateRecord& e = EmulatorState;
  size_t p = 0;
  while (p < text.size()) {
    if (!e.EscSeen) {
      size_t run = PlainRun(text.substr(p), ControlOs2);
      while (run > 0) {
        if (e.PendingText.size() >= kTextLimit) WritePendingText();
        const size_t take = std::min(run, kTextLimit - e.PendingText.size());
        e.PendingText.append(text.substr(p, take));
        p += take;
        run -= take;
      }
      if (p >= text.size()) break;
    } else if (e.CsiSeen && e.PendingText.empty()) {
      p += CollectParams(text.substr(p), EndsParamsOs2);
      if (p >= text.size()) break;
    }
    LocalAnsiCharOs2(static_cast<uint8_t>(text[p++]));
  }
  WritePendingText();
}

}  // namespace

void LocalAnsiReset() {
  OutputLockGuard guard;
  EmulatorState = EmulatorStateRecord{};
  // Only countdown2 reads the tab stops; setting them for both is harmless.
  for (int column : kTabStops) EmulatorState.TabStops[column] = true;
  ConSetForeground(EmulatorState.Foreground);
  ConSetBackground(EmulatorState.Background);
}

void LocalAnsiWrite(std::string_view text) {
  OutputLockGuard guard;
  switch (KitFlavour) {
    case Flavour::Dos:
      LocalAnsiWriteDos(text);
      break;
    case Flavour::Os2:
      LocalAnsiWriteOs2(text);
      break;
  }
}

void LocalAnsiChar(uint8_t ch) {
  OutputLockGuard guard;
  switch (KitFlavour) {
    case Flavour::Dos:
      LocalAnsiCharDos(ch);
      break;
    case Flavour::Os2:
      LocalAnsiCharOs2(ch);
      break;
  }
}

}  // namespace portico
