#include "support/screen_dump.h"

#include <cstdio>

#include <portico/platform/clock/clock.h>
#include "support/kit_fixture.h"

using namespace portico;

namespace {
Routine g_before = nullptr;
int64_t g_startMs = 0;

void DumpScreen() {
  for (int y = 1; y <= kScreenRows; ++y) {
    const std::string row = KitTest::ScreenRow(y);
    if (row.empty()) continue;
    int x = 1;
    while (ConCellAt(x, y).Ch == ' ' || ConCellAt(x, y).Ch == 0) ++x;
    fprintf(stderr, "%02X|%s\n", ConCellAt(x, y).Attr, row.c_str());
  }
  if (ClockIsFake()) fprintf(stderr, "waited %lld ms\n", static_cast<long long>(ClockMonotonicMs() - g_startMs));
  fflush(stderr);
  SetExitHandler(g_before);
}
}  // namespace

void DumpScreenAtExit() {
  g_before = CurrentExitHandler();
  g_startMs = ClockMonotonicMs();
  SetExitHandler(DumpScreen);
}

std::string Starting(std::string_view text) {
  std::string out = "^";
  for (char c : text) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

std::string Exactly(std::string_view text) { return Starting(text) + "$"; }
