// The kit as doors that are not ours use it: built out of the tree against
// the installed kit (tests/package/stranger_doors), shared and static, each
// run as a BBS runs a door, the caller on a socket pair and the sysop's
// terminal a pseudo-terminal. They do what our two programs never do: work
// between writes, return from main, save files, name their own helpers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cxxabi.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "command.h"
#include "hello_door.h"
#include "installed_kit.h"
#include "support/door_log_line.h"
#include "support/door_run.h"
#include "support/scratch_dir.h"
#include "support/sysop_pty.h"

namespace {

namespace fs = std::filesystem;

// The stranger doors, built once against the installed kit.
struct BuiltDoors {
  ScratchDir Build;
  std::string Problems;
  BuiltDoors() {
    if (!Kit().Problems.empty()) {
      Problems = Kit().Problems;
      return;
    }
    const CommandResult configure =
        RunCommand(std::string(CMAKE_COMMAND) + " -S " + Quoted(STRANGER_SOURCE_DIR) + " -B " + Quoted(Build.Path()) +
                   " -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=" + CXX_COMPILER +
                   " -DCMAKE_PREFIX_PATH=" + Quoted(Kit().Prefix.Path()));
    if (configure.Status != 0) {
      Problems = configure.Output;
      return;
    }
    const CommandResult make = RunCommand(std::string(CMAKE_COMMAND) + " --build " + Quoted(Build.Path()) + " -j 2");
    if (make.Status != 0) Problems = make.Output;
  }
  std::string Door(const std::string& name) const { return Build / name; }
};

const BuiltDoors& Doors() {
  static const BuiltDoors doors;
  return doors;
}

// One run of a stranger door: a node directory with door.cfg and DOOR.SYS,
// the door log in it, the caller on a socket pair.
struct StrangerRun {
  NodeDirectory Node;
  std::string Log;
  ChildOptions Options;

