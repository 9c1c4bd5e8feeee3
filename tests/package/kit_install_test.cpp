// The kit as a door author gets it: installed with cmake --install into a
// scratch prefix (the shared library's component and the development
// component), and doors built out of the tree against it, with
// find_package(Portico) and with pkg-config (shared and static), each run as
// a BBS runs it, the caller on a socket pair: the classic start with a
// configuration file, and DoorStart alone under each kind of real drop file. The example doors oneliners
// and bulletins are built from their installed copies and driven end to end.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "command.h"
#include "hello_door.h"
#include "installed_kit.h"
#include "support/door_run.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

class KitInstalled : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(Kit().Problems, ""); }
};

TEST_F(KitInstalled, LibrariesWithAVersionedSoname) {
  const std::string lib = Kit().Lib();
  const std::string full = "libportico.so." LIBRARY_VERSION;
  EXPECT_TRUE(fs::is_regular_file(lib + "/libportico.a"));
  EXPECT_TRUE(fs::is_regular_file(lib + "/" + full));
  ASSERT_TRUE(fs::is_symlink(lib + "/libportico.so.1"));
  EXPECT_EQ(fs::read_symlink(lib + "/libportico.so.1").string(), full);
  ASSERT_TRUE(fs::is_symlink(lib + "/libportico.so"));
  EXPECT_EQ(fs::read_symlink(lib + "/libportico.so").string(), "libportico.so.1");
  const CommandResult dynamic = RunCommand("readelf -d " + Quoted(lib + "/" + full));
  EXPECT_NE(dynamic.Output.find("Library soname: [libportico.so.1]"), std::string::npos) << dynamic.Output;
  for (const char* file : {"cmake/Portico/PorticoConfig.cmake", "cmake/Portico/PorticoConfigVersion.cmake",
                           "cmake/Portico/PorticoTargets.cmake", "pkgconfig/portico.pc"})
    EXPECT_TRUE(fs::is_regular_file(lib + "/" + file)) << file;
}

// The kit's two components are the kit and its runner: neither Quellmark's
// programs nor their manual pages nor the sysop's documents.
TEST_F(KitInstalled, ComponentsHoldTheKitAlone) {
  const fs::path prefix = Kit().Prefix.Path();
  EXPECT_EQ(access((prefix / "bin/portico-telnet-door").c_str(), X_OK), 0);
  EXPECT_TRUE(fs::is_regular_file(prefix / "share/man/man1/portico-telnet-door.1.gz"));
  for (const char* absent : {"bin/countdown", "bin/countdown2", "share/man/man1/countdown.1.gz",
                             "share/man/man1/countdown2.1.gz", "share/doc/quellmark"})
    EXPECT_FALSE(fs::exists(prefix / absent)) << absent;
}

// portico.pc names the prefix the kit was installed into, chosen at install
// time, so pkg-config prints that prefix's folders as they are.
TEST_F(KitInstalled, PkgConfigNamesTheInstalledPrefix) {
  const CommandResult prefix = RunCommand(Kit().PkgConfig("--variable=prefix portico"));
  EXPECT_EQ(Trimmed(prefix.Output), Kit().Prefix.Path());
  const CommandResult cflags = RunCommand(Kit().PkgConfig("--cflags portico"));
  EXPECT_EQ(Trimmed(cflags.Output), "-I" + Kit().Prefix.Path() + "/include");
  const CommandResult libs = RunCommand(Kit().PkgConfig("--libs portico"));
  EXPECT_EQ(Trimmed(libs.Output), "-L" + Kit().Lib() + " -lportico");
}

// Every installed header compiles on its own, with only the installed tree
// and pkg-config's flags: none of them needs a header that stayed behind.
// The kit's internals are not installed.
TEST_F(KitInstalled, EveryHeaderCompilesOnItsOwnAndInternalsStayBehind) {
  const fs::path include = Kit().Prefix / "include/portico";
  ASSERT_TRUE(fs::is_regular_file(include / "kit.h"));
  const CommandResult cflags = RunCommand(Kit().PkgConfig("--cflags portico"));
  ASSERT_EQ(cflags.Status, 0) << cflags.Output;
  std::vector<std::string> headers;
  for (const auto& entry : fs::recursive_directory_iterator(include))
    if (entry.is_regular_file()) headers.push_back(fs::relative(entry.path(), include).string());
  EXPECT_GE(headers.size(), 2u);
  for (const std::string& header : headers)
    for (const char* internal : {"console_internal.h", "platform/serial/", "platform/wait/", "platform/clock/",
                                 "platform/files/", "door/output/ansi.h"})
      EXPECT_EQ(header.find(internal), std::string::npos) << header;
  // One compiler per header, all started before any is read.
  std::vector<FILE*> compilers;
  for (const std::string& header : headers)
    compilers.push_back(popen(("echo '#include <portico/" + header + ">' | " + CXX_COMPILER +
                               " -std=c++20 -fsyntax-only -Wall -Wextra -Werror " + Trimmed(cflags.Output) +
                               " -x c++ - 2>&1")
                                  .c_str(),
                              "r"));
  for (size_t i = 0; i < headers.size(); ++i) {
    if (!compilers[i]) {
      ADD_FAILURE() << "could not start the compiler for " << headers[i];
      continue;
    }
    std::string output;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, compilers[i])) > 0;) output.append(buffer, n);
    const int status = pclose(compilers[i]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << headers[i] << "\n" << output;
  }
}

