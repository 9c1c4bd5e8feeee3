// The kit installed with cmake --install into a scratch prefix (the shared
// library's component and the development component), once per test process,
// for the tests that build doors against it out of the tree.
#pragma once

#include <string>

#include "command.h"
#include "support/scratch_dir.h"

struct InstalledKit {
  ScratchDir Prefix;
  std::string Problems;  // empty when all went well

  InstalledKit() {
    for (const char* component : {"library", "development"}) {
      const CommandResult install = RunCommand(std::string(CMAKE_COMMAND) + " --install " + Quoted(BUILD_DIR) +
                                               " --prefix " + Quoted(Prefix.Path()) + " --component " + component);
      if (install.Status != 0) Problems += std::string("cmake --install --component ") + component + ":\n" +
                                           install.Output;
    }
  }
  std::string Lib() const { return Prefix / LIBDIR; }
  // A command line with pkg-config looking in this prefix first.
  std::string PkgConfig(const std::string& args) const {
    return "PKG_CONFIG_PATH=" + Quoted(Lib() + "/pkgconfig") + " pkg-config " + args;
  }
};

inline const InstalledKit& Kit() {
  static const InstalledKit kit;
  return kit;
}
