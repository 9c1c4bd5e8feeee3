// The small door of hello_door/, run as a BBS runs a door, and what a built
// program links: shared by the tests that build doors against an installed kit.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "command.h"
#include "support/door_run.h"
#include "support/scratch_dir.h"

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

// A node folder with hello.cfg and a DOOR.SYS for Ada Caller, and the door
// started in it on a socket pair: the caller's end handed over as descriptor
// 3 and named by PORTICO_COM1, the sysop's terminal a pseudo-terminal.
inline ChildOptions HelloOnSocketPair(const std::string& program, const NodeDirectory& node,
                                      const std::vector<std::pair<std::string, std::string>>& env = {}) {
  ChildOptions o;
  o.Program = program;
  o.Args = {"/D" + node.Path(), "/N2"};
  o.Cwd = node.Path();
  o.Caller = CallerLine::InheritedSocket;
  o.InheritedFd = 3;
  o.Env = env;
  o.Env.emplace_back("PORTICO_COM1", "fd:3");
  return o;
}
inline void HelloNode(NodeDirectory& node) {
  node.File("hello.cfg", {"Portico Test BBS", "Sysop Name", "DOOR.SYS", "0"});
  node.DoorSys("Ada Caller");
}

// The hello door, greeting the caller and ending on ENTER.
inline void RunHelloDoor(const std::string& program, const std::vector<std::pair<std::string, std::string>>& env = {}) {
  NodeDirectory node;
  HelloNode(node);
  DoorRun run(HelloOnSocketPair(program, node, env));
  ASSERT_TRUE(run.WaitForCaller("Press ENTER to leave.")) << Screens(run);
  EXPECT_TRUE(ScreenShows(run.Caller, "Hello from the installed kit, Ada Caller.")) << Screens(run);
  ASSERT_TRUE(run.WaitForSysop("Press ENTER to leave.")) << Screens(run);
  run.Child().CallerSend("\r");
  EXPECT_EQ(run.Wait(), 0) << Screens(run);
}


// The door of hello_door/start.cpp, which starts with DoorStart alone and no
// configuration file, run in a node folder holding real drop files: each is
// read from docs/examples/nodes, where it is as the BBS its directory is named
// after wrote it, and put in the folder under the name given (the letter case
// varied). Its caller is on a socket pair, the door's end descriptor Fd: the
// COM1 of DOOR.SYS and DORINFOn.DEF through PORTICO_COM1, the handle written in
// DOOR32.SYS as it is.
struct DropFileRun {
  const char* What;
  std::vector<std::pair<std::string, std::string>> Files;  // name in the folder, file under docs/examples/nodes
  std::vector<std::string> Switches;                       // after /D<folder>
  int Fd;
  std::vector<std::pair<std::string, std::string>> Env;
  std::string Caller, Bbs, Sysop;  // what the door shows: the drop file's names, empty where it has none
};

inline const std::vector<DropFileRun>& DropFileRuns() {
  static const std::vector<std::pair<std::string, std::string>> com1 = {{"PORTICO_COM1", "fd:3"}};
  // Synchronet and Magicka hand over their own sockets, telnet already done
  // by Synchronet; here the socket is a socket pair with no telnet client.
  static const std::vector<std::pair<std::string, std::string>> handle = {{"PORTICO_TELNET", "0"}};
  static const std::vector<DropFileRun> runs = {
      {"DOOR.SYS", {{"DOOR.SYS", "mystic/temp1/DOOR.SYS"}}, {"/N1"}, 3, com1, "Mark Caller", "", "Sam Sysop"},
      {"door.sys", {{"door.sys", "wwiv/temp/door.sys"}}, {}, 3, com1, "Wanda Caller", "", "Sam Sysop"},
      // DOOR32.SYS line 4, the BBS's identification, names the BBS when nothing better does.
      {"DOOR32.SYS", {{"DOOR32.SYS", "synchronet-socket/DOOR32.SYS"}}, {"/N1"}, 7, handle, "Jane Q. Caller",
       "Synchronet BBS for Linux  Version 3.20a", ""},
      {"Door32.Sys before door.sys and dorinfo1.def",
       {{"Door32.Sys", "magicka-socket/node1/door32.sys"},
        {"door.sys", "wwiv/temp/door.sys"},
        {"dorinfo1.def", "wwiv/temp/dorinfo1.def"}},
       {},
       5,
       handle,
       "Mags Caller",
       "Magicka 0.14",
       ""},
      {"DORINFO1.DEF", {{"DORINFO1.DEF", "synchronet-dorinfo/DORINFO1.DEF"}}, {"/N1"}, 3, com1, "JANE CALLER",
       "SYNCHRONET TEST BBS", "SAM SYSOP"},
      {"dorinfo4.def with /N4, before DORINFO1.DEF",
       {{"dorinfo4.def", "wwiv/temp/dorinfo1.def"}, {"DORINFO1.DEF", "synchronet-dorinfo/DORINFO1.DEF"}},
       {"/N4"},
       3,
       com1,
       "WANDA",
       "WWIV Test BBS",
       "Sam Sysop"},
      {"DORINFO1.DEF when /N4 has none", {{"DORINFO1.DEF", "mystic-dorinfo/temp1/DORINFO1.DEF"}}, {"/N4"}, 3, com1,
       "Mark", "Mystic Test BBS", "Sam Sysop"},
  };
  return runs;
}

