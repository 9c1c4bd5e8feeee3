// A system without the terminal library, loaded with LD_PRELOAD: dlopen of
// any name holding "ncurses" fails as the dynamic loader fails for a library
// that is not installed; every other dlopen goes to the C library's.
#include <dlfcn.h>

#include <cstring>

extern "C" void* dlopen(const char* file, int mode) {
  if (file != nullptr && std::strstr(file, "ncurses") != nullptr) return nullptr;
  using Open = void* (*)(const char*, int);
  static const Open real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "dlopen"));
  return real != nullptr ? real(file, mode) : nullptr;
}
