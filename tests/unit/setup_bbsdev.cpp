// BBSDEV.DRP: the reader's rules on the format's canonical sample, on files
// as ENiGMA½ writes them, and on each fault the format tells a door to refuse.
//
// The canonical sample is the one the format's own text gives (a socket
// caller on Synchronet 3.21). ENiGMA½'s files follow its writer,
// core/dropfile.js getBbsDevBuffer(): CR LF after every line, the user's
// name and numeric id, an empty CTerm line unless the caller answered as
// CTerm, no logoff time, the door's encoding as an IANA name ("IBM437" for
// the sysop guide's `encoding: cp437`), "ENiGMA½ BBS <version>", and "N" on
// line 19.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include <portico/platform/serial/line_filter.h>
#include <portico/platform/serial/serial.h>
#include "support/drop_file_table.h"
#include "support/kit_fixture.h"
#include "support/scratch_dir.h"
#include "support/screen_dump.h"

using namespace portico;

namespace {

using namespace drop_file_table;

const Lines kCanonical = {"1.0",
                          "socket",
                          "5",
                          "Example User",
                          "550e8400-e29b-41d4-a716-446655440000",
                          "80",
                          "25",
                          "Y",
                          "N",
                          "1.332",
                          "2026-08-29T20:00:00Z",
                          "IBM437",
                          "en-US",
                          "Synchronet 3.21",
                          "Example Board",
                          "Example Sysop",
                          "90",
                          "1",
                          "Y"};

// Half an hour before the sample's logoff time.
constexpr int64_t kSampleNow = 1788031800;  // 2026-08-29T19:30:00Z

std::string Lf(const Lines& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

TEST(BbsDevText, TheCanonicalSampleFieldByField) {
  const BbsDevReading r = ReadBbsDevText(Crlf(kCanonical), kSampleNow);
  ASSERT_TRUE(r.File.has_value()) << "line " << r.Line << " " << r.Problem;
  const BbsDevFile& f = *r.File;
  EXPECT_EQ(f.Comm, BbsDevComm::Socket);
  EXPECT_EQ(f.Socket, 5);
  EXPECT_EQ(f.Alias, "Example User");
  EXPECT_EQ(f.UserKey, "550e8400-e29b-41d4-a716-446655440000");
  EXPECT_EQ(f.Columns, 80);
  EXPECT_EQ(f.Rows, 25);
  EXPECT_TRUE(f.Ansi);
  EXPECT_FALSE(f.Rip);
  EXPECT_EQ(f.CtermVersion, "1.332");
  EXPECT_EQ(f.LogoffTime, kSampleNow + 1800);
  EXPECT_EQ(f.Charset, "IBM437");
  EXPECT_EQ(f.Language, "en-US");
  EXPECT_EQ(f.Software, "Synchronet 3.21");
  EXPECT_EQ(f.BoardName, "Example Board");
  EXPECT_EQ(f.SysopName, "Example Sysop");
  EXPECT_EQ(f.AccessLevel, "90");
  EXPECT_EQ(f.SecurityLevel, 90);
  EXPECT_EQ(f.Node, 1);
  EXPECT_TRUE(f.SysopDisplay);
}

// Every fault the format tells a door to refuse, each on the otherwise good
// sample: the line it is named on and the words that say why.
TEST(BbsDevText, EachFaultIsRefusedNamingItsLine) {
  struct Row {
    const char* What;
    std::string Bytes;
    size_t Line;
    const char* Problem;
  };
  const std::string good = Crlf(kCanonical);
  std::string invalidUtf8 = Crlf(With(kCanonical, {{4, "Example \xFF User"}}));
  std::string bareCr = good;
  bareCr.replace(bareCr.find("\r\n"), 2, "\r");
  const std::vector<Row> rows = {
      {"byte-order mark", "\xEF\xBB\xBF" + good, 1, "byte-order mark"},
      {"invalid UTF-8", invalidUtf8, 4, "is not UTF-8"},
      {"overlong UTF-8", Crlf(With(kCanonical, {{15, "Board \xC0\xAF"}})), 15, "is not UTF-8"},
      {"bare CR", bareCr, 1, "CR that ends no line"},
      {"a control character", Crlf(With(kCanonical, {{4, std::string("Exa\x1Bmple")}})), 4, "control character"},
      {"twelve lines", Crlf(With(kCanonical, {}, 12)), 13, "12 of its 19 lines"},
      {"empty file", "", 1, "0 of its 19 lines"},
      {"newer major version", Crlf(With(kCanonical, {{1, "2.0"}})), 1, "format version 2.0"},
      {"no version", Crlf(With(kCanonical, {{1, "one"}})), 1, "not a format version"},
      {"unknown comm type", Crlf(With(kCanonical, {{2, "websocket"}, {3, ""}})), 2, "not a communications type"},
      {"serial", Crlf(With(kCanonical, {{2, "serial"}, {3, "1"}})), 2, "\"serial\" line"},
      {"winserial", Crlf(With(kCanonical, {{2, "winserial"}, {3, "1234"}})), 2, "\"winserial\" line"},
      {"uart", Crlf(With(kCanonical, {{2, "uart"}, {3, "03F8,4"}})), 2, "\"uart\" line"},
      {"fossil", Crlf(With(kCanonical, {{2, "fossil"}, {3, "0"}})), 2, "\"fossil\" line"},
      {"comm type in capitals", Crlf(With(kCanonical, {{2, "SOCKET"}})), 2, "not a communications type"},
      {"parameter on stdio", Crlf(With(kCanonical, {{2, "stdio"}, {3, "5"}})), 3, "takes none"},
      {"parameter on local", Crlf(With(kCanonical, {{2, "local"}, {3, "0"}})), 3, "takes none"},
      {"socket without a number", Crlf(With(kCanonical, {{3, ""}})), 3, "not a descriptor"},
      {"negative socket", Crlf(With(kCanonical, {{3, "-1"}})), 3, "not a descriptor"},
      {"empty alias", Crlf(With(kCanonical, {{4, ""}})), 4, "is empty"},
      {"blank alias", Crlf(With(kCanonical, {{4, "   "}})), 4, "is empty"},
      {"empty user key", Crlf(With(kCanonical, {{5, ""}})), 5, "is empty"},
      {"zero width", Crlf(With(kCanonical, {{6, "0"}})), 6, "screen width"},
      {"width with a blank", Crlf(With(kCanonical, {{6, "80 "}})), 6, "screen width"},
      {"height above 65535", Crlf(With(kCanonical, {{7, "65536"}})), 7, "screen height"},
      {"lower-case y", Crlf(With(kCanonical, {{8, "y"}})), 8, "not Y or N"},
      {"RIP empty", Crlf(With(kCanonical, {{9, ""}})), 9, "not Y or N"},
      {"operator display Yes", Crlf(With(kCanonical, {{19, "Yes"}})), 19, "not Y or N"},
      {"CTerm version not a number", Crlf(With(kCanonical, {{10, "SyncTERM"}})), 10, "CTerm version"},
      {"logoff time not RFC 3339", Crlf(With(kCanonical, {{11, "2026-08-29 20:00:00"}})), 11, "time in UTC"},
      {"logoff time with an offset", Crlf(With(kCanonical, {{11, "2026-08-29T20:00:00+01:00"}})), 11, "time in UTC"},
      {"logoff on 30 February", Crlf(With(kCanonical, {{11, "2026-02-30T20:00:00Z"}})), 11, "time in UTC"},
      {"logoff time passed", Crlf(With(kCanonical, {{11, "2026-08-29T19:00:00Z"}})), 11, "has passed"},
      {"logoff time now", Crlf(With(kCanonical, {{11, "2026-08-29T19:30:00Z"}})), 11, "has passed"},
      {"empty character set", Crlf(With(kCanonical, {{12, ""}})), 12, "character set"},
      {"empty board name", Crlf(With(kCanonical, {{15, ""}})), 15, "is empty"},
      {"unknown access level", Crlf(With(kCanonical, {{17, "operator"}})), 17, "access level"},
      {"access level in capitals", Crlf(With(kCanonical, {{17, "Sysop"}})), 17, "access level"},
      {"negative access level", Crlf(With(kCanonical, {{17, "-5"}})), 17, "access level"},
      {"negative node", Crlf(With(kCanonical, {{18, "-1"}})), 18, "node number"},
      {"empty node", Crlf(With(kCanonical, {{18, ""}})), 18, "node number"},
      {"node above 255", Crlf(With(kCanonical, {{18, "256"}})), 18, "node number"},
  };
  for (const Row& row : rows) {
    const BbsDevReading r = ReadBbsDevText(row.Bytes, kSampleNow);
    EXPECT_FALSE(r.File.has_value()) << row.What;
    EXPECT_EQ(r.Line, row.Line) << row.What << ": " << r.Problem;
    EXPECT_NE(r.Problem.find(row.Problem), std::string::npos) << row.What << ": " << r.Problem;
  }
}

// What the format allows, which a strict reader must not refuse.
TEST(BbsDevText, WhatTheFormatAllowsIsRead) {
  struct Row {
    const char* What;
    std::string Bytes;
    std::string (*Shown)(const BbsDevFile&);
    std::string Expected;
  };
  auto comm = [](const BbsDevFile& f) {
    const char* names[] = {"local", "stdio", "socket"};
    return std::string(names[static_cast<int>(f.Comm)]) + " " + std::to_string(f.Socket);
  };
  auto logoff = [](const BbsDevFile& f) { return std::to_string(f.LogoffTime); };
  auto level = [](const BbsDevFile& f) { return f.AccessLevel + " " + std::to_string(f.SecurityLevel); };
  auto alias = [](const BbsDevFile& f) { return f.Alias; };
  auto size = [](const BbsDevFile& f) { return std::to_string(f.Columns) + "x" + std::to_string(f.Rows); };
  std::string noFinalLineEnd = Crlf(kCanonical);
  noFinalLineEnd.resize(noFinalLineEnd.size() - 2);
  const std::vector<Row> rows = {
      {"LF line ends", Lf(kCanonical), comm, "socket 5"},
      {"no line end after line 19", noFinalLineEnd, comm, "socket 5"},
      {"a newer minor version with a line more", Crlf(With(kCanonical, {{1, "1.7"}})) + "a later field\r\n", comm,
       "socket 5"},
      {"socket 0 is a descriptor", Crlf(With(kCanonical, {{3, "0"}})), comm, "socket 0"},
      {"stdio", Crlf(With(kCanonical, {{2, "stdio"}, {3, ""}})), comm, "stdio 0"},
      {"local", Crlf(With(kCanonical, {{2, "local"}, {3, ""}})), comm, "local 0"},
      {"no logoff time", Crlf(With(kCanonical, {{11, ""}})), logoff, "0"},
      {"a fraction of a second", Crlf(With(kCanonical, {{11, "2026-08-29T20:00:00.250Z"}})), logoff,
       std::to_string(kSampleNow + 1800)},
      {"the sysop's role", Crlf(With(kCanonical, {{17, "sysop"}})), level, "sysop 255"},
      {"the co-sysop's role", Crlf(With(kCanonical, {{17, "cosysop"}})), level, "cosysop 254"},
      {"a level of 0", Crlf(With(kCanonical, {{17, "0"}})), level, "0 0"},
      {"a name in UTF-8", Crlf(With(kCanonical, {{4, "Jürgen Größ"}})), alias, "Jürgen Größ"},
      {"a wide screen", Crlf(With(kCanonical, {{6, "132"}, {7, "37"}})), size, "132x37"},
      {"the largest screen", Crlf(With(kCanonical, {{6, "65535"}, {7, "65535"}})), size, "65535x65535"},
  };
  for (const Row& row : rows) {
    const BbsDevReading r = ReadBbsDevText(row.Bytes, kSampleNow);
    ASSERT_TRUE(r.File.has_value()) << row.What << ": line " << r.Line << " " << r.Problem;
    EXPECT_EQ(row.Shown(*r.File), row.Expected) << row.What;
  }
}

// A file in a node directory, read as DoorOpen() reads the kind its
// configuration names (or DoorStart() finds).
class BbsDevFileTest : public DropFileTest {
 protected:
  void SetUp() override {
    DropFileTest::SetUp();
    unsetenv("BBSDEV_DRP");
    DoorState.DropFileKind = 5;
  }
  void TearDown() override {
    unsetenv("BBSDEV_DRP");
    SetNoConfigFile(false);
    DropFileTest::TearDown();
  }
  // The sample with a logoff time minutes from now.
  static Lines LoggingOffIn(int minutes, Lines lines = kCanonical) {
    const std::time_t at = std::time(nullptr) + minutes * 60 + 30;
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&at));
    lines[10] = text;
    return lines;
  }
};

