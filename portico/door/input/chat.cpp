// The sysop chat: whatever either side types is echoed to both screens, the
// sysop in light blue, the caller in light red, with a simple word wrap.
#include <portico/door/input/input.h>
#include <portico/door/input/input_internal.h>
#include <portico/door/output/output.h>
#include <portico/door/output/output_internal.h>
#include <portico/platform/console/console.h>
#include <portico/platform/console/console_internal.h>

namespace portico {

namespace {
constexpr uint8_t kEsc = 27, kBackspace = 8, kReturn = 13, kBlank = 32;
constexpr uint8_t kSysopColour = 9, kCallerColour = 12;
constexpr char kBanner[] = "|01[|09You are now in CHAT, ALT-C quits|01]";
constexpr size_t kLongestMovedWord = 20;

void Echo(uint8_t ch) { DoorWrite(std::string_view(reinterpret_cast<const char*>(&ch), 1)); }

// Moves the word being typed to the next line once the cursor passes column
// 78; a word of more than 20 characters stays where the screens wrap it.
void WrapWord(Text& word, int16_t wrapColumn) {
  if (ConWhereX() <= 78 || word.empty() || word.size() > kLongestMovedWord) return;
  if (wrapColumn == 0) {
    DoorNewLine();
    word.clear();
    return;
  }
  // Bounded by the width of a line, whatever the screen does with a backspace.
  for (int guard = 0; ConWhereX() > wrapColumn && guard < kScreenColumns; ++guard) DoorWrite("\b \b");
  DoorNewLine();
  DoorWrite(word);
}

void DoorChatDos() {
  const uint8_t savedForeground = DoorState.CurrentForeground;
  DoorSetBackground(0);
  DoorNewLine();
  DoorPipeWriteLn(kBanner);
  DoorSetForeground(kSysopColour);
  bool previousRemote = false;
  int16_t wrapColumn = 0;
  Text word;
  do {
    uint8_t ch = 0;
    DoorReadKey(ch);
    if (ch == kEsc || DoorState.ChatExitRequested) break;
    if (DoorState.LastKeyRemote != previousRemote) {
      DoorSetForeground(DoorState.LastKeyRemote ? kCallerColour : kSysopColour);
      previousRemote = DoorState.LastKeyRemote;
    }
    Echo(ch);
    if (ch == kBackspace) {
      DoorWrite(" \b");
      if (!word.empty()) word.pop_back();
    }
    if (ch == kReturn) {
      DoorWrite("\n");
      wrapColumn = 0;
      word.clear();
    }
    if (ch != kBlank && ch != kBackspace && ch != kReturn && word.size() < 255) word += static_cast<char>(ch);
    if (ch == kBlank) {
      wrapColumn = static_cast<int16_t>(ConWhereX());
      word.clear();
    }
    WrapWord(word, wrapColumn);
  } while (!DoorState.ChatExitRequested);
  DoorState.ChatExitRequested = false;
  if (!word.empty()) DoorNewLine();
  DoorPipeWriteLn("|13Chat with ya later..");
  DoorSetForeground(savedForeground);
}

void DoorChatOs2() {
  SaveScreenLine();
  const uint8_t savedForeground = DoorState.CurrentForeground;
  const uint8_t savedBackground = DoorState.CurrentBackground;
  DoorSetBackground(0);
  DoorNewLine();
  DoorPipeWriteLn(kBanner);
  DoorSetForeground(kSysopColour);
  int16_t wrapColumn = 0;
  Text word;
  do {
    uint8_t ch = 0;
    DoorReadKey(ch);
    if (DoorState.ChatExitRequested) break;
    DoorSetForeground(DoorState.LastKeyRemote ? kCallerColour : kSysopColour);
    if (ch == kEsc) break;
    switch (ch) {
      case kBackspace:
        DoorWrite("\b \b");
        if (!word.empty()) word.pop_back();
        break;
      case kReturn:
        DoorWrite("\r\n");
        wrapColumn = 0;
        word.clear();
        break;
      case kBlank:
        wrapColumn = static_cast<int16_t>(ConWhereX());
        word.clear();
        DoorWrite(" ");
        break;
      default:
        if (word.size() >= 250) {
          word.clear();
          wrapColumn = static_cast<int16_t>(ConWhereX());
        }
        word += static_cast<char>(ch);
        Echo(ch);
        WrapWord(word, wrapColumn);
        break;
    }
  } while (!DoorState.ChatExitRequested);
  DoorState.ChatExitRequested = false;
  if (!word.empty()) DoorNewLine();
  DoorPipeWriteLn("|13Chat with you later!");
  DoorSetColors(savedForeground, savedBackground);
  RestoreScreenLine();
}
}  // namespace

void DoorChat() {
  switch (KitFlavour) {
    case Flavour::Dos:
      DoorChatDos();
      return;
    case Flavour::Os2:
      DoorChatOs2();
      return;
  }
}

void SaveScreenLine() {
  ConCell row[kScreenColumns];
  ConReadRow(ConWindowTop() + ConWhereY() - 1, row);
  for (int i = 0; i < kScreenColumns; ++i) DoorState.ChatSavedLine[i] = row[i];
  DoorState.ChatSavedForeground = DoorState.CurrentForeground;
  DoorState.ChatSavedBackground = DoorState.CurrentBackground;
  DoorState.ChatSavedColumn = static_cast<uint8_t>(ConWhereX());
}

void RestoreScreenLine() {
  // The 80th cell is not sent: writing it would wrap the cursor to a new line.
  for (int i = 0; i < kScreenColumns - 1; ++i) {
    const ConCell cell = DoorState.ChatSavedLine[i];
    const uint8_t fg = cell.Attr & 0x0F;
    const uint8_t bg = cell.Attr >> 4;
    if (fg != DoorState.CurrentForeground) DoorSetForeground(fg);
    if (bg != DoorState.CurrentBackground) DoorSetBackground(bg);
    Echo(cell.Ch);
  }
  for (int guard = 0; ConWhereX() > DoorState.ChatSavedColumn && guard < kScreenColumns; ++guard) DoorWrite("\b");
  DoorSetColors(DoorState.ChatSavedForeground, DoorState.ChatSavedBackground);
}

}  // namespace portico
