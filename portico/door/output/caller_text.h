// Text a caller wrote (a DoorPrint() argument, a title from a file, what the
// editors draw and echo, a typed answer) on its way back to a caller. Code
// page 437 puts letters at 0x80-0x9F (Ç ü é ... ¢ £ ¥ ₧ ƒ), where a terminal
// that honours 8-bit controls (the Linux console outside UTF-8, xterm with
// them turned on) finds C1 controls: 0x9B is CSI, so a stored "¢[2J" would
// clear the screen of whoever reads it. The door's own texts and art are
// never touched: they are what the door's author sent to such terminals all
// along.
#pragma once

#include <string>
#include <string_view>

namespace portico {

// The caller's terminal is known to be a PC's, showing code page 437 whole.
// The kit learns it only from the drop file today: a RIP caller (DOOR.SYS
// "RIP", DORINFO graphics 2, DOOR32.SYS emulation 3, BBSDEV.DRP line 9) runs a
// PC terminal (RIPterm, SyncTERM); a BBSDEV.DRP names the caller's CTerm
// version (SyncTERM's) or says the terminal's data is IBM437. The one place
// that decides it: a probe of the terminal, when there is one, answers here.
bool CallerTerminalIsPc();

// Caller's text, in code page 437, made safe to send in place: unless the
// caller's terminal is known to be a PC's, each byte 0x80-0x9F becomes the
// ASCII letter it looks like ("¢" is "c", "é" is "e", "£" is "L"), one
// character for one so widths stay. A UTF-8 line sends those characters as
// two bytes that are no control, and a door without a caller writes only to
// the sysop's screen: both get the text as it is.
void MakeCallerTextSafe(std::string& cp437);
std::string CallerTextSafe(std::string_view cp437);

// The look-alike of code page 437 byte c (0x80-0x9F); any other byte as it is.
char CallerSafeCharacter(unsigned char c);

}  // namespace portico
