// The small door of hello_door/, run as a BBS runs a door, and what a built
// program links: shared by the tests that build doors against an installed kit.
#pragma once

#include <gtest/gtest.h>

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

