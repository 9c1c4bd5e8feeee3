// DOOR.SYS and DORINFOn.DEF, line by line for each program, and the readers
// on real files as a BBS writes them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <portico/platform/clock/clock.h>
#include "support/drop_file_table.h"
#include "support/kit_fixture.h"
#include "support/scratch_dir.h"
#include "support/screen_dump.h"
#include "support/sysop_pty.h"

using namespace portico;

namespace {

using namespace drop_file_table;

const Lines kDoorSys = {
    "COM1:", "19200", "8", "2", "19200", "Y", "Y", "Y", "Y", "John Quincy Public", "Springfield, IL",
    "217-555-0100", "217-555-0199", "SECRET", "100", "12", "12/23/97", "3600", "60", "GR",
    // 21-35: what the readers never look at; 36: the alias.
    "Y", "Y", "Y", "Y", "Y", "Y", "Y", "Y", "Y", "Y", "Y", "Y", "Y", "Y", "Y", "  The Shadow  "};

const Lines kDorInfo = {"Portico BBS", "SYSOP", "NAME", "COM1", "2400 BAUD,N,8,1", "0", "John", "Public",
                        "Springfield, IL", "1", "100", "60"};

// Views of the fields only these files set, beside the shared ones.
std::string Port() {
  return "port=" + std::to_string(DoorState.ComPort) + (DoorState.LocalMode ? " local" : " remote");
}
std::string Location() { return DoorState.UserLocation + "|" + DoorState.UserPhone; }

TEST(DoorSysLines, EachLineAsEachProgramReadsIt) {
  RunLineCases(kDoorSys, ApplyDoorSysLines, {
      {{}, Port, "port=1 remote", "port=1 remote"},
      {{{1, "COM0:"}}, Port, "port=0 local", "port=0 local"},
      {{{1, "COM2"}}, Port, "port=2 remote", "port=2 remote"},
      {{{1, "COM10:"}}, Port, "port=0 local", "port=1 remote"},  // "1:" is no number
      {{{1, "COM1: "}}, Port, "port=0 local", "port=1 remote"},
      {{{1, "COM"}}, Port, "port=0 local", "port=0 local"},
      {{{1, ""}}, Port, "port=0 local", "port=0 local"},
      {{{4, "7"}}, Node, "1", "7"},
      {{{4, "300"}}, Node, "1", "44"},
      {{}, Rate, "19200", "19200"},
      {{{5, "115200"}}, Rate, "49664", "115200"},
      {{{5, " 2400"}}, Rate, "2400", "2400"},
      {{{5, "2400 "}}, Rate, "0", "0"},
      {{{5, "fast"}}, Rate, "0", "0"},
      {{}, Names, "John Quincy Public|JOHN|QUINCYPUBLIC", "John Quincy Public"},
      {{{10, "Cher"}}, Names, "Cher|CHER|", "Cher"},
      {{{10, "ann  lee"}}, Names, "ann  lee|ANN|LEE", "ann  lee"},
      {{{10, " Leading Blank"}}, Names, " Leading Blank||LEADINGBLANK", " Leading Blank"},
      {{{10, ""}}, Names, "||", ""},
      {{{11, " Here "}, {12, "555 "}}, Location, " Here |555 ", " Here |555 "},
      {{}, Security, "100", "100"},
      {{{15, "70000"}}, Security, "4464", "4464"},
      {{{15, "100 "}}, Security, "0", "0"},
      {{}, Minutes, "60", "60"},
      {{{19, "1440"}}, Minutes, "999", "1440"},
      {{{19, "1000"}}, Minutes, "999", "1000"},
      {{{19, "999"}}, Minutes, "999", "999"},
      // Beyond 16 bits: the most a count of minutes holds, never wrapped round.
      {{{19, "40000"}}, Minutes, "999", "32767"},
      {{{19, "70000"}}, Minutes, "999", "32767"},
      {{{19, "-5"}}, Minutes, "-5", "-5"},
      {{{19, ""}}, Minutes, "0", "0"},
      {{}, Graphics, "3", "ansi"},
      {{{20, "RIP"}}, Graphics, "5", "ansi"},
      {{{20, "gr"}}, Graphics, "1", "plain"},
      {{{20, "GR "}}, Graphics, "1", "plain"},
      {{{20, "NG"}}, Graphics, "1", "plain"},
      {{{20, ""}}, Graphics, "1", "plain"},
  });
}

// Line 21 is the caller's screen length, as BBSes write it (x84's DOOR.SYS
// writer, x84/bbs/door.py, puts the session's page height there, after "GR").
TEST(DoorSysLines, TheCallersScreenRowsFromLine21) {
  const auto rows = [] { return std::to_string(DoorState.ScreenRows); };
  RunLineCases(kDoorSys, ApplyDoorSysLines, {
      {{}, rows, "24", "24"},  // "Y": no number
      {{{21, "30"}}, rows, "30", "30"},
      {{{21, " 43 "}}, rows, "43", "43"},
      {{{21, "10"}}, rows, "10", "10"},
      {{{21, "200"}}, rows, "200", "200"},
      {{{21, "9"}}, rows, "24", "24"},
      {{{21, "201"}}, rows, "24", "24"},
      {{{21, "280"}}, rows, "24", "24"},  // not cut to eight bits
      {{{21, "-25"}}, rows, "24", "24"},
      {{{21, "25 rows"}}, rows, "24", "24"},
      {{{21, ""}}, rows, "24", "24"},
  });
  KitTest::Fresh(Flavour::Os2);
  DoorState.ScreenRows = 50;
  ApplyDoorSysLines(With(kDoorSys, {{21, "50"}}, 20));
  EXPECT_EQ(DoorState.ScreenRows, 24) << "a file that stops before line 21";
}

TEST(DoorSysLines, Countdown2TakesTheAliasOnlyWithU) {
  struct Case {
    bool UseAlias;
    Lines File;
    std::string Full;
  } cases[] = {
      {false, kDoorSys, "John Quincy Public"},
      {true, kDoorSys, "The Shadow"},
      {true, With(kDoorSys, {{36, "   "}}), "John Quincy Public"},
      {true, With(kDoorSys, {}, 35), "John Quincy Public"},
      {true, With(kDoorSys, {}, 20), "John Quincy Public"},
  };
  for (const auto& c : cases) {
    KitTest::Fresh(Flavour::Os2);
    DoorState.UseAlias = c.UseAlias;
    EXPECT_EQ(DoorSysLinesWanted(), c.UseAlias ? 36u : 20u);
    ApplyDoorSysLines(c.File);
    EXPECT_EQ(DoorState.UserFullName, c.Full) << c.UseAlias << " " << c.File.size() << " lines";
  }
  KitTest::Fresh(Flavour::Dos);
  EXPECT_EQ(DoorSysLinesWanted(), 20u);
}

TEST(DorInfoLines, EachLineAsEachProgramReadsIt) {
  RunLineCases(kDorInfo, ApplyDorInfoLines, {
      {{}, Port, "port=1 remote", "port=1 remote"},
      {{{4, "COM0"}}, Port, "port=0 local", "port=0 local"},
      {{{4, "COM12"}}, Port, "port=1 remote", "port=1 remote"},
      {{{4, "COM"}}, Port, "port=0 local", "port=0 local"},
      {{{4, "COM1"}, {5, "0 BAUD"}}, Port, "port=1 local", "port=1 local"},
      {{{5, "LOCAL"}}, Port, "port=1 local", "port=1 local"},
      // Line 5 without BAUD: both programs take it up to its first blank.
      {{{5, "38400"}}, Port, "port=1 remote", "port=1 remote"},
      {{{5, "LOCAL"}}, Port, "port=1 local", "port=1 local"},
      {{{5, "local"}}, Port, "port=1 local", "port=1 local"},
      {{{5, ""}}, Port, "port=1 local", "port=1 local"},
      {{{5, " 57600"}}, Port, "port=1 local", "port=1 local"},
      {{{5, "fast"}}, Port, "port=1 local", "port=1 local"},
      {{}, Rate, "2400", "2400"},
      {{{5, "19200BAUD"}}, Rate, "1920", "0"},  // one character always goes before BAUD
      {{{5, "19200 baud,n,8,1"}}, Rate, "19200", "19200"},
      {{{5, "115200 BAUD,N,8,1"}}, Rate, "49664", "115200"},
      {{{5, " 9600 BAUD"}}, Rate, "9600", "0"},
      {{{5, "5BAUD"}}, Rate, "0", "0"},  // BAUD at position 2: nothing before the dropped character
      {{{5, "38400"}}, Rate, "38400", "38400"},
      {{{5, "57600"}}, Rate, "57600", "57600"},
      {{{5, "115200"}}, Rate, "49664", "115200"},
      {{{5, "57600 N,8,1"}}, Rate, "57600", "57600"},
      {{{5, "19200,N,8,1"}}, Rate, "0", "0"},
      {{{5, "LOCAL"}}, Rate, "0", "0"},
      {{{5, "65536 BAUD"}}, Port, "port=1 local", "port=1 remote"},  // 0 in 16 bits
      {{}, Names, "John Public|JOHN|PUBLIC", "John Public"},
      {{{7, "Cher"}, {8, ""}}, Names, "Cher|CHER|", "Cher"},
      {{{7, "mary ann"}, {8, "  smith"}}, Names, "mary ann   smith|MARY ANN|  SMITH", "mary ann   smith"},
      {{{9, " Springfield "}}, Location, " Springfield |", " Springfield |"},
      {{}, Graphics, "3", "ansi"},
      {{{10, "0"}}, Graphics, "1", "plain"},
      {{{10, "2"}}, Graphics, "5", "ansi"},
      {{{10, "3"}}, Graphics, "3", "ansi"},
      {{{10, "7"}}, Graphics, "7", "ansi"},
      {{{10, "300"}}, Graphics, "44", "ansi"},
      {{{10, " 1  "}}, Graphics, "3", "plain"},
      {{{10, "x"}}, Graphics, "1", "plain"},
      {{{10, "-1"}}, Graphics, "255", "plain"},
      {{}, Security, "100", "100"},
      {{{11, "100  "}}, Security, "100", "0"},
      {{}, Minutes, "60", "60"},
      {{{12, " 60 "}}, Minutes, "60", "0"},
      {{{12, "40000"}}, Minutes, "32767", "32767"},
      {{{12, "-70000"}}, Minutes, "-32768", "-32768"},
  });
}

TEST(DropFileLines, ShortFilesReadMissingLinesAsEmpty) {
  for (Flavour flavour : {Flavour::Dos, Flavour::Os2}) {
    KitTest::Fresh(flavour);
    ApplyDoorSysLines({"COM1:", "19200", "8"});
    EXPECT_EQ(Port(), "port=1 remote");
    EXPECT_EQ(DoorState.BaudRate, 0);
    EXPECT_EQ(DoorState.MinutesLeft, 0);
    EXPECT_EQ(DoorState.UserFullName, "");

    KitTest::Fresh(flavour);
    ApplyDorInfoLines({});
    EXPECT_EQ(Port(), "port=0 local");
    EXPECT_EQ(DoorState.MinutesLeft, 0);
  }
}

// The readers on files: names built from DropFilePath and the node, found in
// any case, CR LF line ends, and the endings when a file cannot be opened.
TEST_P(DropFileTest, DoorSysWithCrLfInLowerCaseReadsLikeTheTable) {
  dir_.Write("node2/door.sys", Crlf(kDoorSys));
  NodeDir("node2");
  DoorState.DropFileKind = 2;
  ReadDropFile();
  EXPECT_EQ(DoorState.ComPort, Dos() ? 0 : 1);  // countdown hands the driver a 0-based port
  EXPECT_FALSE(DoorState.LocalMode);
  EXPECT_EQ(DoorState.BaudRate, 19200);
  EXPECT_EQ(DoorState.UserFullName, "John Quincy Public");
  EXPECT_EQ(DoorState.MinutesLeft, 60);
  EXPECT_EQ(Graphics(), Dos() ? "3" : "ansi");  // "GR" is "GR" with CR LF too
  EXPECT_EQ(DoorState.NodeNumber, Dos() ? 1 : 2);
}

TEST_P(DropFileTest, DoorSysWithLfReadsTheSameAsWithCrLf) {
  std::string lf;
  for (const auto& l : kDoorSys) lf += l + "\n";
  dir_.Write("a/DOOR.SYS", Crlf(kDoorSys));
  dir_.Write("b/DOOR.SYS", lf);
  DoorState.DropFileKind = 2;
  NodeDir("a");
  ReadDropFile();
  const std::string a = Port() + Rate() + Names() + Location() + Security() + Minutes() + Graphics();
  KitTest::Fresh(GetParam());
  DoorState.DropFileKind = 2;
  NodeDir("b");
  ReadDropFile();
  EXPECT_EQ(Port() + Rate() + Names() + Location() + Security() + Minutes() + Graphics(), a);
}

TEST_P(DropFileTest, DorInfoNameCarriesTheNodeAndZeroBecomesOneAfterwards) {
  dir_.Write("n/dorinfo3.def", Crlf(kDorInfo));
  dir_.Write("n/dorinfo0.def", Crlf(With(kDorInfo, {{7, "Zero"}, {8, ""}})));
  DoorState.DropFileKind = 3;
  NodeDir("n");
  DoorState.NodeNumber = 3;
  EXPECT_EQ(DorInfoFileName(), DoorState.DropFilePath + "DORINFO3.DEF");
  ReadDropFile();
  EXPECT_EQ(DoorState.UserFullName, "John Public");
  EXPECT_EQ(DoorState.NodeNumber, 3);

  DoorState.NodeNumber = 0;  // /N0
  ReadDropFile();
  EXPECT_EQ(DoorState.UserFullName, "Zero");
  EXPECT_EQ(DoorState.NodeNumber, 1);
}

// DORINFO1.DEF as ENiGMA½ writes it: the bare rate on line 5 and a 13th line.
// A caller on COM1 at 57600 in both programs, not a local session.
TEST_P(DropFileTest, DorInfoWithABareRateAsALinuxBbsWritesItIsARemoteCaller) {
  dir_.Write("node/DORINFO1.DEF", Crlf({"Interop Test BBS", "testcaller", "testcaller", "COM1", "57600", "0",
                                        "testcaller", "testcaller", "Springfield", "2", "100", "546", "-1"}));
  NodeDir("node");
  DoorState.DropFileKind = 3;
  ReadDropFile();
  EXPECT_FALSE(DoorState.LocalMode);
  EXPECT_EQ(DoorState.ComPort, Dos() ? 0 : 1);
  EXPECT_EQ(DoorState.BaudRate, 57600);
  EXPECT_EQ(DoorState.UserFullName, "testcaller testcaller");
  EXPECT_EQ(DoorState.MinutesLeft, 546);
  EXPECT_EQ(Graphics(), Dos() ? "5" : "ansi");
}

TEST_P(DropFileTest, CountdownUpperCasesTheNamesAndMovesThePortToZeroBased) {
  dir_.Write("DORINFO1.DEF", Crlf(With(kDorInfo, {{4, "COM0"}, {7, "john"}, {8, "public"}})));
  NodeDir("");
  DoorState.DropFileKind = 3;
  ReadDropFile();
  EXPECT_TRUE(DoorState.LocalMode);
  if (Dos()) {
    EXPECT_EQ(DoorState.ComPort, -1);
    EXPECT_EQ(DoorState.UserFullName, "john public");
    EXPECT_EQ(DoorState.UserFirstName, "JOHN");
    EXPECT_EQ(DoorState.UserLastName, "PUBLIC");
  } else {
    EXPECT_EQ(DoorState.ComPort, 0);
    EXPECT_EQ(DoorState.UserFullName, "john public");
  }
}

TEST_P(DropFileTest, HugeOrBinaryFilesGiveWhatTheirFirstLinesSay) {
  const std::string huge = dir_.Write("DOOR.SYS", "");
  ASSERT_EQ(truncate(huge.c_str(), 100L * 1024 * 1024), 0);
  NodeDir("");
  DoorState.DropFileKind = 2;
  // 100 MB of NUL bytes (what a crash can leave) say nothing, least of all
  // "no caller": the drop-file error, never a local session.
  EXPECT_EXIT((DumpScreenAtExit(), ReadDropFile()), ::testing::ExitedWithCode(Dos() ? 1 : 255),
              Starting("0C|HEY! DOOR.SYS Can't be opened for input!\n0C|DOOR.SYS is empty\n"));

  std::string binary;
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 37 + 11) & 0xFF);
  dir_.Write("DOOR.SYS", "COM2:\r\n" + binary);
  ReadDropFile();
  EXPECT_EQ(DoorState.ComPort, Dos() ? 1 : 2);
  EXPECT_FALSE(DoorState.LocalMode);
}