  StrangerRun(const std::string& door, std::vector<std::pair<std::string, std::string>> env,
              std::string_view minutes = "60") {
    Node.File("door.cfg", {"Portico Test BBS", "Sysop Name", "DOOR.SYS", "0"});
    Node.DoorSys("Ada Caller", minutes);
    Log = Node.Path() + "/door.log";
    Options = CallerOnSocketPair(Doors().Door(door), Node);
    Options.Env = std::move(env);
    Options.Env.emplace_back("PORTICO_LOG", Log);
  }
  std::string LogText() const {
    std::ifstream in(Log);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // The body of the log's end line ("end cause=... exit=N used=..."), empty
  // when there is none; more than one end line is a failure of its own.
  std::string EndLine() const {
    std::istringstream in(LogText());
    std::string end;
    int ends = 0;
    for (std::string line; std::getline(in, line);) {
      const auto parsed = ParseDoorLogLine(line);
      if (parsed && parsed->Body.rfind("end ", 0) == 0) {
        end = parsed->Body;
        ++ends;
      }
    }
    EXPECT_LE(ends, 1) << LogText();
    return end;
  }
};

class StrangerDoors : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { ASSERT_EQ(Doors().Problems, ""); }
  std::string Door(const std::string& name) const { return name + "_" + GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(SharedAndStatic, StrangerDoors, ::testing::Values("shared", "static"));

// What a door writes reaches the caller while the door goes on working,
// without a key wait to push it out: in both flavours (countdown's has no
// thread of its own for it; the signal thread sends it).
TEST_P(StrangerDoors, ABusyDoorsLineReachesTheCallerAtOnce) {
  for (const char* flavour : {"os2", "dos"}) {
    SCOPED_TRACE(flavour);
    ScratchDir fifoDir;
    const std::string fifo = fifoDir / "go";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    StrangerRun door(Door("busy"), {{"STRANGER_FIFO", fifo}, {"STRANGER_FLAVOUR", flavour}});
    DoorRun run(door.Options);
    // The door is blocked in its own work until the FIFO is opened.
    EXPECT_TRUE(run.WaitForCaller("Working, please wait...")) << Screens(run);
    EXPECT_EQ(run.Caller.ScreenText().find("Done."), std::string::npos);
    const int go = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(go, 0);
    close(go);
    EXPECT_TRUE(run.WaitForCaller("Done.")) << Screens(run);
    EXPECT_EQ(run.Wait(), 0) << Screens(run);
  }
}

// Returning from main and std::exit end the session as Halt does: the last
// line delivered, the sysop's terminal back in its own modes, the log's one
// end line with the program's exit code. Both flavours.
TEST_P(StrangerDoors, ReturnFromMainAndExitEndCleanly) {
  struct Case {
    const char* Ending;
    const char* Flavour;
    int Code;
  };
  for (const Case& c : {Case{"return", "dos", 3}, Case{"return", "os2", 3}, Case{"exit", "dos", 4},
                        Case{"exit", "os2", 4}}) {
    SCOPED_TRACE(std::string(c.Ending) + " " + c.Flavour);
    StrangerRun door(Door("ending"), {{"STRANGER_ENDING", c.Ending}, {"STRANGER_FLAVOUR", c.Flavour}});
    DoorRun run(door.Options);
    const int slave = open(ptsname(run.Child().SysopMaster()), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    termios before{};
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    EXPECT_EQ(run.Wait(), c.Code) << Screens(run);
    EXPECT_TRUE(ScreenShows(run.Caller, "Last line before the end.")) << Screens(run);
    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_TRUE(SameModes(before, after)) << "lflag " << std::hex << after.c_lflag << " oflag " << after.c_oflag;
    close(slave);
    EXPECT_NE(door.EndLine().find(" exit=" + std::to_string(c.Code) + " "), std::string::npos) << door.LogText();
  }
}

// A hang-up during a critical section: the save runs to its end (all 60
// records, the buffered stream closed whole), then the door ends with the
// hang-up's code. Both flavours.
TEST_P(StrangerDoors, AHangUpWaitsForTheCriticalSection) {
  for (const char* flavour : {"dos", "os2"}) {
    SCOPED_TRACE(flavour);
    ScratchDir saves;
    const std::string save = saves / "game.sav";
    StrangerRun door(Door("critical"),
                     {{"STRANGER_FLAVOUR", flavour}, {"STRANGER_SAVE_FILE", save}, {"STRANGER_RECORD_MS", "25"}});
    DoorRun run(door.Options);
    ASSERT_TRUE(run.WaitForCaller("Saving your game.")) << Screens(run);
    run.Child().CallerClose();
    EXPECT_EQ(run.Wait(), 0) << Screens(run);
    std::ifstream in(save);
    const std::string saved{std::istreambuf_iterator<char>(in), {}};
    EXPECT_NE(saved.find("record 60\ncomplete\n"), std::string::npos) << saved;
    EXPECT_NE(door.EndLine().find("cause=\"caller hung up\""), std::string::npos) << door.LogText();
  }
}

// The time limit running out during a critical section: the caller has one
// minute, the save takes a little longer. Both flavours run side by side.
TEST_P(StrangerDoors, TheTimeLimitWaitsForTheCriticalSection) {
  ScratchDir saves;
  std::vector<std::unique_ptr<StrangerRun>> doors;
  std::vector<std::unique_ptr<DoorRun>> runs;
  for (const char* flavour : {"dos", "os2"}) {
    doors.push_back(std::make_unique<StrangerRun>(
        Door("critical"),
        std::vector<std::pair<std::string, std::string>>{{"STRANGER_FLAVOUR", flavour},
                                                         {"STRANGER_SAVE_FILE", saves / flavour},
                                                         {"STRANGER_RECORD_MS", "1030"}},
        "1"));
    runs.push_back(std::make_unique<DoorRun>(doors.back()->Options));
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(i == 0 ? "dos" : "os2");
    EXPECT_EQ(runs[i]->Wait(90000), 0) << Screens(*runs[i]);
    std::ifstream in(saves / (i == 0 ? "dos" : "os2"));
    const std::string saved{std::istreambuf_iterator<char>(in), {}};
    EXPECT_NE(saved.find("record 60\ncomplete\n"), std::string::npos) << saved;
    // (The single-threaded flavour tells the sysop only.)
    EXPECT_TRUE(ScreenShows(runs[i]->Sysop, "You ran out of time!")) << Screens(*runs[i]);
    EXPECT_NE(doors[i]->EndLine().find("cause=\"time limit\""), std::string::npos) << doors[i]->LogText();
  }
}

// A call that ends under the message editor, as the guide's draft example:
// the door's ending hook saves exactly what the caller typed (the line being
// typed included), and the ending is the one it would have been. A hang-up
// and the sysop's ALT-H, both flavours.
TEST_P(StrangerDoors, TheEndingHookKeepsTheDraft) {
  struct Ending {
    const char* Name;
    const char* Cause;
  };
  for (const char* flavour : {"dos", "os2"}) {
    for (const Ending& ending : {Ending{"hang-up", "caller hung up"}, Ending{"ALT-H", "sysop hung up"}}) {
      SCOPED_TRACE(std::string(flavour) + ", " + ending.Name);
      ScratchDir saves;
      const std::string save = saves / "draft.txt";
      StrangerRun door(Door("draft"), {{"STRANGER_FLAVOUR", flavour}, {"STRANGER_SAVE_FILE", save}});
      DoorRun run(door.Options);
      ASSERT_TRUE(run.WaitForCaller("Write your message.")) << Screens(run);
      run.Child().CallerSend("Dear sysop,\rsee you");
      ASSERT_TRUE(run.WaitForCaller("see you")) << Screens(run);
      if (std::string(ending.Name) == "hang-up") {
        run.Child().CallerClose();
      } else {
        run.Child().SysopType("\x1b" "h");  // ALT-H as a terminal sends it
      }
      EXPECT_EQ(run.Wait(), 0) << Screens(run);
      std::ifstream in(save);
      const std::string saved{std::istreambuf_iterator<char>(in), {}};
      EXPECT_EQ(saved, "Dear sysop,\nsee you\n");
      EXPECT_FALSE(ScreenShows(run.Caller, "Posted.")) << Screens(run);
      EXPECT_NE(door.EndLine().find(std::string("cause=\"") + ending.Cause + "\""), std::string::npos)
          << door.LogText();
    }
  }
}

// A door's own UpperCase and TrimLeft (global, another file), its struct
// Shared and its own platform/ folder: it builds (the static link has no
// "multiple definition"), and the kit keeps using its own routines (it
// still reads door.cfg's drop-file kind).
TEST_P(StrangerDoors, ADoorsOwnNamesNeverMeetTheKits) {
  StrangerRun door(Door("names"), {});
  DoorRun run(door.Options);
  ASSERT_TRUE(run.WaitForCaller("Press ENTER.")) << Screens(run);
  EXPECT_TRUE(ScreenShows(run.Caller, "Mine: own:abc own:  x the door's own console")) << Screens(run);
  EXPECT_TRUE(ScreenShows(run.Caller, "Kit's: ABC/x/2")) << Screens(run);
  run.Child().CallerSend("\r");
  EXPECT_EQ(run.Wait(), 0) << Screens(run);
}

// The shared library exports the public API and nothing else: every defined
// dynamic symbol is a portico:: name.
TEST(StrangerDoorsLibrary, EveryExportedSymbolIsAPorticoName) {
  ASSERT_EQ(Kit().Problems, "");
  const CommandResult symbols =
      RunCommand("nm -D --defined-only " + Quoted(Kit().Lib() + "/libportico.so.1"));
  ASSERT_EQ(symbols.Status, 0) << symbols.Output;
  std::istringstream in(symbols.Output);
  int exported = 0;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string address, type, name;
    fields >> address >> type >> name;
    if (type == "A") continue;  // the version node
    const std::string bare = name.substr(0, name.find('@'));
    int status = 0;
    char* demangled = abi::__cxa_demangle(bare.c_str(), nullptr, nullptr, &status);
    const std::string readable = status == 0 && demangled ? demangled : bare;
    free(demangled);
    EXPECT_EQ(readable.rfind("portico::", 0), 0u) << readable;
    ++exported;
  }
  EXPECT_GT(exported, 0) << symbols.Output;
}

// pkg-config gives a door the include root and nothing of ncurses.
TEST(StrangerDoorsLibrary, PkgConfigGivesTheIncludeRootAndNoDefines) {
  ASSERT_EQ(Kit().Problems, "");
  const CommandResult cflags = RunCommand(Kit().PkgConfig("--cflags portico"));
  ASSERT_EQ(cflags.Status, 0) << cflags.Output;
  const std::string flags = Trimmed(cflags.Output);
  ASSERT_EQ(flags.rfind("-I", 0), 0u) << flags;
  ASSERT_EQ(flags.find(' '), std::string::npos) << flags;  // one flag, no -D
  EXPECT_EQ(fs::weakly_canonical(flags.substr(2)), fs::weakly_canonical(Kit().Prefix / "include")) << flags;
}

}  // namespace
