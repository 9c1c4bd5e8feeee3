// Helpers for tests of the output path and the local ANSI emulator: a door as
// DoorOpen leaves it for output (window rows 1-24, ANSI on, 7 on 0 on both
// sides), and the local screen's cells read back as text and attributes.
#pragma once

#include <cstdio>
#include <ostream>
#include <string>

#include <portico/door/output/ansi.h>
#include <portico/door/output/output.h>
#include <portico/door/output/output_internal.h>
#include <portico/platform/console/console.h>
#include <portico/platform/console/console_internal.h>
#include "support/kit_fixture.h"
#include "support/output_session.h"

using namespace portico;

// A fresh session of the flavour, ready for output; with a caller on a socket
// pair unless localMode.
inline void OpenForOutput(Flavour flavour, bool localMode = false) {
  KitTest::Fresh(flavour);
  OpenOutputSession(flavour);
  ConSetForeground(7);
  ConSetBackground(0);
  DoorState.CurrentForeground = 7;
  DoorState.CurrentBackground = 0;
  if (localMode) DoorState.LocalMode = true;
  else KitTest::ConnectCaller();
}

// Attributes of screen row y, columns from-to, as two hex digits each
// (background then foreground): "0C" is light red on black.
inline std::string RowAttrs(int y, int from, int to) {
  std::string out;
  char hex[3];
  for (int x = from; x <= to; ++x) {
    std::snprintf(hex, sizeof hex, "%02X", ConCellAt(x, y).Attr);
    out += hex;
  }
  return out;
}

// The same attribute n times, for expectations.
inline std::string SameAttr(const char* attr, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += attr;
  return out;
}

// Characters of screen row y, columns from-to, exactly as the cells hold them.
inline std::string RowCells(int y, int from, int to) {
  std::string out;
  for (int x = from; x <= to; ++x) out += static_cast<char>(ConCellAt(x, y).Ch);
  return out;
}

struct CursorPos {
  int X, Y;
  bool operator==(const CursorPos&) const = default;
};
inline CursorPos Cursor() { return {ConWhereX(), ConWhereY()}; }
inline void PrintTo(const CursorPos& p, std::ostream* os) { *os << "(" << p.X << "," << p.Y << ")"; }
