// The Debian package as a sysop gets it: built with cpack from this build
// tree, read back with dpkg-deb (its file name, control fields and files),
// unpacked into a scratch root, and the unpacked programs run as a BBS runs
// them, the caller on a socket pair and the sysop's terminal a pseudo-terminal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "command.h"
#include "hello_door.h"
#include "support/child.h"
#include "support/door_report.h"
#include "support/door_run.h"
#include "support/scratch_dir.h"

namespace {

// One package read back: its file, listing and unpacked tree.
struct DebFile {
  std::string Deb;      // full path of the .deb
  std::string Root;     // where it was unpacked
  std::string Listing;  // dpkg-deb -c

  std::string Field(const std::string& name) const {
    const CommandResult field = RunCommand("dpkg-deb -f " + Quoted(Deb) + " " + name);
    return field.Status == 0 ? Trimmed(field.Output) : "(dpkg-deb -f failed: " + field.Output + ")";
  }
  // The listing's lines end with the path ("./usr/bin/countdown"); the mode
  // starts them ("-rwxr-xr-x", "lrwxrwxrwx").
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (size_t from = 0, nl; (nl = Listing.find('\n', from)) != std::string::npos; from = nl + 1)
      lines.push_back(Listing.substr(from, nl - from));
    return lines;
  }
  // The listing's line for a path, or empty. A symbolic link's line goes on
  // with " -> target".
  std::string Line(const std::string& path) const {
    for (const std::string& line : Lines()) {
      const size_t at = line.find(" " + path);
      if (at == std::string::npos) continue;
      const std::string rest = line.substr(at + 1 + path.size());
      if (rest.empty() || rest.rfind(" -> ", 0) == 0) return line;
    }
    return "";
  }
};

// The packages, built by one cpack run once for every test of this process,
// by package name.
struct BuiltPackages {
  ScratchDir Dir;
  std::map<std::string, DebFile> Debs;
  std::string Problems;  // empty when all went well

  BuiltPackages() {
    const std::string out = Dir.MakeDir("out");
    const CommandResult cpack =
        RunCommand(std::string(CPACK_COMMAND) + " -G DEB --config " + Quoted(CPACK_CONFIG) + " -B " + Quoted(out));
    if (cpack.Status != 0) {
      Problems = "cpack failed:\n" + cpack.Output;
      return;
    }
    for (const auto& entry : std::filesystem::directory_iterator(out)) {
      if (entry.path().extension() != ".deb") continue;
      DebFile deb;
      deb.Deb = entry.path().string();
      const std::string name = deb.Field("Package");
      if (Debs.count(name)) Problems += "two packages named " + name + "\n";
      const CommandResult listing = RunCommand("dpkg-deb -c " + Quoted(deb.Deb));
      if (listing.Status != 0) Problems += "dpkg-deb -c failed:\n" + listing.Output;
      deb.Listing = listing.Output;
      deb.Root = Dir.MakeDir("root-" + name);
      const CommandResult unpack = RunCommand("dpkg-deb -x " + Quoted(deb.Deb) + " " + Quoted(deb.Root));
      if (unpack.Status != 0) Problems += "dpkg-deb -x failed:\n" + unpack.Output;
      Debs[name] = deb;
    }
    if (Debs.empty()) Problems = "cpack made no .deb:\n" + cpack.Output;
  }
};

const BuiltPackages& Packages() {
  static const BuiltPackages packages;
  return packages;
}

const DebFile& Deb(const std::string& name) {
  static const DebFile missing;
  const auto found = Packages().Debs.find(name);
  return found == Packages().Debs.end() ? missing : found->second;
}

const DebFile& Package() { return Deb("quellmark"); }

class DebPackage : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(Packages().Problems, ""); }
};

// The three packages, each named for its version and architecture.
TEST_F(DebPackage, ThreePackagesNamedForTheirVersionAndArchitecture) {
  const std::string arch = Trimmed(RunCommand("dpkg --print-architecture").Output);
  ASSERT_FALSE(arch.empty());
  std::string names;
  for (const auto& [name, deb] : Packages().Debs) names += name + " ";
  EXPECT_EQ(names, "libportico-dev libportico1 quellmark ");
  for (const auto& [name, deb] : Packages().Debs) {
    SCOPED_TRACE(name);
    EXPECT_EQ(std::filesystem::path(deb.Deb).filename().string(), name + "_" + PACKAGE_VERSION + "_" + arch + ".deb");
    EXPECT_EQ(deb.Field("Version"), PACKAGE_VERSION);
    EXPECT_EQ(deb.Field("Architecture"), arch);
  }
}