// The fatal ending's tones and pause (countdown: two 800/1000 Hz pairs of
// 100 ms each, then a second; countdown2: a second) are for a sysop reading
// the local screen; with no sysop's terminal the door ends at once.
TEST_P(DropFileTest, MissingDoorSysEndsWithItsMessageAndPausesOnlyForASysop) {
  NodeDir("empty");
  DoorState.DropFileKind = 2;
  for (const bool sysopTerminal : {false, true}) {
    SCOPED_TRACE(sysopTerminal ? "sysop's terminal" : "headless");
    SysopPty pty;
    if (sysopTerminal) ConInitForTest(pty.Slave());
    const char* waited = !sysopTerminal ? "waited 0 ms\n" : Dos() ? "waited 1400 ms\n" : "waited 1000 ms\n";
    EXPECT_EXIT((DumpScreenAtExit(), ReadDropFile()), ::testing::ExitedWithCode(Dos() ? 1 : 255),
                Exactly("0C|HEY! DOOR.SYS Can't be opened for input!\n" + std::string(waited)));
    ConResetForTest();
  }
}

TEST_P(DropFileTest, DirectoryNamedDoorSysCannotBeOpened) {
  dir_.MakeDir("node/door.sys");
  NodeDir("node");
  DoorState.DropFileKind = 2;
  EXPECT_EXIT((DumpScreenAtExit(), ReadDropFile()), ::testing::ExitedWithCode(Dos() ? 1 : 255),
              Starting("0C|HEY! DOOR.SYS Can't be opened for input!\n"));
}

TEST_P(DropFileTest, MissingDorInfoNamesTheNodeInItsMessage) {
  dir_.Write("node/dorinfo1.def", Crlf(kDorInfo));
  NodeDir("node");
  DoorState.NodeNumber = 44;  // /N300
  DoorState.DropFileKind = 3;
  EXPECT_EXIT((DumpScreenAtExit(), ReadDropFile()), ::testing::ExitedWithCode(Dos() ? 1 : 255),
              Starting("0C|HEY! DORINFO44.DEF Can't be opened for input!\n") + "waited [0-9]+ ms\n$");
}

INSTANTIATE_TEST_SUITE_P(Flavours, DropFileTest, ::testing::Values(Flavour::Dos, Flavour::Os2), FlavourName);

}  // namespace