// The hello_door project configured and built against the installed kit
// with find_package(Portico), once for every test of this process.
struct HelloBuilt {
  ScratchDir Build;
  std::string Problems;  // empty when all went well

  HelloBuilt() {
    const CommandResult configure =
        RunCommand(std::string(CMAKE_COMMAND) + " -S " + Quoted(HELLO_SOURCE_DIR) + " -B " + Quoted(Build.Path()) +
                   " -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=" + CXX_COMPILER +
                   " -DCMAKE_PREFIX_PATH=" + Quoted(Kit().Prefix.Path()));
    if (configure.Status != 0) {
      Problems = "configure:\n" + configure.Output;
      return;
    }
    const CommandResult make = RunCommand(std::string(CMAKE_COMMAND) + " --build " + Quoted(Build.Path()));
    if (make.Status != 0) Problems = "build:\n" + make.Output;
  }
};

const HelloBuilt& Hello() {
  static const HelloBuilt built;
  return built;
}

// find_package(Portico): Portico::portico links the shared library, which
// the door finds at run time through the RPATH CMake gives a build, with no
// LD_LIBRARY_PATH (the prefix's copy, not one installed on the system); Portico::portico_static links the kit in. Neither
// links the terminal library: the kit loads it only when a sysop's terminal is there.
TEST_F(KitInstalled, DoorsBuiltWithFindPackageRun) {
  ASSERT_EQ(Hello().Problems, "");
  const ScratchDir& build = Hello().Build;
  const std::string door = build / "hello";
  EXPECT_NE(Needed(door).find("[libportico.so.1]"), std::string::npos) << Needed(door);
  EXPECT_EQ(LoadedKit(door), KitIn(Kit().Lib()));
  // The kit carries the part of {fmt} it uses: one C++ run time, no libfmt.
  EXPECT_EQ(Needed(Kit().Lib() + "/libportico.so.1").find("[libfmt"), std::string::npos)
      << Needed(Kit().Lib() + "/libportico.so.1");
  RunHelloDoor(door);
  const std::string linkedIn = build / "hello_static";
  EXPECT_EQ(Needed(linkedIn).find("[libportico"), std::string::npos) << Needed(linkedIn);
  for (const std::string& binary : {door, linkedIn, Kit().Lib() + "/libportico.so.1"})
    for (const char* absent : {"[libncursesw", "[libtinfo"})
      EXPECT_EQ(Needed(binary).find(absent), std::string::npos) << absent << " in " << Needed(binary);
  RunHelloDoor(linkedIn);
}

// A door whose main() starts with DoorStart alone, with no configuration
// file, shared and static: under each kind of drop file (in any letter case)
// it greets the caller the drop file names and shows the BBS's and the
// sysop's names the drop file holds; with none it ends saying what it looked
// for where. DoorStart with options reads the configuration file it names.
TEST_F(KitInstalled, DoorStartedWithDoorStartFindsEachDropFile) {
  ASSERT_EQ(Hello().Problems, "");
  const ScratchDir& build = Hello().Build;
  const std::string shared = build / "hello_start";
  EXPECT_NE(Needed(shared).find("[libportico.so.1]"), std::string::npos) << Needed(shared);
  const std::string linkedIn = build / "hello_start_static";
  EXPECT_EQ(Needed(linkedIn).find("[libportico"), std::string::npos) << Needed(linkedIn);
  for (const std::string& door : {shared, linkedIn}) {
    SCOPED_TRACE(door);
    for (const DropFileRun& c : DropFileRuns()) RunStartDoor(door, c);
    RunStartDoorWithoutDropFile(door);
  }
  RunOptionsDoor(build / "hello_options");
}

