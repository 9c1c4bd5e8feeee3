// The terminal library (ncurses), loaded the first time a sysop's terminal is
// to be drawn on and never before: most doors run headless (a BBS starts them
// with no terminal of the sysop's), and a door that draws nowhere does not map,
// relocate and keep resident a library it never calls.
//
// Every curses call the console makes goes through the table below. The
// declarations come from curses' own headers (decltype of each routine), so a
// header that changes a signature fails the build, not the door.
#pragma once

// The routines as functions: the table holds their addresses.
#define NCURSES_NOMACROS
#include <curses.h>
#include <term.h>

#include <string>

namespace portico {

#define PORTICO_CURSES_ROUTINES(X) \
  X(beep) \
  X(clearok) \
  X(curs_set) \
  X(define_key) \
  X(del_curterm) \
  X(delscreen) \
  X(doupdate) \
  X(endwin) \
  X(has_colors) \
  X(init_pair) \
  X(intrflush) \
  X(keypad) \
  X(leaveok) \
  X(newterm) \
  X(nodelay) \
  X(noecho) \
  X(nonl) \
  X(raw) \
  X(resizeterm) \
  X(scrollok) \
  X(set_escdelay) \
  X(set_term) \
  X(setcchar) \
  X(setupterm) \
  X(start_color) \
  X(tigetstr) \
  X(typeahead) \
  X(wadd_wch) \
  X(wget_wch) \
  X(wmove) \
  X(wnoutrefresh)

struct CursesLibrary {
#define PORTICO_CURSES_MEMBER(name) decltype(&::name) name = nullptr;
  PORTICO_CURSES_ROUTINES(PORTICO_CURSES_MEMBER)
#undef PORTICO_CURSES_MEMBER
  // The library's variables, read where they live: curses moves them (stdscr
  // with set_term, LINES and COLS with a resize).
  WINDOW** StdScr = nullptr;
  WINDOW** CurScr = nullptr;
  TERMINAL** CurTerm = nullptr;
  int* Lines = nullptr;
  int* Cols = nullptr;
  int* Colors = nullptr;
  int* ColorPairs = nullptr;
};

// The loaded library, or nullptr with why it cannot be loaded in why. The
// first call loads it (callers hold the console's lock); it stays loaded.
const CursesLibrary* LoadCursesLibrary(std::string& why);

}  // namespace portico
