// The Debian package as a sysop gets it: built with cpack from this build
// tree, read back with dpkg-deb (its file name, control fields and files),
// unpacked into a scratch root, and the unpacked programs run as a BBS runs
// them, the caller on a socket pair and the sysop's terminal a pseudo-terminal.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/child.h"
#include "support/door_report.h"
#include "support/door_run.h"
#include "support/scratch_dir.h"

namespace {

struct CommandResult {
  int Status = -1;
  std::string Output;  // standard output and standard error
};

CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.Output.append(buffer, n);
  const int status = pclose(pipe);
  result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// The package, built once for every test of this process.
struct BuiltPackage {
  ScratchDir Dir;
  std::string Deb;       // full path of the .deb
  std::string Root;      // where it was unpacked
  std::string Listing;   // dpkg-deb -c
  std::string Problems;  // empty when all went well

  BuiltPackage() {
    const std::string out = Dir.MakeDir("out");
    const CommandResult cpack =
        RunCommand(std::string(CPACK_COMMAND) + " -G DEB --config " + Quoted(CPACK_CONFIG) + " -B " + Quoted(out));
    if (cpack.Status != 0) {
      Problems = "cpack failed:\n" + cpack.Output;
      return;
    }
    for (const auto& entry : std::filesystem::directory_iterator(out))
      if (entry.path().extension() == ".deb") {
        if (!Deb.empty()) Problems += "more than one package: " + Deb + ", " + entry.path().string() + "\n";
        Deb = entry.path().string();
      }
    if (Deb.empty()) {
      Problems = "cpack made no .deb:\n" + cpack.Output;
      return;
    }
    const CommandResult listing = RunCommand("dpkg-deb -c " + Quoted(Deb));
    if (listing.Status != 0) Problems += "dpkg-deb -c failed:\n" + listing.Output;
    Listing = listing.Output;
    Root = Dir.MakeDir("root");
    const CommandResult unpack = RunCommand("dpkg-deb -x " + Quoted(Deb) + " " + Quoted(Root));
    if (unpack.Status != 0) Problems += "dpkg-deb -x failed:\n" + unpack.Output;
  }

  std::string Field(const std::string& name) const {
    const CommandResult field = RunCommand("dpkg-deb -f " + Quoted(Deb) + " " + name);
    return field.Status == 0 ? Trimmed(field.Output) : "(dpkg-deb -f failed: " + field.Output + ")";
  }
};

const BuiltPackage& Package() {
  static const BuiltPackage package;
  return package;
}

class DebPackage : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(Package().Problems, ""); }
};

TEST_F(DebPackage, NamedForItsVersionAndArchitecture) {
  const std::string arch = Trimmed(RunCommand("dpkg --print-architecture").Output);
  ASSERT_FALSE(arch.empty());
  EXPECT_EQ(std::filesystem::path(Package().Deb).filename().string(),
            std::string("quellmark_") + PACKAGE_VERSION + "_" + arch + ".deb");
  EXPECT_EQ(Package().Field("Package"), "quellmark");
  EXPECT_EQ(Package().Field("Version"), PACKAGE_VERSION);
  EXPECT_EQ(Package().Field("Architecture"), arch);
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
  std::vector<std::string> lines;
  for (size_t from = 0, nl; (nl = Package().Listing.find('\n', from)) != std::string::npos; from = nl + 1)
    lines.push_back(Package().Listing.substr(from, nl - from));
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