// A file of docs/examples/nodes, byte for byte.
inline std::string NodeExample(const std::string& relative) {
  std::ifstream in(std::string(SOURCE_DIR) + "/docs/examples/nodes/" + relative, std::ios::binary);
  EXPECT_TRUE(in.good()) << relative;
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void RunStartDoor(const std::string& program, const DropFileRun& c,
                         const std::vector<std::pair<std::string, std::string>>& env = {}) {
  SCOPED_TRACE(c.What);
  ScratchDir node, door;
  for (const auto& [name, source] : c.Files) node.Write(name, NodeExample(source));
  ChildOptions o;
  o.Program = program;
  o.Args = {"/D" + node.Path()};
  o.Args.insert(o.Args.end(), c.Switches.begin(), c.Switches.end());
  o.Cwd = door.Path();  // the door's own folder holds no drop file and no configuration
  o.Caller = CallerLine::InheritedSocket;
  o.InheritedFd = c.Fd;
  o.Env = env;
  o.Env.insert(o.Env.end(), c.Env.begin(), c.Env.end());
  DoorRun run(o);
  ASSERT_TRUE(run.WaitForCaller("Press ENTER to leave.")) << Screens(run);
  EXPECT_TRUE(ScreenShows(run.Caller, "Hello, " + c.Caller + ".")) << Screens(run);
  EXPECT_TRUE(ScreenShows(run.Caller, "BBS: [" + c.Bbs + "] Sysop: [" + c.Sysop + "]")) << Screens(run);
  ASSERT_TRUE(run.WaitForSysop("Press ENTER to leave.")) << Screens(run);
  EXPECT_TRUE(ScreenShows(run.Sysop, "Hello, " + c.Caller + ".")) << Screens(run);
  run.Child().CallerSend("\r");
  EXPECT_EQ(run.Wait(), 0) << Screens(run);
}

// The same door in a folder with no drop file (another node's DORINFO only):
// it ends at once with a non-zero code and says where it looked for what, on
// the sysop's screen, or on standard error (the BBS's log) when it has none.
inline void RunStartDoorWithoutDropFile(const std::string& program,
                                        const std::vector<std::pair<std::string, std::string>>& env = {}) {
  ScratchDir node;
  node.Write("DORINFO2.DEF", NodeExample("synchronet-dorinfo/DORINFO1.DEF"));
  for (const bool sysopTerminal : {true, false}) {
    SCOPED_TRACE(sysopTerminal ? "sysop's terminal" : "no sysop's terminal");
    ChildOptions o;
    o.Program = program;
    o.Args = {"/D" + node.Path(), "/N4"};
    o.Cwd = node.Path();
    o.SysopTerminal = sysopTerminal;
    o.Caller = CallerLine::InheritedSocket;
    o.InheritedFd = 3;
    o.Env = env;
    o.Env.emplace_back("PORTICO_COM1", "fd:3");
    DoorRun run(o);
    const int code = run.Wait();
    EXPECT_NE(code, 0) << Screens(run);
    EXPECT_NE(code, -1) << "still running: " << Screens(run);
    EXPECT_EQ(run.Caller.ScreenText().find("Hello"), std::string::npos) << Screens(run);
    if (sysopTerminal) {
      EXPECT_TRUE(ScreenShows(run.Sysop, "HEY! No drop file found: looked for BBSDEV.DRP, DOOR32.SYS")) << Screens(run);
      continue;
    }
    const std::string& said = run.Child().StderrBytes;
    EXPECT_NE(said.find("HEY! No drop file found: looked for BBSDEV.DRP, DOOR32.SYS, DOOR.SYS, DORINFO4.DEF or DORINFO1.DEF "
                        "(in any letter case) in " +
                        node.Path() + "/"),
              std::string::npos)
        << said;
  }
}

// The door of hello_door/options.cpp: DoorStart with the DOS flavour and a
// configuration file, which names the BBS and the sysop as it always has.
inline void RunOptionsDoor(const std::string& program) {
  NodeDirectory node;
  HelloNode(node);
  DoorRun run(HelloOnSocketPair(program, node));
  ASSERT_TRUE(run.WaitForCaller("Press ENTER to leave.")) << Screens(run);
  EXPECT_TRUE(ScreenShows(run.Caller, "Hello, Ada Caller.")) << Screens(run);
  EXPECT_TRUE(ScreenShows(run.Caller, "BBS: [Portico Test BBS] Sysop: [Sysop Name]")) << Screens(run);
  run.Child().CallerSend("\r");
  EXPECT_EQ(run.Wait(), 0) << Screens(run);
}