// The listing's lines end with the path ("./usr/bin/countdown"); the mode
// starts them ("-rwxr-xr-x").
TEST_F(DebPackage, HoldsTheProgramsManualPagesGuideAndExamples) {
  struct Expected {
    const char* Path;
    bool Executable;
  };
  const Expected expected[] = {
      {"./usr/bin/countdown", true},
      {"./usr/bin/countdown2", true},
      {"./usr/share/man/man1/countdown.1", false},
      {"./usr/share/man/man1/countdown2.1", false},
      {"./usr/share/doc/quellmark/sysop-guide.md", false},
      {"./usr/share/doc/quellmark/quelmark.cfg", false},
      {"./usr/share/doc/quellmark/images/sysop-screen.svg", false},
      {"./usr/share/doc/quellmark/examples/try-dropfile.py", true},
      {"./usr/share/doc/quellmark/examples/telnet-door.sh", true},
      {"./usr/share/doc/quellmark/examples/quellmark@.service", false},
  };
  const std::vector<std::string> lines = Package().Lines();
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.Path);
    const std::string suffix = std::string(" ") + e.Path;
    const std::string* found = nullptr;
    for (const std::string& line : lines)
      if (line.size() >= suffix.size() && line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0)
        found = &line;
    ASSERT_NE(found, nullptr) << Package().Listing;
    EXPECT_EQ(found->substr(0, 10), e.Executable ? "-rwxr-xr-x" : "-rw-r--r--");
  }
  // Everything lies below /usr; the examples' node directories came along.
  for (const std::string& line : lines) {
    const size_t at = line.find(" ./");
    ASSERT_NE(at, std::string::npos) << line;
    const std::string path = line.substr(at + 1);
    EXPECT_TRUE(path == "./" || path.rfind("./usr/", 0) == 0) << path;
  }
  EXPECT_NE(Package().Listing.find("./usr/share/doc/quellmark/examples/nodes/"), std::string::npos);
  // The unpacked sample configuration is the one in the source tree.
  std::ifstream shipped(Package().Root + "/usr/share/doc/quellmark/quelmark.cfg");
  std::ifstream source(std::string(SOURCE_DIR) + "/config/quelmark.cfg");
  const std::string a{std::istreambuf_iterator<char>(shipped), {}}, b{std::istreambuf_iterator<char>(source), {}};
  EXPECT_FALSE(a.empty());
  EXPECT_EQ(a, b);
}

// Depends comes from dpkg-shlibdeps reading the binaries: the C library and
// ncurses (the wide-character library and its terminfo library), each with
// the least version the symbols the programs use need.
TEST_F(DebPackage, DependenciesWorkedOutFromTheBinaries) {
  const std::string depends = Package().Field("Depends");
  for (const char* library : {"libc6 (>= ", "libncursesw6 (>= ", "libtinfo6 (>= "})
    EXPECT_NE(depends.find(library), std::string::npos) << library << " in " << depends;
}

