// DOOR32.SYS, line by line for each program, and the reader on files as a
// Linux BBS writes them.
#include <gtest/gtest.h>

#include <portico/platform/clock/clock.h>
#include "support/drop_file_table.h"
#include "support/kit_fixture.h"
#include "support/scratch_dir.h"
#include "support/screen_dump.h"

using namespace portico;

namespace {

using namespace drop_file_table;

// Comm type, handle, rate, BBS name, user record, real name, handle (alias),
// security level, minutes left, emulation, node.
const Lines kDoor32 = {"2",  "7",  "38400", "Portico BBS", "42", "John Quincy Public", "The Shadow",
                       "100", "60", "1",     "3"};

std::string Line() {
  return std::string(DoorState.LocalMode ? "local" : "remote") + " port=" + std::to_string(DoorState.ComPort) +
         " handle=" + std::to_string(DoorState.ComHandle) + (Door32Telnet() ? " telnet" : "");
}

TEST(Door32SysLines, EachLineAsEachProgramReadsIt) {
  const std::vector<LineCase> cases = {
      // Lines 1-2: only serial and telnet lines are remote, each on the BBS's handle.
      {{}, Line, "remote port=1 handle=7 telnet", "remote port=1 handle=7 telnet"},
      {{{1, "1"}}, Line, "remote port=1 handle=7", "remote port=1 handle=7"},
      {{{1, "0"}}, Line, "local port=0 handle=0", "local port=0 handle=0"},
      {{{1, "3"}}, Line, "local port=0 handle=0", "local port=0 handle=0"},
      {{{1, "-1"}}, Line, "local port=0 handle=0", "local port=0 handle=0"},
      {{{1, "2 "}}, Line, "local port=0 handle=0", "local port=0 handle=0"},  // numbers are not trimmed
      {{{1, ""}}, Line, "local port=0 handle=0", "local port=0 handle=0"},
      // -1 or 0: no handle, the door opens COM1; only a real handle takes telnet from the file.
      {{{2, "0"}}, Line, "remote port=1 handle=0", "remote port=1 handle=0"},
      {{{2, "-1"}}, Line, "remote port=1 handle=0", "remote port=1 handle=0"},
      {{{1, "1"}, {2, "-1"}}, Line, "remote port=1 handle=0", "remote port=1 handle=0"},
      {{{1, "0"}, {2, "-1"}}, Line, "local port=0 handle=0", "local port=0 handle=0"},
      {{{2, "-2"}}, Line, "remote port=1 handle=-2 telnet", "remote port=1 handle=-2 telnet"},
      {{{2, "$10"}}, Line, "remote port=1 handle=16 telnet", "remote port=1 handle=16 telnet"},
      {{{2, "socket"}}, Line, "remote port=1 handle=0", "remote port=1 handle=0"},
      // Line 3: the rate, 16 bits in countdown.
      {{}, Rate, "38400", "38400"},
      {{{3, "115200"}}, Rate, "49664", "115200"},
      {{{3, ""}}, Rate, "0", "0"},
      // Line 6, the real name: countdown's split and case; line 7 only with /U.
      {{}, Names, "John Quincy Public|JOHN|QUINCYPUBLIC", "John Quincy Public"},
      {{{6, "cher"}}, Names, "cher|CHER|", "cher"},
      {{{6, " Leading Blank"}}, Names, " Leading Blank||LEADINGBLANK", " Leading Blank"},
      {{}, Names, "John Quincy Public|JOHN|QUINCYPUBLIC", "The Shadow", {"/U"}},
      {{{7, "  Ghost  "}}, Names, "John Quincy Public|JOHN|QUINCYPUBLIC", "Ghost", {"-u"}},
      {{{7, "   "}}, Names, "John Quincy Public|JOHN|QUINCYPUBLIC", "John Quincy Public", {"/U"}},
      // Line 8: security level.
      {{}, Security, "100", "100"},
      {{{8, "70000"}}, Security, "4464", "4464"},
      // Line 9: minutes left, capped at 999 by countdown's reader.
      {{}, Minutes, "60", "60"},
      {{{9, "1440"}}, Minutes, "999", "1440"},
      // Beyond 16 bits: the most a count of minutes holds, never wrapped round.
      {{{9, "40000"}}, Minutes, "999", "32767"},
      {{{9, "70000"}}, Minutes, "999", "32767"},
      {{{9, "-5"}}, Minutes, "-5", "-5"},
      {{{9, "60 "}}, Minutes, "0", "0"},
      // Line 10: emulation.
      {{{10, "0"}}, Graphics, "1", "plain"},
      {{{10, "1"}}, Graphics, "3", "ansi"},
      {{{10, "2"}}, Graphics, "3", "ansi"},  // AVATAR terminals show ANSI
      {{{10, "3"}}, Graphics, "5", "ansi"},
      {{{10, "4"}}, Graphics, "3", "ansi"},
      {{{10, "300"}}, Graphics, "3", "ansi"},
      {{{10, "-1"}}, Graphics, "1", "plain"},
      {{{10, "ANSI"}}, Graphics, "1", "plain"},
      {{{10, ""}}, Graphics, "1", "plain"},
      // Line 11: the node, unless the command line gave one.
      {{}, Node, "3", "3"},
      {{{11, "300"}}, Node, "44", "44"},
      {{}, Node, "5", "5", {"/N5"}},
      {{}, Node, "0", "0", {"/N0"}},  // /N gave it, even as 0 (the drop-file step makes it 1)
      {{}, Node, "3", "3", {"/X5", "N5"}},
  };
  RunLineCases(kDoor32, ApplyDoor32SysLines, cases);
}

TEST(Door32SysLines, ShortFilesReadMissingLinesAsEmpty) {
  struct Case {
    Lines File;
    std::string Line, Names, Minutes, Node;
  } cases[] = {
      {{}, "local port=0 handle=0", "", "0", "0"},
      {{"2"}, "remote port=1 handle=0", "", "0", "0"},
      {{"1", "9", "19200", "BBS", "1", "Ann Lee"}, "remote port=1 handle=9", "Ann Lee", "0", "0"},
      {Lines(kDoor32.begin(), kDoor32.begin() + 10), "remote port=1 handle=7 telnet", "John Quincy Public", "60",
       "0"},
  };
  for (Flavour flavour : {Flavour::Dos, Flavour::Os2}) {
    for (const auto& c : cases) {
      KitTest::Fresh(flavour);
      SetParamsForTest({});
      ParseCommandLine();
      ApplyDoor32SysLines(c.File);
      const std::string at = std::to_string(c.File.size()) + " lines";
      EXPECT_EQ(Line(), c.Line) << at;
      EXPECT_EQ(DoorState.UserFullName, c.Names) << at;
      EXPECT_EQ(Minutes(), c.Minutes) << at;
      EXPECT_EQ(Node(), c.Node) << at;
    }
  }
}

// The reader on files: the node directory named by /D, the file in lower case
// with CR LF line ends, and the ending when it is not there.
class Door32FileTest : public DropFileTest {
 protected:
  void SetUp() override {
    DropFileTest::SetUp();
    DoorState.DropFileKind = 4;
  }
};

TEST_P(Door32FileTest, LowerCaseFileWithCrLfReadsLikeTheTable) {
  dir_.Write("node3/door32.sys", Crlf(kDoor32));
  NodeDir("node3");
  EXPECT_EQ(Door32SysFileName(), DoorState.DropFilePath + "DOOR32.SYS");
  ReadDropFile();
  EXPECT_FALSE(DoorState.LocalMode);
  EXPECT_EQ(DoorState.ComHandle, 7);
  EXPECT_EQ(DoorState.ComPort, Dos() ? 0 : 1);  // countdown's port is 0-based
  EXPECT_TRUE(Door32Telnet());
  EXPECT_EQ(DoorState.BaudRate, 38400);
  EXPECT_EQ(DoorState.UserFullName, "John Quincy Public");
  EXPECT_EQ(DoorState.MinutesLeft, 60);
  EXPECT_EQ(Graphics(), Dos() ? "3" : "ansi");
  EXPECT_EQ(DoorState.NodeNumber, 3);
}

// door32.sys as ENiGMA½ writes it for a door on standard input and output:
// telnet comm type and handle -1. A caller on COM1, no handle, no telnet.
TEST_P(Door32FileTest, HandleMinusOneFromALinuxBbsMeansTheDoorOpensCom1) {
  dir_.Write("node/door32.sys", Crlf({"2", "-1", "115200", "Interop Test BBS", "1", "Jane Caller", "testcaller",
                                      "100", "546", "1", "1"}));
  NodeDir("node");
  ReadDropFile();
  EXPECT_FALSE(DoorState.LocalMode);
  EXPECT_EQ(DoorState.ComHandle, 0);
  EXPECT_EQ(DoorState.ComPort, Dos() ? 0 : 1);
  EXPECT_FALSE(Door32Telnet());
  EXPECT_EQ(DoorState.UserFullName, "Jane Caller");
  EXPECT_EQ(DoorState.MinutesLeft, 546);
  EXPECT_EQ(DoorState.NodeNumber, 1);
}

TEST_P(Door32FileTest, NodeZeroBecomesOneAndTelnetIsForgottenByTheNextDropFile) {
  dir_.Write("n/DOOR32.SYS", Crlf(With(kDoor32, {{11, "0"}})));
  dir_.Write("n/door.sys", Crlf({"COM0:"}));
  NodeDir("n");
  ReadDropFile();
  EXPECT_EQ(DoorState.NodeNumber, 1);
  EXPECT_TRUE(Door32Telnet());
  DoorState.DropFileKind = 2;
  ReadDropFile();
  EXPECT_FALSE(Door32Telnet());
}

TEST_P(Door32FileTest, LocalCommTypeIsALocalSession) {
  dir_.Write("door32.sys", Crlf(With(kDoor32, {{1, "0"}, {2, "0"}})));
  NodeDir("");
  ReadDropFile();
  EXPECT_TRUE(DoorState.LocalMode);
  EXPECT_EQ(DoorState.ComPort, Dos() ? -1 : 0);
  EXPECT_FALSE(Door32Telnet());
}

TEST_P(Door32FileTest, MissingFileEndsWithItsMessage) {
  dir_.Write("node/door.sys", Crlf({"COM1:"}));  // another kind's file is no stand-in
  NodeDir("node");
  EXPECT_EXIT((DumpScreenAtExit(), ReadDropFile()), ::testing::ExitedWithCode(Dos() ? 1 : 255),
              Starting("0C|HEY! DOOR32.SYS Can't be opened for input!\n") + "waited [0-9]+ ms\n$");
}

TEST_P(Door32FileTest, DirectoryNamedDoor32SysCannotBeOpened) {
  dir_.MakeDir("node/Door32.Sys");
  NodeDir("node");
  EXPECT_EXIT((DumpScreenAtExit(), ReadDropFile()), ::testing::ExitedWithCode(Dos() ? 1 : 255),
              Starting("0C|HEY! DOOR32.SYS Can't be opened for input!\n"));
}

INSTANTIATE_TEST_SUITE_P(Flavours, Door32FileTest, ::testing::Values(Flavour::Dos, Flavour::Os2), FlavourName);

}  // namespace
