// Tests of the drop-file readers: a file as its lines with some of them
// changed, the fields a line sets shown as text, a runner that reads each
// table row's file with both programs' rules and compares the field each
// expects, and a fixture for the readers on files in a node directory.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <portico/door/setup/setup.h>
#include <portico/door/setup/setup_internal.h>
#include <portico/platform/clock/clock.h>
#include <portico/platform/console/console.h>
#include <portico/platform/console/console_internal.h>
#include <portico/platform/exit/exit.h>
#include <portico/platform/exit/exit_internal.h>
#include "support/kit_fixture.h"
#include "support/scratch_dir.h"

using namespace portico;

namespace drop_file_table {

using Lines = std::vector<Text>;

// The lines with the numbered ones (1-based) replaced; cut to count lines
// when count is not 0.
inline Lines With(Lines lines, const std::map<size_t, Text>& changes, size_t count = 0) {
  for (const auto& [n, text] : changes) lines[n - 1] = text;
  if (count) lines.resize(count);
  return lines;
}

// The file's bytes as a BBS writes them: every line ended by CR LF.
inline std::string Crlf(const Lines& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

// Views of the fields a line sets, as text.
inline std::string Node() { return std::to_string(DoorState.NodeNumber); }
inline std::string Rate() { return std::to_string(DoorState.BaudRate); }
inline std::string Names() {
  if (KitFlavour == Flavour::Os2) return DoorState.UserFullName;
  return DoorState.UserFullName + "|" + DoorState.UserFirstName + "|" + DoorState.UserLastName;
}
inline std::string Security() { return std::to_string(DoorState.SecurityLevel); }
inline std::string Minutes() { return std::to_string(DoorState.MinutesLeft); }
inline std::string Graphics() {
  if (KitFlavour == Flavour::Os2) return DoorState.AnsiOn ? "ansi" : "plain";
  return std::to_string(DoorState.GraphicsMode);
}

struct LineCase {
  std::map<size_t, Text> Changes;
  std::function<std::string()> Field;
  std::string Dos, Os2;                // what countdown and countdown2 show for Field
  std::vector<std::string> Params{};   // the command line, read before the file
};

// Each row with each program: a fresh session (node 1, local), the row's
// command line, then the file's lines applied.
inline void RunLineCases(const Lines& base, void (*apply)(const std::vector<Text>&),
                         const std::vector<LineCase>& cases) {
  for (Flavour flavour : {Flavour::Dos, Flavour::Os2}) {
    for (const auto& c : cases) {
      KitTest::Fresh(flavour);
      DoorState.NodeNumber = 1;
      DoorState.LocalMode = true;
      SetParamsForTest(c.Params);
      ParseCommandLine();
      apply(With(base, c.Changes));
      std::string at = flavour == Flavour::Dos ? "countdown" : "countdown2";
      for (const auto& p : c.Params) at += " " + p;
      for (const auto& [n, text] : c.Changes) at += " line " + std::to_string(n) + " [" + text + "]";
      EXPECT_EQ(c.Field(), flavour == Flavour::Dos ? c.Dos : c.Os2) << at;
    }
  }
}

// The readers on files: a fresh session of the test's program (node 1, local,
// the fake clock), and a scratch directory that /D names as the node's.
class DropFileTest : public FlavourTest {
 protected:
  void SetUp() override {
    FlavourTest::SetUp();
    ConSetEchoToStderr(false);
    ClockUseFake(true);
    DoorState.NodeNumber = 1;
    DoorState.LocalMode = true;
  }
  // Points /D at the node directory the way the BBS's command line does.
  void NodeDir(std::string_view relative) {
    SetParamsForTest({"/D" + dir_.MakeDir(relative)});
    ParseCommandLine();
  }
  bool Dos() const { return GetParam() == Flavour::Dos; }
  ScratchDir dir_;
};

}  // namespace drop_file_table