// pkg-config on a plain compiler command line: the shared library by default,
// the static one when the door asks for it (libportico.a by name for the
// linker, the rest of the static link from pkg-config --static).
TEST_F(KitInstalled, DoorBuiltWithPkgConfigRunsSharedAndStatic) {
  struct Case {
    const char* Name;
    std::string Link;
    bool Shared;
  };
  const Case cases[] = {
      {"shared", "$(" + Kit().PkgConfig("--cflags --libs portico") + ")", true},
      {"static",
       "$(" + Kit().PkgConfig("--cflags portico") + ") -Wl,--as-needed $(" + Kit().PkgConfig("--libs-only-L portico") +
           ") -Wl,-Bstatic -lportico -Wl,-Bdynamic $(" + Kit().PkgConfig("--static --libs portico") + ")",
       false},
  };
  ScratchDir build;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string door = build / (std::string("hello-") + c.Name);
    const CommandResult compile =
        RunCommand(std::string(CXX_COMPILER) + " -std=c++20 -O1 -o " + Quoted(door) + " " + Quoted(HELLO_SOURCE_DIR) +
                   "/hello.cpp " + c.Link);
    ASSERT_EQ(compile.Status, 0) << compile.Output;
    const std::string needed = Needed(door);
    EXPECT_EQ(needed.find("[libportico.so.1]") != std::string::npos, c.Shared) << needed;
    if (c.Shared) {
      // pkg-config gives the door no run path of its own: the loader's path
      // finds the kit, and with the prefix on it the loader maps the
      // prefix's library, whatever copy the system may have.
      EXPECT_EQ(RunPaths(door), "");
      EXPECT_EQ(LoadedKit(door, "LD_LIBRARY_PATH=" + Quoted(Kit().Lib())), KitIn(Kit().Lib()));
      RunHelloDoor(door, {{"LD_LIBRARY_PATH", Kit().Lib()}});
    } else {
      RunHelloDoor(door);
    }
    // The door that starts with DoorStart alone, built the same way.
    const std::string started = build / (std::string("hello-start-") + c.Name);
    const CommandResult compileStart =
        RunCommand(std::string(CXX_COMPILER) + " -std=c++20 -O1 -o " + Quoted(started) + " " +
                   Quoted(HELLO_SOURCE_DIR) + "/start.cpp " + c.Link);
    ASSERT_EQ(compileStart.Status, 0) << compileStart.Output;
    EXPECT_EQ(Needed(started).find("[libportico.so.1]") != std::string::npos, c.Shared) << Needed(started);
    // It prints with DoorPrintLn, yet needs no libfmt: nothing of {fmt} is
    // left for the loader, neither a library nor a symbol.
    EXPECT_EQ(Needed(started).find("[libfmt"), std::string::npos) << Needed(started);
    const CommandResult undefined = RunCommand("nm -uC " + Quoted(started));
    EXPECT_EQ(undefined.Output.find(" U fmt::"), std::string::npos) << undefined.Output;
    EXPECT_NE(undefined.Output.find(" U "), std::string::npos) << undefined.Output;  // nm read it
    std::vector<std::pair<std::string, std::string>> env;
    if (c.Shared) env.emplace_back("LD_LIBRARY_PATH", Kit().Lib());
    for (const DropFileRun& run : DropFileRuns()) RunStartDoor(started, run, env);
    RunStartDoorWithoutDropFile(started, env);
  }
}

// The example door, built where the development component put it and run
// as a BBS runs it: the wall shown, a line added, ENTER ends.
TEST_F(KitInstalled, OnelinersBuildsFromItsInstalledCopyAndRuns) {
  const fs::path source = Kit().Prefix / "share/doc/portico/examples/oneliners";
  for (const char* file : {"CMakeLists.txt", "README.md", "oneliners.cpp", "wall.cpp", "wall.h"})
    ASSERT_TRUE(fs::is_regular_file(source / file)) << file;
  ScratchDir build;
  const CommandResult configure =
      RunCommand(std::string(CMAKE_COMMAND) + " -S " + Quoted(source) + " -B " + Quoted(build.Path()) +
                 " -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=" + CXX_COMPILER +
                 " -DCMAKE_PREFIX_PATH=" + Quoted(Kit().Prefix.Path()));
  ASSERT_EQ(configure.Status, 0) << configure.Output;
  const CommandResult make = RunCommand(std::string(CMAKE_COMMAND) + " --build " + Quoted(build.Path()));
  ASSERT_EQ(make.Status, 0) << make.Output;
  const std::string door = build / "oneliners";
  EXPECT_NE(Needed(door).find("[libportico.so.1]"), std::string::npos) << Needed(door);

  ScratchDir bbs;
  bbs.Write("oneliners.cfg", "Portico Test BBS\r\nSysop Name\r\ndoor.sys\r\n0\r\n");
  bbs.Write("oneliners.dat", "Old Timer\t2026-01-01 10:00\tfirst on the wall\n");
  NodeDirectory node;
  node.DoorSys();
  ChildOptions o;
  o.Program = door;
  o.Args = {"/D" + node.Path(), "/N2"};
  o.Cwd = bbs.Path();
  o.Caller = CallerLine::SocketPair;
  DoorRun run(o);
  ASSERT_TRUE(run.WaitForCaller("Add a line to the wall?")) << Screens(run);
  EXPECT_TRUE(ScreenShows(run.Caller, "first on the wall")) << Screens(run);
  EXPECT_TRUE(run.WaitForSysop("first on the wall")) << Screens(run);  // the sysop's screen may lag the caller's
  run.Child().CallerSend("y");
  ASSERT_TRUE(run.WaitForCaller("Your line")) << Screens(run);
  run.Child().CallerSend("Built from the installed copy\r");
  ASSERT_TRUE(run.WaitForCaller("Press ENTER")) << Screens(run);
  EXPECT_TRUE(ScreenShows(run.Caller, "Built from the installed copy")) << Screens(run);
  run.Child().CallerSend("\r");
  EXPECT_EQ(run.Wait(), 0) << Screens(run);
  std::ifstream in(bbs / "oneliners.dat");
  const std::string wall{std::istreambuf_iterator<char>(in), {}};
  EXPECT_NE(wall.find("first on the wall\n"), std::string::npos) << wall;
  EXPECT_NE(wall.find("John Quincy Public\t"), std::string::npos) << wall;
  EXPECT_NE(wall.find("\tBuilt from the installed copy\n"), std::string::npos) << wall;
}

