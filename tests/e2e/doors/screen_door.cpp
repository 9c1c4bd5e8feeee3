// A tiny door for the full-screen blocks' end-to-end test. It paints a screen,
// then does what the caller's keys ask, one step per key, and says on row 24
// what it did (the region the test compares lies above it):
//   b  save a region and draw a box over it      r  restore the region
//   v  view the file named by SCREEN_DOOR_FILE   w  write the caller's rows
//   x  end
#include <cstdlib>
#include <string>

#include <portico/kit.h>

using namespace portico;

namespace {

void Status(const std::string& text) {
  DoorSetColors(7, 0);
  DoorGotoXY(1, 24);
  DoorClearEol();
  DoorWrite(text);
}

void Paint() {
  DoorClearScreen();
  for (int y = 1; y <= 20; ++y) {
    DoorSetColors(static_cast<uint8_t>(1 + y % 15), static_cast<uint8_t>(y % 8));
    DoorGotoXY(1, static_cast<uint8_t>(y));
    std::string row;
    for (int x = 1; x <= 79; ++x) row += static_cast<char>('a' + (x * 7 + y) % 26);
    DoorWrite(row);
  }
}

const char* ResultName(DoorSendResult result) {
  switch (result) {
    case DoorSendResult::Sent: return "sent";
    case DoorSendResult::Missing: return "missing";
    case DoorSendResult::Unreadable: return "unreadable";
    case DoorSendResult::Stopped: return "stopped";
  }
  return "?";
}

}  // namespace

int main(int argc, char** argv) {
  DoorStart(argc, argv, "Screen test");
  Paint();
  Status("painted");
  ScreenRegion saved;
  for (;;) {
    switch (DoorHotKey("BRVWX")) {
      case 'B':
        saved = DoorSaveRegion(10, 5, 40, 8);
        DoorSetColors(15, 4);
        DoorDrawBox(10, 5, 40, 8, BoxStyle::Double, "Caf\xc3\xa9");  // UTF-8
        DoorWrite("inside the box");
        Status("boxed");
        break;
      case 'R':
        DoorRestoreRegion(saved);
        Status("restored");
        break;
      case 'V': {
        DoorClearScreen();
        const char* file = std::getenv("SCREEN_DOOR_FILE");
        const DoorSendResult result = DoorViewFile(file ? file : "", DoorFileKind::PlainText);
        DoorWriteLn();
        DoorWrite(std::string("viewed ") + ResultName(result));
        break;
      }
      case 'W':
        Status("rows=" + std::to_string(DoorScreenRows()));
        break;
      case 'X':
        return 0;
    }
  }
}