TEST_P(BbsDevFileTest, TheFileAsEnigmaWritesItForAStdioDoor) {
  // ENiGMA½ 0.5.0, a door with `io: stdio, encoding: cp437, dropFileType: BBSDEV`.
  dir_.Write("node3/BBSDEV.DRP", Crlf({"1.0", "stdio", "", "nuskooler", "1", "80", "25", "Y", "N", "", "", "IBM437",
                                       "en-US", "ENiGMA½ BBS 0.5.0", "Xibalba", "nuskooler", "sysop", "3", "N"}));
  NodeDir("node3");
  ReadDropFile();
  EXPECT_FALSE(DoorState.LocalMode);
  EXPECT_EQ(DoorState.ComPort, Dos() ? 0 : 1);  // COM1, 0-based in countdown
  EXPECT_EQ(DoorState.ComHandle, 0);            // the line COM1 names: standard input and output
  EXPECT_EQ(DoorState.UserFullName, "nuskooler");
  EXPECT_EQ(DoorState.UserKey, "1");
  EXPECT_EQ(DoorState.NodeNumber, 3);
  EXPECT_EQ(DoorState.SecurityLevel, 255);
  EXPECT_EQ(DoorState.AccessLevel, "sysop");
  EXPECT_EQ(DoorState.Charset, "IBM437");
  EXPECT_EQ(DoorState.BbsSoftware, "ENiGMA\xAB BBS 0.5.0");  // code page 437, as every text in DoorState
  EXPECT_EQ(DoorState.LogoffTime, 0);
  EXPECT_EQ(DoorState.MinutesLeft, INT16_MAX);  // no logoff time: DoorOpen() caps it at MaxMinutes
  EXPECT_TRUE(DoorState.AnsiOn);
  EXPECT_FALSE(BbsDevUtf8());
}