// The kit's two packages: what each holds (a regular file, or a symbolic
// link and where it points) and what it must leave to the other.
TEST_F(DebPackage, KitPackagesSplitTheDebianWay) {
  const std::string lib = std::string("./usr/") + LIBDIR + "/";
  const std::string full = "libportico.so." LIBRARY_VERSION;
  struct Expected {
    const char* Package;
    std::string Path;
    std::string LinksTo;  // empty: a regular file
  };
  const Expected expected[] = {
      {"libportico1", lib + full, ""},
      {"libportico1", lib + "libportico.so.1", full},
      {"libportico-dev", lib + "libportico.so", "libportico.so.1"},
      {"libportico-dev", lib + "libportico.a", ""},
      {"libportico-dev", "./usr/include/portico/kit.h", ""},
      {"libportico-dev", "./usr/include/portico/door/setup/state.h", ""},
      {"libportico-dev", "./usr/include/portico/platform/console/console.h", ""},
      {"libportico-dev", lib + "cmake/Portico/PorticoConfig.cmake", ""},
      {"libportico-dev", lib + "cmake/Portico/PorticoConfigVersion.cmake", ""},
      {"libportico-dev", lib + "cmake/Portico/PorticoTargets.cmake", ""},
      {"libportico-dev", lib + "pkgconfig/portico.pc", ""},
      {"libportico-dev", "./usr/share/doc/portico/examples/oneliners/CMakeLists.txt", ""},
      {"libportico-dev", "./usr/share/doc/portico/examples/oneliners/oneliners.cpp", ""},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(std::string(e.Package) + " " + e.Path);
    const std::string line = Deb(e.Package).Line(e.Path);
    ASSERT_NE(line, "") << Deb(e.Package).Listing;
    if (e.LinksTo.empty()) {
      EXPECT_EQ(line[0], '-') << line;
    } else {
      EXPECT_EQ(line.substr(line.size() - e.LinksTo.size() - 4), " -> " + e.LinksTo) << line;
    }
  }
  // What belongs to another package is not here: the library only in
  // libportico1, its headers and build files only in libportico-dev, and the
  // programs link the kit in, so quellmark holds neither.
  struct Absent {
    const char* Package;
    const char* Text;
  };
  for (const Absent& a : {Absent{"libportico1", "include/"}, Absent{"libportico1", "libportico.a"},
                          Absent{"libportico1", "libportico.so "}, Absent{"libportico1", "cmake/"},
                          Absent{"libportico-dev", "libportico.so.1 "}, Absent{"libportico-dev", "libportico.so.1."},
                          Absent{"quellmark", "libportico"}, Absent{"quellmark", "include/"}})
    EXPECT_EQ(Deb(a.Package).Listing.find(a.Text), std::string::npos) << a.Package << " " << a.Text;
  for (const std::string& line : Deb("libportico-dev").Lines())
    EXPECT_EQ(line.find("console_internal.h"), std::string::npos) << line;
  // The static library keeps its symbols and loses its debugging information.
  const std::string archive = Deb("libportico-dev").Root + "/usr/" + LIBDIR + "/libportico.a";
  const CommandResult symbols = RunCommand("nm -C --defined-only " + Quoted(archive));
  EXPECT_NE(symbols.Output.find(" T portico::DoorOpen()"), std::string::npos) << symbols.Output.substr(0, 2000);
  const CommandResult sections = RunCommand("readelf -S --wide " + Quoted(archive));
  EXPECT_EQ(sections.Status, 0) << sections.Output.substr(0, 2000);
  EXPECT_EQ(sections.Output.find(".debug_info"), std::string::npos);

  // The library's control files: its shlibs entry, and ldconfig run by the
  // trigger when it is installed or removed.
  const CommandResult shlibs = RunCommand("dpkg-deb -I " + Quoted(Deb("libportico1").Deb) + " shlibs");
  EXPECT_EQ(Trimmed(shlibs.Output), std::string("libportico 1 libportico1 (>= ") + PACKAGE_VERSION + ")");
  const CommandResult triggers = RunCommand("dpkg-deb -I " + Quoted(Deb("libportico1").Deb) + " triggers");
  EXPECT_EQ(Trimmed(triggers.Output), "activate-noawait ldconfig");
}

// The kit's run-time dependencies come from dpkg-shlibdeps reading the shared
// object; libportico-dev depends on exactly its version of libportico1 (a
// component dependency) and on the ncurses development files (declared: it
// holds no binary to work that out from).
TEST_F(DebPackage, KitPackagesDependencies) {
  const std::string library = Deb("libportico1").Field("Depends");
  for (const char* needed : {"libc6 (>= ", "libstdc++6 (>= ", "libncursesw6 (>= ", "libtinfo6 (>= "})
    EXPECT_NE(library.find(needed), std::string::npos) << needed << " in " << library;
  const std::string development = Deb("libportico-dev").Field("Depends");
  EXPECT_NE(development.find(std::string("libportico1 (= ") + PACKAGE_VERSION + ")"), std::string::npos)
      << development;
  EXPECT_NE(development.find("libncurses-dev"), std::string::npos) << development;
  EXPECT_EQ(Package().Field("Depends").find("libportico"), std::string::npos) << Package().Field("Depends");
}

