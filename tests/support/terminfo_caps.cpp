#include "support/terminfo_caps.h"

#include <curses.h>
#include <term.h>

std::string TerminfoString(const char* term, const char* cap) {
  int error = 0;
  if (setupterm(term, -1, &error) != OK) return {};
  const char* value = tigetstr(cap);
  std::string bytes = value != nullptr && value != reinterpret_cast<const char*>(-1) ? value : "";
  del_curterm(cur_term);
  return bytes;
}