TEST_P(BbsDevFileTest, TheCallersFieldsReachDoorState) {
  dir_.Write("node/bbsdev.drp",
             Lf(With(LoggingOffIn(45), {{4, "Jürgen Größ"}, {6, "132"}, {7, "37"}, {12, "UTF-8"}, {18, "7"}})));
  NodeDir("node");
  ReadDropFile();
  EXPECT_FALSE(DoorState.LocalMode);
  EXPECT_EQ(DoorState.ComHandle, 5);
  EXPECT_EQ(DoorState.UserFullName, "J\x81rgen Gr\x94\xE1");  // code page 437, as every name in DoorState
  if (Dos()) {
    EXPECT_EQ(DoorState.UserFirstName, "J\x81RGEN");
    EXPECT_EQ(DoorState.UserLastName, "GR\x94\xE1");
  }
  EXPECT_EQ(DoorState.TerminalColumns, 132);
  EXPECT_EQ(DoorState.TerminalRows, 37);
  EXPECT_EQ(DoorState.ScreenRows, 37);
  EXPECT_EQ(DoorState.MinutesLeft, 45);
  EXPECT_EQ(DoorState.CtermVersion, "1.332");
  EXPECT_EQ(DoorState.Language, "en-US");
  EXPECT_EQ(DoorState.NodeNumber, 7);
  EXPECT_TRUE(BbsDevUtf8());
  // The line then speaks UTF-8, unless the sysop's PORTICO_CHARSET says otherwise.
  ComSetUtf8Hint(BbsDevUtf8());
  unsetenv("PORTICO_CHARSET");
  EXPECT_TRUE(LineFilterModeFor(-1).Utf8);
  setenv("PORTICO_CHARSET", "cp437", 1);
  EXPECT_FALSE(LineFilterModeFor(-1).Utf8);
  unsetenv("PORTICO_CHARSET");
  ComSetUtf8Hint(false);
  EXPECT_FALSE(LineFilterModeFor(-1).Utf8);
}

