// A door started with DoorStart and no configuration file: which drop file is
// found (which files are in the folder, which one is read), the BBS's and the
// sysop's names taken from it, /L, and the ending when there is none.
//
// The drop files are real ones, read from docs/examples/nodes: each was
// written by the BBS its directory is named after (Magicka's door32.sys, WWIV's
// door.sys and dorinfo1.def, Synchronet's upper-case DORINFO1.DEF, Mystic's
// DOOR.SYS and DORINFO1.DEF), each with a caller of its own, so the caller's
// name read tells which file was read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <portico/platform/clock/clock.h>
#include "support/kit_fixture.h"
#include "support/screen_dump.h"
#include "support/scratch_dir.h"

using namespace portico;

namespace {

namespace fs = std::filesystem;

// A real drop file from docs/examples/nodes, and the caller it names.
struct RealFile {
  const char* Source;
  const char* Caller;
};
const RealFile kMagickaDoor32 = {"magicka-socket/node1/door32.sys", "Mags Caller"};
const RealFile kWwivDoorSys = {"wwiv/temp/door.sys", "Wanda Caller"};
// WWIV writes this DOOR32.SYS (comm type 0, local) beside its door.sys.
const RealFile kWwivDoor32 = {"wwiv/temp/door32.sys", "Wanda Caller"};
const RealFile kSynchronetDorInfo = {"synchronet-dorinfo/DORINFO1.DEF", "JANE CALLER"};
const RealFile kMysticDorInfo = {"mystic-dorinfo/temp1/DORINFO1.DEF", "Mark"};

std::string Bytes(const RealFile& file) {
  std::ifstream in(std::string(SOURCE_DIR) + "/docs/examples/nodes/" + file.Source, std::ios::binary);
  EXPECT_TRUE(in.good()) << file.Source;
  return {std::istreambuf_iterator<char>(in), {}};
}

// A POSIX pattern that matches text as it is.
std::string Literally(std::string_view text) {
  std::string pattern;
  for (char c : text) {
    if (std::string_view(".[]()*+?{}|^$\\").find(c) != std::string_view::npos) pattern += '\\';
    pattern += c;
  }
  return pattern;
}

// Each test in both flavours: the start-up defaults as DoorStart runs them,
// no configuration file, and a folder for the drop files that /D names.
class StartWithoutConfigTest : public FlavourTest {
 protected:
  void SetUp() override {
    FlavourTest::SetUp();
    ConSetEchoToStderr(false);
    ClockUseFake(true);
    DoorInitDefaults();
    SetNoConfigFile(true);
  }
  void TearDown() override {
    SetNoConfigFile(false);
    SetDropFileToRead({});
    FlavourTest::TearDown();
  }
  // What DoorOpen does before it opens the line: the settings (the command
  // line, the drop file found), then the drop file read.
  void Read(const std::vector<std::string>& params) {
    SetParamsForTest(params);
    DoorState.NodeNumber = 1;
    SetDropFileToRead({});
    ReadSettingsWithoutConfig();
    ReadDropFile();
  }
  // The name FindDropFile() chose, as it is on disk; empty for none.
  std::string Found(const std::vector<std::string>& params) {
    SetParamsForTest(params);
    DoorState.NodeNumber = 1;
    ParseCommandLine();
    const auto found = FindDropFile();
    return found ? fs::path(found->Path).filename().string() : std::string();
  }
  bool Dos() const { return GetParam() == Flavour::Dos; }
  ScratchDir dir_;
};

TEST_P(StartWithoutConfigTest, WhichFilesAreThereDecidesWhichOneIsRead) {
  struct Case {
    const char* What;
    std::vector<std::pair<std::string, const RealFile*>> Files;  // nullptr: a directory of that name
    std::vector<std::string> Switches;                            // besides /D
    std::string Read;                                             // the file read; empty for none
    const char* Caller;
  };
  const Case cases[] = {
      {"DOOR32.SYS first",
       {{"DOOR32.SYS", &kMagickaDoor32}, {"DOOR.SYS", &kWwivDoorSys}, {"DORINFO1.DEF", &kSynchronetDorInfo}},
       {}, "DOOR32.SYS", kMagickaDoor32.Caller},
      {"DOOR.SYS before DORINFO1.DEF, lower case",
       {{"door.sys", &kWwivDoorSys}, {"dorinfo1.def", &kSynchronetDorInfo}}, {}, "door.sys", kWwivDoorSys.Caller},
      {"a local DOOR32.SYS gives way to the DOOR.SYS beside it (WWIV)",
       {{"door32.sys", &kWwivDoor32}, {"door.sys", &kWwivDoorSys}}, {}, "door.sys", kWwivDoorSys.Caller},
      {"DORINFO1.DEF alone", {{"DORINFO1.DEF", &kSynchronetDorInfo}}, {}, "DORINFO1.DEF",
       kSynchronetDorInfo.Caller},
      {"the node's DORINFO before DORINFO1.DEF",
       {{"DORINFO1.DEF", &kSynchronetDorInfo}, {"dorinfo3.def", &kMysticDorInfo}}, {"/N3"}, "dorinfo3.def",
       kMysticDorInfo.Caller},
      {"DORINFO1.DEF when the node has none", {{"DORINFO1.DEF", &kSynchronetDorInfo}}, {"/N3"}, "DORINFO1.DEF",
       kSynchronetDorInfo.Caller},
      {"another node's DORINFO is not taken", {{"DORINFO2.DEF", &kSynchronetDorInfo}}, {"/N3"}, "", ""},
      {"without /N only DORINFO1.DEF", {{"DORINFO3.DEF", &kSynchronetDorInfo}}, {}, "", ""},
      {"a two-digit node", {{"DORINFO12.DEF", &kMysticDorInfo}, {"DORINFO1.DEF", &kSynchronetDorInfo}}, {"/N12"},
       "DORINFO12.DEF", kMysticDorInfo.Caller},
      {"DOOR.SYS before the node's DORINFO", {{"DORINFO12.DEF", &kMysticDorInfo}, {"Door.Sys", &kWwivDoorSys}},
       {"/N12"}, "Door.Sys", kWwivDoorSys.Caller},
      {"mixed case", {{"DoOr.SyS", &kWwivDoorSys}, {"Door32.Sys", &kMagickaDoor32}}, {}, "Door32.Sys",
       kMagickaDoor32.Caller},
      {"a directory named DOOR32.SYS is passed over", {{"door32.sys", nullptr}, {"DOOR.SYS", &kWwivDoorSys}}, {},
       "DOOR.SYS", kWwivDoorSys.Caller},
      {"an empty folder", {}, {}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    ScratchDir node;
    for (const auto& [name, file] : c.Files) {
      if (file) node.Write(name, Bytes(*file));
      else node.MakeDir(name);
    }
    std::vector<std::string> params = {"/D" + node.Path()};
    params.insert(params.end(), c.Switches.begin(), c.Switches.end());
    EXPECT_EQ(Found(params), c.Read);
    if (c.Read.empty()) continue;
    Read(params);
    EXPECT_EQ(DoorState.UserFullName, c.Caller);
    EXPECT_FALSE(DoorState.LocalMode);
  }
}

// With no /D the drop file is the one in the working directory.
TEST_P(StartWithoutConfigTest, WithoutDTheWorkingDirectoryIsSearched) {
  dir_.Write("door.sys", Bytes(kWwivDoorSys));
  const fs::path before = fs::current_path();
  fs::current_path(dir_.Path());
  EXPECT_EQ(Found({"/N2"}), "door.sys");
  Read({"/N2"});
  fs::current_path(before);
  EXPECT_EQ(DoorState.UserFullName, kWwivDoorSys.Caller);
  EXPECT_EQ(DoorState.DropFileKind, 2);
}

// Where each BBS's file holds the BBS's and the sysop's names, they are taken;
// where it does not, the fields stay empty rather than take a wrong line.
TEST_P(StartWithoutConfigTest, BbsAndSysopNamesComeFromTheDropFileThatHoldsThem) {
  struct Case {
    const char* Name;  // in the folder
    RealFile File;
    std::string Bbs, Sysop, SysopFirst, SysopLast;
  };
  const Case cases[] = {
      // lines 1, 2 and 3, upper case as Synchronet writes them
      {"DORINFO1.DEF", kSynchronetDorInfo, "SYNCHRONET TEST BBS", "SAM SYSOP", "SAM", "SYSOP"},
      // WWIV: the whole name on line 2, line 3 blank
      {"dorinfo1.def", {"wwiv/temp/dorinfo1.def", "WANDA"}, "WWIV Test BBS", "Sam Sysop", "Sam", "Sysop"},
      {"DORINFO1.DEF", kMysticDorInfo, "Mystic Test BBS", "Sam Sysop", "Sam", "Sysop"},
      // DOOR.SYS line 35; no line names the BBS
      {"door.sys", kWwivDoorSys, "", "Sam Sysop", "Sam", "Sysop"},
      {"DOOR.SYS", {"mystic/temp1/DOOR.SYS", "Mark Caller"}, "", "Sam Sysop", "Sam", "Sysop"},
      // DOOR32.SYS line 4 is the BBS's identification: its software ("Magicka
      // 0.14", "Mystic 1.10"), or ENiGMA½'s board name; the BBS's name when
      // nothing better gives one
      {"door32.sys", kMagickaDoor32, "Magicka 0.14", "", "", ""},
      {"door32.sys", {"mystic-door32/temp1/door32.sys", "Mark Caller"}, "Mystic 1.10", "", "", ""},
      {"door32.sys", {"enigma-door32/door32.sys", "Jane Caller"}, "Interop Test BBS", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.File.Source);
    ScratchDir node;
    node.Write(c.Name, Bytes(c.File));
    DoorState.BbsName = "left from before";
    DoorState.SysopName = DoorState.SysopFirstName = DoorState.SysopLastName = "left from before";
    Read({"/D" + node.Path()});
    EXPECT_EQ(DoorState.UserFullName, c.File.Caller);
    EXPECT_EQ(DoorState.BbsName, c.Bbs);
    EXPECT_EQ(DoorState.SysopName, c.Sysop);
    EXPECT_EQ(DoorState.SysopFirstName, c.SysopFirst);
    EXPECT_EQ(DoorState.SysopLastName, c.SysopLast);
  }
}

// A configuration file still names the BBS and the sysop, whatever the drop
// file says, as it always has.
TEST_P(StartWithoutConfigTest, WithAConfigurationFileTheNamesAreTheConfigurations) {
  SetNoConfigFile(false);
  ScratchDir node;
  node.Write("DORINFO1.DEF", Bytes(kSynchronetDorInfo));
  DoorState.ConfigFileName = dir_.Write("door.cfg", JoinLines({"Config BBS", "Config Sysop", "DORINFO.DEF", "0"}));
  SetParamsForTest({"/D" + node.Path()});
  DoorState.NodeNumber = 1;  // as DoorOpen leaves it
  SetDropFileToRead({});
  ReadConfigFile();
  ReadDropFile();
  EXPECT_EQ(DoorState.UserFullName, kSynchronetDorInfo.Caller);
  EXPECT_EQ(DoorState.BbsName, "Config BBS");
  if (Dos()) EXPECT_EQ(DoorState.SysopFirstName + "|" + DoorState.SysopLastName, "Config|Sysop");
  else EXPECT_EQ(DoorState.SysopName, "Config Sysop");
}

// /L is a local session even with drop files in the folder: none is read.
TEST_P(StartWithoutConfigTest, LocalSwitchReadsNoDropFile) {
  ScratchDir node;
  node.Write("DOOR.SYS", Bytes(kWwivDoorSys));
  SetParamsForTest({"/D" + node.Path(), "/L"});
  ReadSettingsWithoutConfig();
  EXPECT_EQ(DoorState.DropFileKind, 1);
  EXPECT_EQ(DoorState.SysopName, "Sysop");
  EXPECT_EQ(DoorState.SysopFirstName, "Sysop");
  EXPECT_EQ(DoorState.BbsName, "");
}

TEST_P(StartWithoutConfigTest, NoDropFileMessageNamesTheFolderAndEveryNameLookedFor) {
  DoorState.NodeNumber = 1;  // as DoorOpen leaves it before the command line
  SetParamsForTest({"/D" + dir_.Path(), "/N3"});
  ParseCommandLine();
  EXPECT_EQ(NoDropFileMessage(),
            "HEY! No drop file found: looked for BBSDEV.DRP, DOOR32.SYS, DOOR.SYS, DORINFO3.DEF or DORINFO1.DEF "
            "(in any letter case) in " +
                dir_.Path() + "/");
  DoorState.NodeNumber = 1;
  SetParamsForTest({"/D" + dir_.Path()});
  ParseCommandLine();
  EXPECT_EQ(NoDropFileMessage(),
            "HEY! No drop file found: looked for BBSDEV.DRP, DOOR32.SYS, DOOR.SYS or DORINFO1.DEF (in any letter case) in " +
                dir_.Path() + "/");
  // A folder too long for the message keeps its end, and every name. (A
  // switch keeps 255 characters, so the folder is under that.)
  const std::string deep = dir_.MakeDir(std::string(100, 'a') + "/" + std::string(100, 'b') + "/node7");
  SetParamsForTest({"/D" + deep, "/N7"});
  ParseCommandLine();
  const std::string message = NoDropFileMessage();
  EXPECT_LE(message.size(), 255u);
  EXPECT_EQ(message.rfind("HEY! No drop file found: looked for BBSDEV.DRP, DOOR32.SYS, DOOR.SYS, DORINFO7.DEF or DORINFO1.DEF", 0),
            0u)
      << message;
  EXPECT_NE(message.find(" in ..."), std::string::npos) << message;
  EXPECT_EQ(message.substr(message.size() - 12), "bbbbb/node7/") << message;
}

TEST_P(StartWithoutConfigTest, NoDropFileEndsTheDoorWithTheMessage) {
  ScratchDir node;
  node.Write("DORINFO2.DEF", Bytes(kSynchronetDorInfo));  // another node's
  SetParamsForTest({"/D" + node.Path(), "/N3"});
  ParseCommandLine();
  const std::string message = NoDropFileMessage();
  EXPECT_EXIT((KitTest::EchoToStderr(), ReadSettingsWithoutConfig()), ::testing::ExitedWithCode(Dos() ? 1 : 255),
              Literally(message));
}

// /? (or ?) before any drop file: the door's own usage, then the kit's
// switches for the flavour, and exit code 1.
TEST_P(StartWithoutConfigTest, QuestionMarkShowsTheDoorsUsageAndTheKitsSwitches) {
  const struct {
    const char* First;
    bool Asks;
  } firsts[] = {{"/?", true}, {"?", true}, {"-?", !Dos()}, {"/D/bbs/node1", false}, {"/?x", false}, {"", false}};
  for (const auto& f : firsts) {
    SetParamsForTest(*f.First ? std::vector<std::string>{f.First} : std::vector<std::string>{});
    EXPECT_EQ(DoorAskedForHelp(), f.Asks) << f.First;
  }
  const std::string both = "Hello 1\\.0, a door that greets\n.*the greetings are in hello\\.dat\n.*Switches:\n"
                           ".*/\\?       This screen\n.*/D<dir>.*/L .*/N<n> ";
  const std::string pattern = Dos() ? both + "[^/]*$" : both + ".*/H<n>.*/T<min>.*/I<min>.*/U ";
  EXPECT_EXIT((DumpScreenAtExit(), ShowDoorUsage("Hello", "Hello 1.0, a door that greets\nthe greetings are in hello.dat")),
              ::testing::ExitedWithCode(1), pattern);
  // No usage text: the door's name heads the screen.
  EXPECT_EXIT((DumpScreenAtExit(), ShowDoorUsage("Hello", "")), ::testing::ExitedWithCode(1), "\\|Hello\n.*Switches:");
}

INSTANTIATE_TEST_SUITE_P(Flavours, StartWithoutConfigTest, ::testing::Values(Flavour::Dos, Flavour::Os2),
                         FlavourName);

}  // namespace
