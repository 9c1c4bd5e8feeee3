// The command-line switches of both programs: letters, case, values, repeats.
#include <gtest/gtest.h>

#include "support/kit_fixture.h"

namespace {

// The fields a switch may set, with the values they hold before parsing.
struct SwitchFields {
  std::string DropFilePath = "";
  uint8_t DropFileKind = 2;
  uint8_t NodeNumber = 1;
  int32_t ComHandle = 0;
  int16_t MinutesOverride = 0;
  int16_t InactivityMinutes = 5;
  bool UseAlias = false;
  std::string A, C, P, S;
  bool K = false;
  bool O = true;
  int32_t BaudRate = 0;

  bool operator==(const SwitchFields&) const = default;
};

void PresetFields() {
  DoorState.DropFilePath = "OLD\\";  // parsing starts by emptying it
  DoorState.DropFileKind = 2;
  DoorState.NodeNumber = 1;
  DoorState.InactivityMinutes = 5;
  DoorState.SwitchO = true;
}

SwitchFields FieldsNow() {
  return {DoorState.DropFilePath, DoorState.DropFileKind, DoorState.NodeNumber, DoorState.ComHandle,
          DoorState.MinutesOverride, DoorState.InactivityMinutes, DoorState.UseAlias, DoorState.SwitchA,
          DoorState.SwitchC, DoorState.SwitchP, DoorState.SwitchS, DoorState.SwitchK, DoorState.SwitchO,
          DoorState.BaudRate};
}

std::ostream& operator<<(std::ostream& os, const SwitchFields& f) {
  return os << "{path=" << f.DropFilePath << " kind=" << int(f.DropFileKind) << " node=" << int(f.NodeNumber)
            << " handle=" << f.ComHandle << " T=" << f.MinutesOverride << " I=" << f.InactivityMinutes
            << " U=" << f.UseAlias << " A=" << f.A << " C=" << f.C << " P=" << f.P << " S=" << f.S << " K=" << f.K
            << " O=" << f.O << " baud=" << f.BaudRate << "}";
}

struct SwitchCase {
  std::vector<std::string> Params;
  SwitchFields Expected;
};

void RunCases(Flavour flavour, const std::vector<SwitchCase>& cases) {
  for (const auto& c : cases) {
    KitTest::Fresh(flavour);
    PresetFields();
    SetParamsForTest(c.Params);
    ParseCommandLine();
    std::string at;
    for (const auto& p : c.Params) at += "[" + p + "]";
    EXPECT_EQ(FieldsNow(), c.Expected) << at;
  }
}

TEST(ParseCommandLine, CountdownUpperCasesEachParameterAndKnowsDLN) {
  RunCases(Flavour::Dos, {
      {{}, {}},
      {{"/Dc:\\bbs\\node2"}, {.DropFilePath = "C:\\BBS\\NODE2\\"}},
      {{"/Dc:\\bbs\\"}, {.DropFilePath = "C:\\BBS\\"}},
      {{"/d/home/bbs/node2"}, {.DropFilePath = "/HOME/BBS/NODE2\\"}},
      {{"/D"}, {.DropFilePath = "\\"}},
      {{"/D", "c:\\bbs"}, {.DropFilePath = "\\"}},  // the directory is a parameter of its own
      {{"/L"}, {.DropFileKind = 1}},
      {{"/l"}, {.DropFileKind = 1}},
      {{"/Local"}, {.DropFileKind = 1}},
      {{"-L"}, {}},
      {{"/N2"}, {.NodeNumber = 2}},
      {{"/n300"}, {.NodeNumber = 44}},
      {{"/N"}, {.NodeNumber = 0}},
      {{"/Nabc"}, {.NodeNumber = 0}},
      {{"/N2x"}, {.NodeNumber = 0}},
      {{"/N$1f"}, {.NodeNumber = 31}},
      {{"/N-1"}, {.NodeNumber = 255}},
      {{"/N2", "/N3"}, {.NodeNumber = 3}},
      {{"/Da", "/Db\\"}, {.DropFilePath = "B\\"}},
      // /B is accepted and has no lasting effect; the OS/2 program's letters
      // are nothing here.
      {{"/B57600"}, {}},
      {{"/H5", "/T30", "/I9", "/U", "/AX", "/CX", "/PX", "/SX", "/K", "/O"}, {}},
      {{"/", "L", "N5", "D", "?", "/?", ""}, {}},
      {{"quelmark", "/L", "extra"}, {.DropFileKind = 1}},
  });
}

TEST(ParseCommandLine, Countdown2KeepsTheValuesCaseAndKnowsItsOwnLetters) {
  RunCases(Flavour::Os2, {
      {{}, {}},
      {{"/Dc:\\Bbs\\Node2"}, {.DropFilePath = "c:\\Bbs\\Node2\\"}},
      {{"-dnode2\\"}, {.DropFilePath = "node2\\"}},
      {{"/D"}, {.DropFilePath = "\\"}},
      {{"-L"}, {.DropFileKind = 1}},
      {{"/l"}, {.DropFileKind = 1}},
      {{"-n300"}, {.NodeNumber = 44}},
      {{"/Nx"}, {.NodeNumber = 0}},
      {{"/H7"}, {.ComHandle = 7}},
      {{"/H0"}, {.ComHandle = 0}},
      {{"/Hfive"}, {.ComHandle = 0}},
      {{"/H$7FFFFFFF"}, {.ComHandle = 2147483647}},
      {{"/H2147483648"}, {.ComHandle = 0}},  // does not fit 32 bits: not a number
      {{"/T30"}, {.MinutesOverride = 30}},
      {{"/t70000"}, {.MinutesOverride = 32767}},  // the most the field holds, never a wrap
      {{"/T0"}, {.MinutesOverride = 0}},
      {{"/I9"}, {.InactivityMinutes = 9}},
      {{"-i"}, {.InactivityMinutes = 0}},
      {{"/U"}, {.UseAlias = true}},
      {{"-uanything"}, {.UseAlias = true}},
      {{"/AMixed Case", "/cChat", "/PPath", "-sSome"}, {.A = "Mixed Case", .C = "Chat", .P = "Path", .S = "Some"}},
      {{"/A"}, {}},
      {{"/K"}, {.K = true}},
      {{"/o"}, {.O = false}},
      {{"/B57600"}, {}},
      {{"/T30", "/T20000"}, {.MinutesOverride = 20000}},
      {{"/", "-", "H5", "+H5", "/?", "/1"}, {}},
  });
}

TEST_P(FlavourTest, ThousandsOfSwitchesAndHugeParametersAreTakenInOrder) {
  std::vector<std::string> params;
  for (int i = 1; i <= 5000; ++i) params.push_back("/N" + std::to_string(i));
  params.push_back("/D" + std::string(10000, 'q'));
  params.push_back(std::string(100000, '/'));
  SetParamsForTest(params);
  ParseCommandLine();
  EXPECT_EQ(DoorState.NodeNumber, 5000 % 256);
  // A path is kept whole, however long, with its "\" added.
  EXPECT_EQ(DoorState.DropFilePath, std::string(10000, GetParam() == Flavour::Dos ? 'Q' : 'q') + "\\");
}

INSTANTIATE_TEST_SUITE_P(Flavours, FlavourTest, ::testing::Values(Flavour::Dos, Flavour::Os2), FlavourName);

}  // namespace
