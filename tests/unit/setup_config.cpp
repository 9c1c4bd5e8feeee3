// The four-line configuration file: each line's rules, the order of the
// checks, and both programs' messages and exit codes.
#include <gtest/gtest.h>

#include <portico/platform/clock/clock.h>
#include <portico/platform/files/textfile.h>
#include "support/kit_fixture.h"
#include "support/scratch_dir.h"
#include "support/screen_dump.h"
#include "support/sysop_pty.h"

using namespace portico;

namespace {

using Lines = std::vector<Text>;

struct DosConfigCase {
  Lines In;
  ConfigVerdict Verdict;
  const char* Bbs;
  const char* SysopFirst;
  const char* SysopLast;
  uint8_t Kind;
  int32_t Baud;
  const char* KindShown;
};

TEST(ConfigLines, CountdownTrimsSplitsAndChecksEachLine) {
  const DosConfigCase cases[] = {
      {{"Portico BBS", "Sysop Name", "LOCAL", "0"}, ConfigVerdict::Accepted, "Portico BBS", "Sysop", "Name", 1, 0, ""},
      {{"  BBS  ", "  Ann  Lee  ", " door.sys ", " 38400 "}, ConfigVerdict::Accepted, "BBS", "Ann", " Lee", 2, 38400, ""},
      {{"B", "Solo", "dorinfo.def", "115200"}, ConfigVerdict::Accepted, "B", "Solo", "", 3, 115200, ""},
      {{"B", "Ann Lee Jr", "DoOr.SyS", "2400"}, ConfigVerdict::Accepted, "B", "Ann", "Lee Jr", 2, 2400, ""},
      {{"B", "S", " door32.sys ", "0"}, ConfigVerdict::Accepted, "B", "S", "", 4, 0, ""},
      {{"B", "S", "DOOR32", "0"}, ConfigVerdict::BadDropFileKind, "B", "S", "", 1, 0, "DOOR32"},
      // The line names the kind of drop file, not the file.
      {{"B", "S", "dorinfo1.def", "0"}, ConfigVerdict::BadDropFileKind, "B", "S", "", 1, 0, "DORINFO1.DEF"},
      // A file of one line: the kind is an empty text.
      {{"B"}, ConfigVerdict::BadDropFileKind, "B", "", "", 1, 0, ""},
      {{}, ConfigVerdict::BadDropFileKind, "", "", "", 1, 0, ""},
      // The kind is checked first: wrong in both lines reports only the kind.
      {{"B", "S", "door", "300"}, ConfigVerdict::BadDropFileKind, "B", "S", "", 1, 0, "DOOR"},
      {{"B", "S", "LOCAL", "300"}, ConfigVerdict::BadRate, "B", "S", "", 1, 0, "LOCAL"},
      {{"B", "S", "LOCAL", "1200"}, ConfigVerdict::BadRate, "B", "S", "", 1, 0, "LOCAL"},
      {{"B", "S", "LOCAL", "09600"}, ConfigVerdict::BadRate, "B", "S", "", 1, 0, "LOCAL"},
      {{"B", "S", "LOCAL", "9600 baud"}, ConfigVerdict::BadRate, "B", "S", "", 1, 0, "LOCAL"},
      {{"B", "S", "LOCAL", "$2580"}, ConfigVerdict::BadRate, "B", "S", "", 1, 0, "LOCAL"},
      {{"B", "S", "LOCAL", ""}, ConfigVerdict::BadRate, "B", "S", "", 1, 0, "LOCAL"},
      {{"B", "S", "DOOR.SYS"}, ConfigVerdict::BadRate, "B", "S", "", 2, 0, "DOOR.SYS"},
  };
  for (const auto& c : cases) {
    KitTest::Fresh(Flavour::Dos);
    DoorState.DropFileKind = 9;
    DoorState.ConfigBaud = 77;
    const ConfigReading r = ApplyConfigLines(c.In);
    const std::string at = c.In.size() > 3 ? c.In[2] + "/" + c.In[3] : "short file";
    EXPECT_EQ(r.Verdict, c.Verdict) << at;
    EXPECT_EQ(DoorState.BbsName, c.Bbs) << at;
    EXPECT_EQ(DoorState.SysopFirstName, c.SysopFirst) << at;
    EXPECT_EQ(DoorState.SysopLastName, c.SysopLast) << at;
    EXPECT_EQ(DoorState.DropFileKind, c.Kind) << at;
    EXPECT_EQ(DoorState.ConfigBaud, c.Baud) << at;
    EXPECT_EQ(r.KindShown, c.KindShown) << at;
  }
}

TEST(ConfigLines, CountdownTakesEveryRateOfTheTable) {
  const std::pair<const char*, int32_t> rates[] = {{"0", 0},         {"2400", 2400},   {"4800", 4800},
                                                   {"9600", 9600},   {"19200", 19200}, {"38400", 38400},
                                                   {"57600", 57600}, {"115200", 115200}};
  for (const auto& [text, value] : rates) {
    KitTest::Fresh(Flavour::Dos);
    EXPECT_EQ(ApplyConfigLines({"B", "S", "LOCAL", text}).Verdict, ConfigVerdict::Accepted) << text;
    EXPECT_EQ(DoorState.ConfigBaud, value) << text;
  }
}

struct Os2ConfigCase {
  Lines In;
  ConfigVerdict Verdict;
  const char* Sysop;
  uint8_t Kind;
  int16_t Inactivity;
  const char* KindShown;
};

TEST(ConfigLines, Countdown2KeepsTheSysopWholeAndReadsTheInactivityLimit) {
  const Os2ConfigCase cases[] = {
      {{"BBS", "  Ann  Lee  ", "Door.Sys", "10"}, ConfigVerdict::Accepted, "Ann  Lee", 2, 10, ""},
      {{"BBS", "Solo", "local", " 7 "}, ConfigVerdict::Accepted, "Solo", 1, 7, ""},
      {{"BBS", "S", "DORINFO.DEF", ""}, ConfigVerdict::Accepted, "S", 3, 0, ""},
      {{"BBS", "S", " Door32.Sys ", "3"}, ConfigVerdict::Accepted, "S", 4, 3, ""},
      {{"BBS", "S", "door32.def", "3"}, ConfigVerdict::BadDropFileKind, "S", 0, 3, "door32.def"},
      {{"BBS", "S", "LOCAL", "ten"}, ConfigVerdict::Accepted, "S", 1, 0, ""},
      {{"BBS", "S", "LOCAL", "-3"}, ConfigVerdict::Accepted, "S", 1, 5, ""},
      {{"BBS", "S", "LOCAL", "$10"}, ConfigVerdict::Accepted, "S", 1, 16, ""},
      // The field keeps the low 16 bits; a value negative there becomes 5 too.
      {{"BBS", "S", "LOCAL", "70000"}, ConfigVerdict::Accepted, "S", 1, 4464, ""},
      {{"BBS", "S", "LOCAL", "38400"}, ConfigVerdict::Accepted, "S", 1, 5, ""},
      // No rate check: a rate countdown rejects is just a number here.
      {{"BBS", "S", "LOCAL", "300"}, ConfigVerdict::Accepted, "S", 1, 300, ""},
      // The kind is shown trimmed, in the case the sysop wrote it.
      {{"BBS", "S", " dorinfo1.def ", "5"}, ConfigVerdict::BadDropFileKind, "S", 0, 5, "dorinfo1.def"},
      {{"BBS"}, ConfigVerdict::BadDropFileKind, "", 0, 0, ""},
  };
  for (const auto& c : cases) {
    KitTest::Fresh(Flavour::Os2);
    const ConfigReading r = ApplyConfigLines(c.In);
    const std::string at = c.In.size() > 3 ? c.In[2] + "/" + c.In[3] : "short file";
    EXPECT_EQ(r.Verdict, c.Verdict) << at;
    EXPECT_EQ(DoorState.BbsName, "BBS") << at;
    EXPECT_EQ(DoorState.SysopName, c.Sysop) << at;
    EXPECT_EQ(DoorState.DropFileKind, c.Kind) << at;
    EXPECT_EQ(DoorState.InactivityMinutes, c.Inactivity) << at;
    EXPECT_EQ(r.KindShown, c.KindShown) << at;
  }
}

// ReadConfigFile on real files: the lookup, the line ends, the switches after.
class ReadConfigTest : public FlavourTest {
 protected:
  void SetUp() override {
    FlavourTest::SetUp();
    ConSetEchoToStderr(false);
    ClockUseFake(true);
  }
  // Points the door at a configuration file with these bytes.
  void Config(std::string_view bytes, std::string_view name = "quelmark.cfg") {
    DoorState.ConfigFileName = dir_.Write(name, bytes);
  }
  int Code(int dos, int os2) const { return GetParam() == Flavour::Dos ? dos : os2; }
  ScratchDir dir_;
};

TEST_P(ReadConfigTest, ReadsAFileWrittenWithCrLfAndFindsItInAnyCase) {
  dir_.Write("quelmark.cfg", JoinLines({"  Portico BBS ", "Sysop Name", "door.sys", "38400"}));
  DoorState.ConfigFileName = dir_.Path() + "\\QUELMARK.CFG";
  ReadConfigFile();
  EXPECT_EQ(DoorState.BbsName, "Portico BBS");
  EXPECT_EQ(DoorState.DropFileKind, 2);
  if (GetParam() == Flavour::Dos) {
    EXPECT_EQ(DoorState.SysopFirstName, "Sysop");
    EXPECT_EQ(DoorState.SysopLastName, "Name");
    EXPECT_EQ(DoorState.ConfigBaud, 38400);
  } else {
    EXPECT_EQ(DoorState.SysopName, "Sysop Name");
    EXPECT_EQ(DoorState.InactivityMinutes, 5);  // 38400 is negative in 16 bits
  }
}

TEST_P(ReadConfigTest, LinesAfterTheFourthChangeNothing) {
  Config(JoinLines({"BBS", "Sysop Name", "DORINFO.DEF", "0", "LOCAL", "garbage \x01\xFF", "9"}, "\n"));
  ReadConfigFile();
  EXPECT_EQ(DoorState.BbsName, "BBS");
  EXPECT_EQ(DoorState.DropFileKind, 3);
  EXPECT_EQ(DoorState.ConfigBaud, 0);
  EXPECT_EQ(DoorState.InactivityMinutes, 0);
}

TEST_P(ReadConfigTest, SwitchesAreReadLastAndOverrideTheFile) {
  Config(JoinLines({"BBS", "Sysop", "DOOR.SYS", "0"}));
  SetParamsForTest({"/L", "/N7", "/dnode7"});
  ReadConfigFile();
  EXPECT_EQ(DoorState.DropFileKind, 1);
  EXPECT_EQ(DoorState.NodeNumber, 7);
  EXPECT_EQ(DoorState.DropFilePath, GetParam() == Flavour::Dos ? "NODE7\\" : "node7\\");
}

TEST_P(ReadConfigTest, MissingFileEndsThroughDoorFatalInLightRed) {
  DoorState.ConfigFileName = "nothere.cfg";
  const std::string screen = "0C|HEY! Can't Load \"nothere.cfg\", which is the Config File!\n";
  EXPECT_EXIT((DumpScreenAtExit(), ReadConfigFile()), ::testing::ExitedWithCode(Code(1, 255)),
              Starting(screen) + "waited [0-9]+ ms\n$");
}

TEST_P(ReadConfigTest, DirectoryNamedAsTheFileCannotBeLoaded) {
  DoorState.ConfigFileName = dir_.MakeDir("quelmark.cfg");
  EXPECT_EXIT((DumpScreenAtExit(), ReadConfigFile()), ::testing::ExitedWithCode(Code(1, 255)),
              "HEY! Can't Load \"[^\"]*quelmark.cfg\", which is the Config File!");
}

struct RejectCase {
  const char* Name;
  std::string File;
  std::string DosScreen;
  std::string Os2Screen;
};

// The two seconds are for a sysop reading the local screen: taken when a
// sysop's terminal shows the message, skipped without one (the message has
// gone to standard error then, and the BBS learns at once that the door
// ended).
TEST_P(ReadConfigTest, RejectedFilesShowTheMessageWaitTwoSecondsForTheSysopAndEnd) {
  const std::string kinds = "0C|Valid types are: LOCAL, DOOR.SYS and DORINFO.DEF.\n";
  const RejectCase cases[] = {
      {"drop file named instead of kind", JoinLines({"B", "S", " dorinfo1.def ", "0"}),
       "0C|The Drop file type you specified, \"DORINFO1.DEF\", is not valid!\n" + kinds,
       "0C|The Drop file type you specified, \"dorinfo1.def\", is not valid!\n" + kinds},
      {"one line", "Just a BBS name\r\n", "0C|The Drop file type you specified, \"\", is not valid!\n" + kinds,
       "0C|The Drop file type you specified, \"\", is not valid!\n" + kinds},
      {"empty file", "", "0C|The Drop file type you specified, \"\", is not valid!\n" + kinds,
       "0C|The Drop file type you specified, \"\", is not valid!\n" + kinds},
      // DOOR32.SYS is accepted, yet the message lists the three classic kinds.
      {"DOOR32 misspelt", JoinLines({"B", "S", "door32.sy", "0"}),
       "0C|The Drop file type you specified, \"DOOR32.SY\", is not valid!\n" + kinds,
       "0C|The Drop file type you specified, \"door32.sy\", is not valid!\n" + kinds},
      {"both wrong", JoinLines({"B", "S", "Door", "300"}),
       "0C|The Drop file type you specified, \"DOOR\", is not valid!\n" + kinds,
       "0C|The Drop file type you specified, \"Door\", is not valid!\n" + kinds},
  };
  for (const bool sysopTerminal : {false, true}) {
    SysopPty pty;
    if (sysopTerminal) ConInitForTest(pty.Slave());
    const std::string waited = sysopTerminal ? "waited 2000 ms\n" : "waited 0 ms\n";
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (sysopTerminal ? ", sysop's terminal" : ", headless"));
      Config(c.File, "door.cfg");
      const std::string& screen = GetParam() == Flavour::Dos ? c.DosScreen : c.Os2Screen;
      EXPECT_EXIT((DumpScreenAtExit(), ReadConfigFile()), ::testing::ExitedWithCode(Code(1, 255)),
                  Exactly(screen + waited));
    }
    ConResetForTest();
  }
}

TEST_P(ReadConfigTest, BadRateNamesTheFileNotTheRate) {
  Config(JoinLines({"B", "S", "local", "57600 "}), "door.cfg");
  ReadConfigFile();  // a listed rate with blanks around it is fine
  EXPECT_EQ(DoorState.ConfigBaud, GetParam() == Flavour::Dos ? 57600 : 0);

  Config(JoinLines({"B", "S", "local", "1200"}), "door.cfg");
  if (GetParam() == Flavour::Os2) {
    ReadConfigFile();
    EXPECT_EQ(DoorState.InactivityMinutes, 1200);
    return;
  }
  const std::string cfg = DoorState.ConfigFileName;
  EXPECT_EXIT((DumpScreenAtExit(), ReadConfigFile()), ::testing::ExitedWithCode(1),
              Exactly("0C|BPS Rate in config file, \"" + cfg +
                      "\", is not valid!\n0C|Valid rates are: 2400, 4800, 9600, 19200, 38400, 57600, and "
                      "115200.\nwaited 0 ms\n"));
}

INSTANTIATE_TEST_SUITE_P(Flavours, ReadConfigTest, ::testing::Values(Flavour::Dos, Flavour::Os2), FlavourName);

}  // namespace