TEST_P(BbsDevFileTest, TheNodeSwitchOutranksTheFile) {
  dir_.Write("n/BBSDEV.DRP", Crlf(LoggingOffIn(10)));
  SetParamsForTest({"/D" + dir_.MakeDir("n"), "/N4"});
  ParseCommandLine();
  ReadDropFile();
  EXPECT_EQ(DoorState.NodeNumber, 4);
}

TEST_P(BbsDevFileTest, BbsDevDrpNamesTheFileWhereverItIs) {
  // The BBS sets BBSDEV_DRP to the file's absolute path; the door started
  // elsewhere finds it there, before any older drop file in its folder.
  const std::string elsewhere = dir_.MakeDir("spool/node9") + "/x.drp";
  dir_.Write("spool/node9/x.drp", Crlf(With(LoggingOffIn(20), {{4, "From The Variable"}})));
  dir_.Write("node/DOOR32.SYS", Crlf({"2", "7", "38400", "BBS", "42", "Door32 Caller", "x", "100", "60", "1", "3"}));
  setenv("BBSDEV_DRP", elsewhere.c_str(), 1);
  NodeDir("node");
  const auto found = FindDropFile();
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->Kind, 5);
  EXPECT_EQ(found->Path, elsewhere);
  DoorState.DropFileKind = 5;
  ReadDropFile();
  EXPECT_EQ(DoorState.UserFullName, "From The Variable");
}

