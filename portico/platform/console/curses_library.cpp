// Loading the terminal library (see curses_library.h).

#include <portico/platform/console/curses_library.h>

#include <dlfcn.h>

namespace portico {

namespace {

// The library's name as the dynamic loader knows it (its SONAME), fixed when
// the kit is built against the installed ncurses.
#ifndef PORTICO_CURSES_SONAME
#error "PORTICO_CURSES_SONAME names the terminal library to load (the build sets it)"
#endif

CursesLibrary g_library;
bool g_loaded = false;
std::string g_failure;  // why it could not be loaded, once it was tried

template <class T>
bool Find(void* handle, const char* name, T& out) {
  out = reinterpret_cast<T>(dlsym(handle, name));
  if (out != nullptr) return true;
  g_failure = std::string("the terminal library ") + PORTICO_CURSES_SONAME + " has no " + name;
  return false;
}

// A variable of the library where the library itself reads and writes it. A
// program that links the library too, and names the variable, holds its own
// copy of it (a copy relocation), which the library then uses in place of the
// one in its file: that copy is found through the process's global scope.
template <class T>
bool FindVariable(void* handle, const char* name, T& out) {
  out = reinterpret_cast<T>(dlsym(RTLD_DEFAULT, name));
  return out != nullptr || Find(handle, name, out);
}

bool Load() {
  dlerror();
  // Local: its names never stand in for anything else the door links.
  void* handle = dlopen(PORTICO_CURSES_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* error = dlerror();
    g_failure = std::string("the terminal library cannot be loaded (") +
                (error != nullptr ? error : PORTICO_CURSES_SONAME) + ")";
    return false;
  }
  CursesLibrary found;
  bool all = true;
#define PORTICO_CURSES_FIND(name) all = all && Find(handle, #name, found.name);
  PORTICO_CURSES_ROUTINES(PORTICO_CURSES_FIND)
#undef PORTICO_CURSES_FIND
  all = all && FindVariable(handle, "stdscr", found.StdScr) && FindVariable(handle, "curscr", found.CurScr) &&
        FindVariable(handle, "cur_term", found.CurTerm) && FindVariable(handle, "LINES", found.Lines) &&
        FindVariable(handle, "COLS", found.Cols) && FindVariable(handle, "COLORS", found.Colors) &&
        FindVariable(handle, "COLOR_PAIRS", found.ColorPairs);
  if (!all) {
    dlclose(handle);
    return false;
  }
  g_library = found;
  return true;
}

}  // namespace

const CursesLibrary* LoadCursesLibrary(std::string& why) {
  if (!g_loaded && g_failure.empty()) g_loaded = Load();
  if (g_loaded) return &g_library;
  why = g_failure;
  return nullptr;
}

}  // namespace portico
