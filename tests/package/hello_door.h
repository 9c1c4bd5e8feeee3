// The small door of hello_door/, run as a BBS runs a door, and what a built
// program links: shared by the tests that build doors against an installed kit.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "command.h"
#include "support/door_run.h"

// The shared objects a program asks the dynamic loader for.
inline std::string Needed(const std::string& program) {
  const CommandResult dynamic = RunCommand("readelf -d " + Quoted(program));
  EXPECT_EQ(dynamic.Status, 0) << dynamic.Output;
  std::string needed;
  std::istringstream in(dynamic.Output);
  for (std::string line; std::getline(in, line);)
    if (line.find("(NEEDED)") != std::string::npos) needed += line.substr(line.find('[')) + "\n";
  return needed;
}

// The program's RPATH and RUNPATH entries, empty when it has neither.
inline std::string RunPaths(const std::string& program) {
  const CommandResult dynamic = RunCommand("readelf -d " + Quoted(program));
  EXPECT_EQ(dynamic.Status, 0) << dynamic.Output;
  std::string paths;
  std::istringstream in(dynamic.Output);
  for (std::string line; std::getline(in, line);)
    if (line.find("(RPATH)") != std::string::npos || line.find("(RUNPATH)") != std::string::npos)
      paths += line.substr(line.find('[')) + "\n";
  return paths;
}

// The file the dynamic loader maps for libportico.so.1 when it starts the
// program, under the given environment assignments ("LD_LIBRARY_PATH=..."),
// with its symbolic links resolved; or what ldd said when it finds none.
inline std::string LoadedKit(const std::string& program, const std::string& env = "") {
  const CommandResult ldd = RunCommand(env + " ldd " + Quoted(program));
  std::istringstream in(ldd.Output);
  for (std::string line; std::getline(in, line);) {
    const size_t arrow = line.find("libportico.so.1 => ");
    if (arrow == std::string::npos) continue;
    std::string path = line.substr(arrow + 19);
    path = path.substr(0, path.find(" (0x"));
    std::error_code error;
    const std::filesystem::path real = std::filesystem::canonical(path, error);
    return error ? "(not found: " + line + ")" : real.string();
  }
  return "(ldd names no libportico.so.1:\n" + ldd.Output + ")";
}

// The shared library a prefix's library directory holds, its symbolic links
// resolved, to compare with LoadedKit.
inline std::string KitIn(const std::string& libdir) {
  std::error_code error;
  const std::filesystem::path real = std::filesystem::canonical(libdir + "/libportico.so.1", error);
  return error ? "(no libportico.so.1 in " + libdir + ")" : real.string();
}

inline std::string Screens(DoorRun& run) {
  return "caller:\n" + run.Caller.ScreenText() + "\nsysop:\n" + run.Sysop.ScreenText() + "\nstderr:\n" +
         run.Child().StderrBytes;
}

// The hello door on a socket pair: the caller's end handed over as descriptor
// 3 and named by PORTICO_COM1, the sysop's terminal a pseudo-terminal.
inline void RunHelloDoor(const std::string& program, const std::vector<std::pair<std::string, std::string>>& env = {}) {
  NodeDirectory node;
  node.File("hello.cfg", {"Portico Test BBS", "Sysop Name", "DOOR.SYS", "0"});
  node.DoorSys("Ada Caller");
  ChildOptions o;
  o.Program = program;
  o.Args = {"/D" + node.Path(), "/N2"};
  o.Cwd = node.Path();
  o.Caller = CallerLine::InheritedSocket;
  o.InheritedFd = 3;
  o.Env = env;
  o.Env.emplace_back("PORTICO_COM1", "fd:3");
  DoorRun run(o);
  ASSERT_TRUE(run.WaitForCaller("Press ENTER to leave.")) << Screens(run);
  EXPECT_TRUE(ScreenShows(run.Caller, "Hello from the installed kit, Ada Caller.")) << Screens(run);
  ASSERT_TRUE(run.WaitForSysop("Press ENTER to leave.")) << Screens(run);
  run.Child().CallerSend("\r");
  EXPECT_EQ(run.Wait(), 0) << Screens(run);
}