TEST_P(BbsDevFileTest, InTheFolderItComesBeforeTheOlderDropFiles) {
  dir_.Write("node/door32.sys", Crlf({"2", "7", "38400", "BBS", "42", "Door32 Caller", "x", "100", "60", "1", "3"}));
  dir_.Write("node/DOOR.SYS", Crlf({"COM1:"}));
  dir_.Write("node/BbsDev.Drp", Crlf(LoggingOffIn(20)));
  NodeDir("node");
  const auto found = FindDropFile();
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->Kind, 5);
  EXPECT_NE(found->Path.find("BbsDev.Drp"), std::string::npos);
}

TEST_P(BbsDevFileTest, AFaultEndsTheDoorNamingTheLine) {
  dir_.Write("node/BBSDEV.DRP", Crlf(With(LoggingOffIn(20), {{2, "fossil"}, {3, "0"}})));
  NodeDir("node");
  EXPECT_EXIT((DumpScreenAtExit(), ReadDropFile()), ::testing::ExitedWithCode(Dos() ? 1 : 255),
              Starting("0C|HEY! BBSDEV.DRP can't be used: line 2 names a \"fossil\" line"));
}

TEST_P(BbsDevFileTest, AVariableNamingNoFileEndsTheDoorNamingThePath) {
  setenv("BBSDEV_DRP", "/nonexistent/BBSDEV.DRP", 1);
  NodeDir("node");
  EXPECT_EXIT((DumpScreenAtExit(), ReadDropFile()), ::testing::ExitedWithCode(Dos() ? 1 : 255),
              Starting("0C|HEY! BBSDEV.DRP Can't be opened for input!\n0C|/nonexistent/BBSDEV.DRP\n"));
}

INSTANTIATE_TEST_SUITE_P(Flavours, BbsDevFileTest, ::testing::Values(Flavour::Dos, Flavour::Os2), FlavourName);

}  // namespace
