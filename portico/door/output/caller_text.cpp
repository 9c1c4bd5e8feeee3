#include <portico/door/output/caller_text.h>

#include <portico/door/setup/state.h>
#include <portico/platform/serial/serial.h>

namespace portico {

namespace {

// DoorState.DropFileKind of a BBSDEV.DRP.
constexpr uint8_t kBbsDevDrp = 5;

constexpr uint8_t kGraphicsRip = 5;  // GraphicsMode for a RIP caller, from any drop file

// Code page 437 0x80-0x9F and the ASCII letter each looks like.
constexpr char kLookAlike[32] = {
    'C', 'u', 'e', 'a', 'a', 'a', 'a', 'c',  // 80 Ç ü é â ä à å ç
    'e', 'e', 'e', 'i', 'i', 'i', 'A', 'A',  // 88 ê ë è ï î ì Ä Å
    'E', 'a', 'A', 'o', 'o', 'o', 'u', 'u',  // 90 É æ Æ ô ö ò û ù
    'y', 'O', 'U', 'c', 'L', 'Y', 'P', 'f',  // 98 ÿ Ö Ü ¢ £ ¥ ₧ ƒ
};

// The caller's line may take 0x80-0x9F as controls: a code page 437 line
// (not UTF-8) to a terminal not known to be a PC's.
bool LineMayTakeC1() {
  if (DoorState.LocalMode) return false;
  if (CallerTerminalIsPc()) return false;
  return !ComLineKind().Utf8;
}

}  // namespace

bool CallerTerminalIsPc() {
  if (DoorState.GraphicsMode == kGraphicsRip) return true;
  if (DoorState.DropFileKind != kBbsDevDrp) return false;
  return !DoorState.CtermVersion.empty() || DoorState.Charset == "IBM437";
}

char CallerSafeCharacter(unsigned char c) {
  return (c >= 0x80 && c <= 0x9F) ? kLookAlike[c - 0x80] : static_cast<char>(c);
}

void MakeCallerTextSafe(std::string& cp437) {
  bool any = false;
  for (const char c : cp437) any = any || (static_cast<unsigned char>(c) >= 0x80 && static_cast<unsigned char>(c) <= 0x9F);
  if (!any || !LineMayTakeC1()) return;
  for (char& c : cp437) c = CallerSafeCharacter(static_cast<unsigned char>(c));
}

std::string CallerTextSafe(std::string_view cp437) {
  std::string out(cp437);
  MakeCallerTextSafe(out);
  return out;
}

}  // namespace portico
