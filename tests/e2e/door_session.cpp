// Both programs as a BBS starts them for a caller: the node directory with the
// configuration and the drop file, the caller on standard input and output (or
// on a handle the BBS passes), the sysop's terminal a pseudo-terminal. What
// each side shows is read through an independent terminal emulator.
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "support/door_report.h"
#include "support/door_run.h"

namespace {

enum class EndedBy { CallerCr, SysopEnter };

struct SessionCase {
  const char* Name;
  Program Prog;
  CallerLine Line;
  std::function<void(NodeDirectory&)> Files;
  std::vector<std::string> Args;  // after /D<node directory>
  int Node;
  std::string Caller;  // as the status bar shows the caller
  EndedBy Ending;
};

void DoorSysNode(NodeDirectory& node) {
  node.Config("door.sys");
  node.DoorSys();
}

void DorInfoNode(NodeDirectory& node) {
  node.Config("dorinfo.def");
  node.File("dorinfo1.def", {"PORTICO TEST BBS", "SYSOP", "NAME", "COM1", "38400 BAUD,N,8,1", "0", "Ann", "Lee",
                             "Springfield, IL", "1", "100", "60"});
}

// A DOOR32.SYS naming the handle 5, where the caller's socket is inherited.
// Comm type 1: the line is taken as it is, without any telnet of its own.
void Door32Node(NodeDirectory& node) {
  node.Config("door32.sys");
  node.File("door32.sys",
            {"1", "5", "38400", "Portico Test BBS", "17", "Ann Lee", "Shadow", "100", "60", "1", "3"});
}

// A BBSDEV.DRP as the format's canonical sample has it, a socket caller on
// handle 5, with the call ending an hour (and a moment) from now: the status
// bar shows 60 minutes.
void BbsDevNode(NodeDirectory& node) {
  node.Config("bbsdev.drp");
  const std::time_t logoff = std::time(nullptr) + 60 * 60 + 30;
  char at[32];
  std::strftime(at, sizeof at, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&logoff));
  node.File("bbsdev.drp", {"1.0", "socket", "5", "Ann Lee", "550e8400-e29b-41d4-a716-446655440000", "80", "25", "Y",
                           "N", "1.332", at, "IBM437", "en-US", "Synchronet 3.21", "Example Board", "Example Sysop",
                           "90", "3", "Y"});
}

std::vector<SessionCase> Cases() {
  std::vector<SessionCase> cases;
  for (const Program& p : {kCountdown, kCountdown2}) {
    cases.push_back({"SocketPairDoorSys", p, CallerLine::SocketPair, DoorSysNode, {"/N2"}, 2, "John Quincy Public",
                     EndedBy::CallerCr});
    cases.push_back({"SocketPairEndedBySysop", p, CallerLine::SocketPair, DoorSysNode, {"/N2"}, 2,
                     "John Quincy Public", EndedBy::SysopEnter});
    cases.push_back(
        {"PtyDoorSys", p, CallerLine::Pty, DoorSysNode, {"/N2"}, 2, "John Quincy Public", EndedBy::CallerCr});
    cases.push_back({"SocketPairDorInfo", p, CallerLine::SocketPair, DorInfoNode, {}, 1, "Ann Lee", EndedBy::CallerCr});
    cases.push_back(
        {"InheritedSocketDoor32", p, CallerLine::InheritedSocket, Door32Node, {}, 3, "Ann Lee", EndedBy::CallerCr});
    cases.push_back(
        {"InheritedSocketBbsDev", p, CallerLine::InheritedSocket, BbsDevNode, {}, 3, "Ann Lee", EndedBy::CallerCr});
  }
  // countdown2's /H: the BBS keeps the line open and passes its handle; the
  // drop file's COM1 is not opened.
  cases.push_back({"InheritedSocketWithH", kCountdown2, CallerLine::InheritedSocket, DoorSysNode, {"/N2", "/H5"}, 2,
                   "John Quincy Public", EndedBy::CallerCr});
  return cases;
}

void PrintTo(const SessionCase& c, std::ostream* os) { *os << c.Prog.Name << " " << c.Name; }

class DoorSession : public ::testing::TestWithParam<SessionCase> {};

TEST_P(DoorSession, ShowsTheReportOnBothSidesAndEndsCleanly) {
  const SessionCase& c = GetParam();
  NodeDirectory node;
  c.Files(node);
  ChildOptions o;
  o.Program = c.Prog.Path;
  o.Args = {"/D" + node.Path()};
  o.Args.insert(o.Args.end(), c.Args.begin(), c.Args.end());
  o.Cwd = node.Path();
  o.Caller = c.Line;
  // A COM1 that cannot be opened shows that a passed handle is used as it is.
  if (c.Line == CallerLine::InheritedSocket) o.Env = {{"PORTICO_COM1", "/nonexistent/com1"}};
  const bool sysopTerminal = c.Line != CallerLine::Pty;
  DoorRun run(o);

  ASSERT_TRUE(run.WaitForCaller("To continue."))
      << "caller:\n" << run.Caller.ScreenText() << "\nsysop:\n" << run.Sysop.ScreenText() << "\nstderr:\n"
      << run.Child().StderrBytes;
  ExpectReport(run.Caller, "caller");
  if (sysopTerminal) {
    const std::string minutes = "60 mins";
    ASSERT_TRUE(run.WaitUntil([&] { return ScreenShows(run.Sysop, "To continue.") && ScreenShows(run.Sysop, minutes); }))
        << run.Sysop.ScreenText();
    ExpectReport(run.Sysop, "sysop");
    ExpectStatusBar(run.Sysop, c.Node, c.Caller, "Time Left: " + minutes);
  } else {
    // The caller's terminal is the controlling terminal: nothing of the local
    // screen, no status bar, reaches it.
    EXPECT_EQ(run.Caller.RowText(25), "");
    EXPECT_EQ(run.Child().CallerBytes.find("\x1b[?1049h"), std::string::npos);
  }

  switch (c.Ending) {
    case EndedBy::CallerCr:
      run.Child().CallerSend("\r");
      break;
    case EndedBy::SysopEnter:
      run.Child().SysopType("\r");
      break;
  }
  EXPECT_EQ(run.Wait(), 0) << run.Child().StderrBytes;
  const std::string& bytes = run.Child().CallerBytes;
  ASSERT_GE(bytes.size(), 4u);
  EXPECT_EQ(bytes.substr(bytes.size() - 4), "\x1b[0m");
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, DoorSession, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<SessionCase>& info) {
                           return std::string(info.param.Prog.Name) + "_" + info.param.Name;
                         });

}  // namespace