// The full-screen example door, built where the development component put it
// and run as a BBS runs it: the menu of the board shown, a bulletin read, a
// post made and listed, ESC ends.
TEST_F(KitInstalled, BulletinsBuildsFromItsInstalledCopyAndRuns) {
  const fs::path source = Kit().Prefix / "share/doc/portico/examples/bulletins";
  for (const char* file : {"CMakeLists.txt", "README.md", "bulletins.cpp", "board.cpp", "board.h"})
    ASSERT_TRUE(fs::is_regular_file(source / file)) << file;
  ScratchDir build;
  const CommandResult configure =
      RunCommand(std::string(CMAKE_COMMAND) + " -S " + Quoted(source) + " -B " + Quoted(build.Path()) +
                 " -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=" + CXX_COMPILER +
                 " -DCMAKE_PREFIX_PATH=" + Quoted(Kit().Prefix.Path()));
  ASSERT_EQ(configure.Status, 0) << configure.Output;
  const CommandResult make = RunCommand(std::string(CMAKE_COMMAND) + " --build " + Quoted(build.Path()));
  ASSERT_EQ(make.Status, 0) << make.Output;
  const std::string door = build / "bulletins";
  EXPECT_NE(Needed(door).find("[libportico.so.1]"), std::string::npos) << Needed(door);

  ScratchDir bbs;
  bbs.Write("bulletins.cfg", "Portico Test BBS\r\nSysop Name\r\ndoor.sys\r\n0\r\n");
  bbs.Write("bulletins/welcome.txt", "Welcome to the board\r\nfrom the installed copy\r\n");
  NodeDirectory node;
  node.DoorSys();
  ChildOptions o;
  o.Program = door;
  o.Args = {"/D" + node.Path(), "/N2"};
  o.Cwd = bbs.Path();
  o.Caller = CallerLine::SocketPair;
  DoorRun run(o);
  ASSERT_TRUE(run.WaitForCaller("Post a bulletin")) << Screens(run);
  EXPECT_TRUE(ScreenShows(run.Caller, "Welcome to the board")) << Screens(run);
  EXPECT_TRUE(run.WaitForSysop("Welcome to the board")) << Screens(run);  // the sysop's screen may lag the caller's
  run.Child().CallerSend("\r");
  ASSERT_TRUE(run.WaitForCaller("from the installed copy")) << Screens(run);
  ASSERT_TRUE(run.WaitForCaller("for the list")) << Screens(run);
  run.Child().CallerSend("\r");
  ASSERT_TRUE(run.WaitForCaller("Post a bulletin")) << Screens(run);
  run.Child().CallerSend("p");
  ASSERT_TRUE(run.WaitForCaller("Title:")) << Screens(run);
  run.Child().CallerSend("Built from the installed copy\r");
  ASSERT_TRUE(run.WaitForCaller("Your bulletin")) << Screens(run);
  run.Child().CallerSend("It works.\x1a");
  ASSERT_TRUE(run.WaitForCaller("is on the board")) << Screens(run);
  run.Child().CallerSend("\r");
  ASSERT_TRUE(run.WaitForCaller("Built from the installed copy")) << Screens(run);
  run.Child().CallerSend("\x1b");
  EXPECT_EQ(run.Wait(), 0) << Screens(run);
  std::ifstream in(bbs / "bulletins/post-00001.txt", std::ios::binary);
  const std::string post{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(post.substr(0, 30), "Built from the installed copy\r") << post;
  EXPECT_NE(post.find("\r\nIt works.\r\n"), std::string::npos) << post;
}

}  // namespace
