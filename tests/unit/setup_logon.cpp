// The local log-on: the prompt in colour at the top of the window, the typed
// name (or the sysop's), and the session values a drop file would give.
#include <gtest/gtest.h>

#include <cstdio>

#include "support/kit_fixture.h"

namespace {

// Row y with its colours: "{AA}" before each run of cells in attribute AA.
std::string ColouredRow(int y) {
  std::string out;
  int last = -1;
  int end = kScreenColumns;
  while (end > 0 && (ConCellAt(end, y).Ch == ' ' || ConCellAt(end, y).Ch == 0)) --end;
  for (int x = 1; x <= end; ++x) {
    const ConCell cell = ConCellAt(x, y);
    if (cell.Attr != last) {
      char buf[8];
      snprintf(buf, sizeof buf, "{%02X}", cell.Attr);
      out += buf;
      last = cell.Attr;
    }
    out += static_cast<char>(cell.Ch ? cell.Ch : ' ');
  }
  return out;
}

class LocalLogonDos : public ::testing::Test {
 protected:
  void SetUp() override {
    KitTest::Fresh(Flavour::Dos);
    DoorState.SysopFirstName = "Sysop";
    DoorState.SysopLastName = "Name";
    DoorState.NodeNumber = 1;
  }
  void TearDown() override { KitTest::TearDown(); }
};

TEST_F(LocalLogonDos, PromptsInColourAndEnterAloneTakesTheSysop) {
  ConInjectKeys("\r");
  LocalLogon();
  EXPECT_EQ(ColouredRow(1), "");
  EXPECT_EQ(ColouredRow(2), "{09}Running door locally{0B}....");
  EXPECT_EQ(ColouredRow(3), "{0B}Enter your name {03}[{05}hit enter for Sysop Name{03}]");
  EXPECT_EQ(ColouredRow(4), "{0F}>");
  EXPECT_EQ(ConCellAt(2, 4).Attr, 0x07);  // the blank after ">"
  EXPECT_EQ(DoorState.UserFullName, "Sysop Name");
  EXPECT_EQ(DoorState.UserFirstName, "SYSOP");
  EXPECT_EQ(DoorState.UserLastName, "NAME");
  EXPECT_TRUE(DoorState.LocalMode);
  EXPECT_TRUE(DoorState.AnsiOn);
  EXPECT_EQ(DoorState.GraphicsMode, 3);
  EXPECT_EQ(DoorState.MinutesLeft, 120);
  EXPECT_EQ(DoorState.SecurityLevel, 255);
}

TEST_F(LocalLogonDos, OneWordSysopHasNoBlankBeforeTheBracket) {
  DoorState.SysopFirstName = "Solo";
  DoorState.SysopLastName = "";
  ConInjectKeys("\r");
  LocalLogon();
  EXPECT_EQ(ColouredRow(3), "{0B}Enter your name {03}[{05}hit enter for Solo{03}]");
  EXPECT_EQ(DoorState.UserFullName, "Solo");
  EXPECT_EQ(DoorState.UserLastName, "");
}

TEST_F(LocalLogonDos, TypedNameIsTrimmedSplitAndReplacesTheSysopFields) {
  struct Case {
    const char* Typed;
    const char* Full;
    const char* First;
    const char* Last;
    const char* SysopLast;
  } cases[] = {
      {"  Ann Lee  \r", "Ann Lee", "ANN", "LEE", "Lee"},
      {"Ann  Lee\r", "Ann  Lee", "ANN", " LEE", " Lee"},
      {"Cher\r", "Cher", "CHER", "", ""},
      {"   \r", "Sysop Name", "SYSOP", "NAME", "Name"},
  };
  for (const auto& c : cases) {
    SetUp();
    ConInjectKeys(c.Typed);
    LocalLogon();
    EXPECT_EQ(DoorState.UserFullName, c.Full) << c.Typed;
    EXPECT_EQ(DoorState.UserFirstName, c.First) << c.Typed;
    EXPECT_EQ(DoorState.UserLastName, c.Last) << c.Typed;
    EXPECT_EQ(DoorState.SysopLastName, c.SysopLast) << c.Typed;
  }
}

TEST_F(LocalLogonDos, PositiveFirstParameterIsTheNode) {
  const std::pair<std::vector<std::string>, int> cases[] = {
      {{}, 7}, {{"3"}, 3}, {{"3", "/N5"}, 3}, {{"/L"}, 7}, {{"0"}, 7},
      {{"-2"}, 7}, {{"300"}, 44}, {{"70000"}, 112}, {{"65535"}, 7},  // 16 bits first: -1
  };
  for (const auto& [params, node] : cases) {
    SetUp();
    DoorState.NodeNumber = 7;
    SetParamsForTest(params);
    ConInjectKeys("\r");
    LocalLogon();
    EXPECT_EQ(DoorState.NodeNumber, node) << (params.empty() ? "none" : params[0]);
  }
}

TEST_F(LocalLogonDos, ThroughReadDropFileThePortIsMinusOneAndNoRateIsKept) {
  DoorState.DropFileKind = 1;
  DoorState.BaudRate = 57600;
  DoorState.ComPort = 0;
  ConInjectKeys("ann lee\r");
  ReadDropFile();
  EXPECT_EQ(DoorState.ComPort, -1);
  EXPECT_EQ(DoorState.BaudRate, 0);
  EXPECT_EQ(DoorState.UserFullName, "ann lee");
  EXPECT_EQ(DoorState.UserLastName, "LEE");
}

class LocalLogonOs2 : public ::testing::Test {
 protected:
  void SetUp() override {
    KitTest::Fresh(Flavour::Os2);
    DoorState.SysopName = "Sysop Name";
    DoorState.NodeNumber = 1;
  }
  void TearDown() override { KitTest::TearDown(); }
};

TEST_F(LocalLogonOs2, NameOrSysopThenTheScreenIsCleared) {
  const std::pair<const char*, const char*> cases[] = {
      {"\r", "Sysop Name"}, {"  Ann  Lee \r", "Ann  Lee"}, {"  \r", "Sysop Name"}};
  for (const auto& [typed, full] : cases) {
    SetUp();
    SetParamsForTest({"3"});  // countdown2 does not look at the first parameter
    ConInjectKeys(typed);
    LocalLogon();
    EXPECT_EQ(DoorState.UserFullName, full);
    EXPECT_EQ(DoorState.NodeNumber, 1);
    EXPECT_TRUE(DoorState.LocalMode);
    EXPECT_TRUE(DoorState.AnsiOn);
    EXPECT_EQ(DoorState.MinutesLeft, 500);
    EXPECT_EQ(DoorState.SecurityLevel, 255);
    for (int y = 1; y <= 24; ++y) EXPECT_EQ(KitTest::ScreenRow(y), "") << "row " << y;
  }
}

}  // namespace