// The two kit packages unpacked into one root work as installed: a door built
// with the packaged pkg-config file (which finds its prefix from where it
// lies) against the packaged headers and library runs a session.
TEST_F(DebPackage, KitPackagesBuildADoor) {
  ScratchDir root;
  for (const char* name : {"libportico1", "libportico-dev"}) {
    const CommandResult unpack = RunCommand("dpkg-deb -x " + Quoted(Deb(name).Deb) + " " + Quoted(root.Path()));
    ASSERT_EQ(unpack.Status, 0) << unpack.Output;
  }
  const std::string libdir = root / (std::string("usr/") + LIBDIR);
  const std::string door = root / "hello";
  const CommandResult compile =
      RunCommand(std::string(CXX_COMPILER) + " -std=c++20 -O1 -o " + Quoted(door) + " " + Quoted(HELLO_SOURCE_DIR) +
                 "/hello.cpp $(PKG_CONFIG_PATH=" + Quoted(libdir + "/pkgconfig") +
                 " pkg-config --cflags --libs portico)");
  ASSERT_EQ(compile.Status, 0) << compile.Output;
  EXPECT_NE(Needed(door).find("[libportico.so.1]"), std::string::npos) << Needed(door);
  RunHelloDoor(door, {{"LD_LIBRARY_PATH", libdir}});
}

// cmake --install into a prefix of the sysop's choice puts the same files
// below it.
TEST(Install, IntoAnyPrefix) {
  ScratchDir prefix;
  const CommandResult install =
      RunCommand(std::string(CMAKE_COMMAND) + " --install " + Quoted(BUILD_DIR) + " --prefix " + Quoted(prefix.Path()));
  ASSERT_EQ(install.Status, 0) << install.Output;
  for (const char* file : {"bin/countdown", "bin/countdown2", "share/man/man1/countdown.1",
                           "share/man/man1/countdown2.1", "share/doc/quellmark/sysop-guide.md",
                           "share/doc/quellmark/quelmark.cfg", "share/doc/quellmark/examples/try-dropfile.py"})
    EXPECT_TRUE(std::filesystem::is_regular_file(prefix / file)) << file << "\n" << install.Output;
  for (const char* program : {"bin/countdown", "bin/countdown2"})
    EXPECT_EQ(access((prefix / program).c_str(), X_OK), 0) << program;
}

struct UnpackedProgram {
  const char* Name;
};

class UnpackedPrograms : public DebPackage, public ::testing::WithParamInterface<UnpackedProgram> {
 protected:
  std::string Path() const { return Package().Root + "/usr/bin/" + GetParam().Name; }
};

// A session as docs/examples/try-dropfile.py runs one: a node directory with
// the configuration and a DOOR.SYS, the caller's end of a socket pair handed
// over as descriptor 3 and named by PORTICO_COM1=fd:3.
TEST_P(UnpackedPrograms, RunASessionOnASocketPair) {
  NodeDirectory node;
  node.Config("DOOR.SYS");
  node.DoorSys();
  ChildOptions o;
  o.Program = Path();
  o.Args = {"/D" + node.Path(), "/N2"};
  o.Cwd = node.Path();
  o.Caller = CallerLine::InheritedSocket;
  o.InheritedFd = 3;
  o.Env = {{"PORTICO_COM1", "fd:3"}};
  DoorRun run(o);
  ASSERT_TRUE(run.WaitForCaller("To continue.")) << "caller:\n"
                                                 << run.Caller.ScreenText() << "\nstderr:\n"
                                                 << run.Child().StderrBytes;
  ExpectReport(run.Caller, "caller");
  ASSERT_TRUE(run.WaitUntil([&] { return ScreenShows(run.Sysop, "To continue.") && ScreenShows(run.Sysop, "60 mins"); }))
      << run.Sysop.ScreenText();
  ExpectStatusBar(run.Sysop, 2, "John Quincy Public", "Time Left: 60 mins");
  run.Child().CallerSend("\r");
  EXPECT_EQ(run.Wait(), 0) << run.Child().StderrBytes;
}

TEST_P(UnpackedPrograms, ShowTheHelpScreen) {
  ChildOptions o;
  o.Program = Path();
  o.Args = {"/?"};
  ScratchDir cwd;
  o.Cwd = cwd.Path();
  ChildProcess child(o);
  EXPECT_EQ(child.Wait(15000), 1);
  const std::string shown = child.SysopBytes + child.StderrBytes;
  EXPECT_NE(shown.find("Quellmark 1.0"), std::string::npos) << shown;
  EXPECT_NE(shown.find("/N"), std::string::npos) << shown;
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, UnpackedPrograms,
                         ::testing::Values(UnpackedProgram{"countdown"}, UnpackedProgram{"countdown2"}),
                         [](const ::testing::TestParamInfo<UnpackedProgram>& info) {
                           return std::string(info.param.Name);
                         });

}  // namespace
