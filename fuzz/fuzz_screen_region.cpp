// A saved region put back over whatever a box and text did to the screen,
// both flavours: the region's cells come back as they were saved (control
// characters as blanks, which is how they go out), the cursor and the colour
// are where the door had them, and a box of any size and title never
// crashes, writes off the screen or touches the screen's last cell. The input:
// a flavour byte, the region's and the box's corner and size, the box's style,
// a title length, then the title (any bytes, as UTF-8 or not) and the cells
// painted before the save (character and attribute pairs).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <portico/door/output/output.h>
#include <portico/door/output/screen.h>
#include <portico/platform/console/console.h>
#include <portico/platform/console/console_internal.h>
#include "tests/support/output_session.h"

using namespace portico;

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_screen_region: %s\n", what);
  std::abort();
}

uint8_t Shown(uint8_t ch) { return ch < 32 || ch == 127 ? ' ' : ch; }

constexpr size_t kHeader = 11;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeader) return 0;
  OpenOutputSession(data[0] & 1 ? Flavour::Os2 : Flavour::Dos);
  DoorState.LocalMode = true;
  const uint8_t rx = data[1] % 90, ry = data[2] % 30, rw = data[3] % 90, rh = data[4] % 30;
  const uint8_t bx = data[5] % 90, by = data[6] % 30, bw = data[7], bh = data[8];
  const BoxStyle style = data[9] & 1 ? BoxStyle::Double : BoxStyle::Single;
  const size_t titleLength = std::min<size_t>(data[10], size - kHeader);
  const std::string_view title(reinterpret_cast<const char*>(data + kHeader), titleLength);
  const uint8_t* cells = data + kHeader + titleLength;
  const size_t cellBytes = size - kHeader - titleLength;

  // The screen before: cells as the input gives them, row by row from the top.
  for (size_t i = 0; i + 1 < cellBytes && i / 2 < 80 * 24; i += 2) {
    const int cell = static_cast<int>(i / 2);
    const char ch = static_cast<char>(cells[i]);
    WriteAt(cell % 80 + 1, cell / 80 + 1, std::string_view(&ch, 1), cells[i + 1] & 0x0F, (cells[i + 1] >> 4) & 7);
  }
  DoorSetColors(static_cast<uint8_t>(data[1] & 0x0F), static_cast<uint8_t>(data[2] & 7));
  DoorGotoXY(static_cast<uint8_t>(1 + data[3] % 80), static_cast<uint8_t>(1 + data[4] % 24));

  const ScreenRegion saved = DoorSaveRegion(rx, ry, rw, rh);
  ConCell before[24][80];
  for (int y = 1; y <= 24; ++y)
    for (int x = 1; x <= 80; ++x) before[y - 1][x - 1] = ConCellAt(x, y);
  const ConCell lastCell = ConCellAt(80, 24);

  DoorDrawBox(bx, by, bw, bh, style, title);
  if (!(ConCellAt(80, 24).Ch == lastCell.Ch && ConCellAt(80, 24).Attr == lastCell.Attr))
    Fail("the box wrote the screen's last cell");
  DoorWrite("over it");
  const int x = ConWhereX(), y = ConWhereY();
  const uint8_t attr = ConTextAttr();
  DoorRestoreRegion(saved);
  if (ConWhereX() != x || ConWhereY() != y) Fail("the cursor moved");
  if (ConTextAttr() != attr) Fail("the colour changed");
  if (saved.Empty()) return 0;
  for (int row = saved.Y(); row < saved.Y() + saved.Height(); ++row) {
    for (int column = saved.X(); column < saved.X() + saved.Width(); ++column) {
      if (column == 80 && row == 24) continue;
      const ConCell want = before[row - 1][column - 1];
      const ConCell got = ConCellAt(column, row);
      if (Shown(got.Ch) != Shown(want.Ch) || got.Attr != want.Attr) Fail("a cell of the region did not come back");
    }
  }
  return 0;
}
