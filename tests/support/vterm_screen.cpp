#include "support/vterm_screen.h"

#include <vterm.h>

#include <portico/platform/console/console.h>
#include <portico/platform/console/console_internal.h>

using namespace portico;

struct VTermScreenReader::Impl {
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  int rows = 25, cols = 80;
  std::string replies;
};

namespace {
void OnOutput(const char* s, size_t len, void* user) {
  static_cast<std::string*>(user)->append(s, len);
}

// ANSI colour index to PC colour.
int PcOfAnsi(int ansi) {
  static const int map[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return map[ansi & 7];
}
}  // namespace

std::string Utf8Of(char32_t u) {
  std::string out;
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (u >> 18));
    out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
  return out;
}

VTermScreenReader::VTermScreenReader(int rows, int cols) : impl_(new Impl) {
  impl_->rows = rows;
  impl_->cols = cols;
  impl_->vt = vterm_new(rows, cols);
  vterm_set_utf8(impl_->vt, 1);
  vterm_output_set_callback(impl_->vt, OnOutput, &impl_->replies);
  impl_->screen = vterm_obtain_screen(impl_->vt);
  vterm_screen_enable_altscreen(impl_->screen, 1);
  vterm_screen_reset(impl_->screen, 1);
}

VTermScreenReader::~VTermScreenReader() {
  vterm_free(impl_->vt);
  delete impl_;
}

void VTermScreenReader::Feed(std::string_view bytes) {
  if (!bytes.empty()) vterm_input_write(impl_->vt, bytes.data(), bytes.size());
}

void VTermScreenReader::FeedCp437(std::string_view bytes) {
  Feed(Cp437ToUtf8(bytes, /*controlsAsGlyphs=*/false));
}

VTermCellView VTermScreenReader::At(int x, int y) const {
  VTermPos pos{y - 1, x - 1};
  VTermScreenCell cell{};
  vterm_screen_get_cell(impl_->screen, pos, &cell);
  VTermCellView view;
  view.Ch = cell.chars[0] ? cell.chars[0] : U' ';
  int fg = 7, bg = 0;
  if (!VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) && VTERM_COLOR_IS_INDEXED(&cell.fg)) {
    const int idx = cell.fg.indexed.idx;
    fg = idx < 8 ? PcOfAnsi(idx) : idx < 16 ? PcOfAnsi(idx - 8) + 8 : 7;
  }
  if (!VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) && VTERM_COLOR_IS_INDEXED(&cell.bg)) {
    const int idx = cell.bg.indexed.idx;
    bg = idx < 8 ? PcOfAnsi(idx) : idx < 16 ? PcOfAnsi(idx - 8) : 0;
  }
  if (cell.attrs.bold && fg < 8) fg += 8;
  if (cell.attrs.reverse) std::swap(fg, bg);
  view.Fg = fg;
  view.Bg = bg & 7;
  return view;
}

std::string VTermScreenReader::RowText(int y) const {
  std::string out;
  for (int x = 1; x <= impl_->cols; ++x) out += Utf8Of(At(x, y).Ch);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string VTermScreenReader::ScreenText() const {
  std::string out;
  for (int y = 1; y <= impl_->rows; ++y) {
    if (y > 1) out += '\n';
    out += RowText(y);
  }
  return out;
}

int VTermScreenReader::CursorX() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(impl_->vt), &pos);
  return pos.col + 1;
}

int VTermScreenReader::CursorY() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(impl_->vt), &pos);
  return pos.row + 1;
}

std::string VTermScreenReader::TakeReplies() {
  std::string out;
  out.swap(impl_->replies);
  return out;
}
