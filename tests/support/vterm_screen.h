// An independent terminal for tests: libvterm, fed bytes as a terminal would
// receive them, read back as cells with PC colours.
#pragma once

#include <string>
#include <string_view>

struct VTermCellView {
  char32_t Ch = U' ';
  int Fg = 7;  // PC colour 0-15: bold plus an ANSI colour counts as the bright one
  int Bg = 0;  // PC colour 0-7
};

class VTermScreenReader {
 public:
  explicit VTermScreenReader(int rows = 25, int cols = 80);
  ~VTermScreenReader();
  VTermScreenReader(const VTermScreenReader&) = delete;
  VTermScreenReader& operator=(const VTermScreenReader&) = delete;

  void Feed(std::string_view utf8);       // bytes as they are (UTF-8 terminal)
  void FeedCp437(std::string_view bytes);  // code page 437 text, translated to UTF-8
  VTermCellView At(int x, int y) const;    // 1-based column, row
  std::string RowText(int y) const;        // UTF-8, trailing blanks removed
  std::string ScreenText() const;          // all rows joined with "\n"
  int CursorX() const;                     // 1-based
  int CursorY() const;
  // What the terminal answered (position reports and the like).
  std::string TakeReplies();

 private:
  struct Impl;
  Impl* impl_;
};

std::string Utf8Of(char32_t u);
