// The editors in a real door started as a BBS starts one: the caller on a
// socket pair, the sysop's terminal a pseudo-terminal, each screen read by an
// independent emulator. The door (tests/programs/editors_door.cpp) runs one
// editor and writes the answer to editors.out.
//
// The caller's keys are the bytes an xterm sends (xterm's "ctlseqs": cursor
// keys CSI A-D, or SS3 A-D in application cursor mode; Home and End CSI H and
// CSI F; Insert CSI 2 ~, Delete CSI 3 ~; Backspace DEL), with a lone ESC
// for Escape.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/door_log_line.h"
#include "support/door_run.h"

namespace {

const std::string kUp = "\x1b[A", kDown = "\x1b[B", kRight = "\x1b[C", kLeft = "\x1b[D";
const std::string kHome = "\x1b[H", kEnd = "\x1b[F", kInsert = "\x1b[2~", kDelete = "\x1b[3~";

std::string Repeat(const std::string& key, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += key;
  return out;
}

class EditorsDoor {
 public:
  // graphics: "GR" for an ANSI caller, "NG" for a plain one.
  // charset: the caller's, as PORTICO_CHARSET names it; empty for code page 437.
  EditorsDoor(const std::string& which, const std::string& graphics = "GR", const std::string& charset = "") {
    node_.DoorSys("John Quincy Public", "60", graphics);
    ChildOptions o = CallerOnSocketPair(EDITORS_DOOR_PATH, node_);
    o.Env = {{"EDITORS_DOOR", which}};
    if (!charset.empty()) o.Env.push_back({"PORTICO_CHARSET", charset});
    run_ = std::make_unique<DoorRun>(o);
  }
  // minutes: the caller's time in the drop file; args: after /D; env: more
  // of the door's environment. The door log goes to door.log in the node
  // folder.
  EditorsDoor(const std::string& which, const std::string& graphics, const std::string& minutes,
              const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& env) {
    node_.DoorSys("John Quincy Public", minutes, graphics);
    ChildOptions o = CallerOnSocketPair(EDITORS_DOOR_PATH, node_, args);
    o.Env = {{"EDITORS_DOOR", which}, {"PORTICO_LOG", LogPath()}};
    for (const auto& e : env) o.Env.push_back(e);
    run_ = std::make_unique<DoorRun>(o);
  }
  DoorRun& Run() { return *run_; }
  // The answer the door wrote, empty when it wrote none.
  std::string Answer() const { return File("editors.out"); }
  // A file the door wrote in its node folder, empty when there is none.
  std::string File(const std::string& name) const {
    std::ifstream in(node_.Path() + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool Exists(const std::string& name) const { return std::ifstream(node_.Path() + "/" + name).good(); }
  std::string LogPath() const { return node_.Path() + "/door.log"; }
  // The bodies of the door log's lines ("end cause=... exit=... used=...").
  std::vector<std::string> LogBodies() const {
    std::vector<std::string> bodies;
    for (const std::string& line : LogLines(LogPath()))
      if (auto parsed = ParseDoorLogLine(line)) bodies.push_back(parsed->Body);
    return bodies;
  }
  std::string Screens() {
    return "caller:\n" + run_->Caller.ScreenText() + "\nsysop:\n" + run_->Sysop.ScreenText() + "\nstderr:\n" +
           run_->Child().StderrBytes + "\nlog:\n" + Joined(LogLines(LogPath()));
  }

 private:
  NodeDirectory node_;
  std::unique_ptr<DoorRun> run_;
};

// ---- The lightbar menu ----

bool Highlighted(const VTermScreenReader& screen, int y) { return screen.At(12, y).Bg == 4; }

TEST(EditorsDoor, MenuDrawnOnBothScreensAndMovedWithTheCursorKeys) {
  EditorsDoor door("menu");
  DoorRun& run = door.Run();
  ASSERT_TRUE(run.WaitUntil([&] { return Highlighted(run.Caller, 5); })) << door.Screens();
  // The bars start at the cursor: column 10, row 5, a blank before each label.
  EXPECT_EQ(ColumnOf(run.Caller, 5, " Read the wall"), 10) << door.Screens();
  // A label may be anyone's text: é (0x82, a C1 control to a terminal not
  // known to be a PC's) comes to this code page 437 caller as its look-alike.
  EXPECT_EQ(ColumnOf(run.Caller, 8, " Cafe"), 10) << "a UTF-8 label in code page 437";
  EXPECT_EQ(run.Caller.At(11, 5).Fg, 14);
  EXPECT_EQ(run.Caller.At(24, 5).Bg, 4) << "the bar is as wide as the longest label and two blanks";
  EXPECT_EQ(run.Caller.At(25, 5).Bg, 0);
  EXPECT_FALSE(Highlighted(run.Caller, 6));
  ASSERT_TRUE(run.WaitUntil([&] { return ColumnOf(run.Sysop, 8, " Cafe") == 10; })) << door.Screens();

  run.Child().CallerSend(kDown + kDown);
  ASSERT_TRUE(run.WaitUntil([&] { return Highlighted(run.Caller, 7); })) << door.Screens();
  EXPECT_FALSE(Highlighted(run.Caller, 5));
  run.Child().CallerSend(kUp);
  ASSERT_TRUE(run.WaitUntil([&] { return Highlighted(run.Caller, 6) && !Highlighted(run.Caller, 7); }))
      << door.Screens();
  run.Child().CallerSend("\r");
  ASSERT_TRUE(run.WaitForCaller("Chosen: 1")) << door.Screens();
  EXPECT_TRUE(Highlighted(run.Caller, 6)) << "the chosen item stays highlighted";
  EXPECT_EQ(run.Wait(), 0);
  EXPECT_EQ(door.Answer(), "menu 1\n");
  EXPECT_TRUE(ScreenShows(run.Sysop, "Chosen: 1")) << door.Screens();
}

TEST(EditorsDoor, MenuKeysFromEitherSide) {
  struct Case {
    const char* Name;
    std::string Keys;
    bool Sysop;  // typed on the sysop's terminal rather than sent by the caller
    int Chosen;
  } const cases[] = {
      {"a hot key in lower case chooses at once", "q", false, 2},
      {"a hot key in upper case", "P", false, 1},
      {"up from the first wraps to the last", kUp + "\r", false, 3},
      {"end, then up", kEnd + kUp + "\r", false, 2},
      {"application-mode cursor keys", "\x1bOB\x1bOB\r", false, 2},
      {"ESC cancels", "\x1b", false, -1},
      // The sysop's xterm in keypad mode, as the kit's terminal sets it.
      {"the sysop's cursor keys", "\x1bOB\r", true, 1},
      {"the sysop's hot key", "r", true, 0},
  };
  for (const Case& c : cases) {
    EditorsDoor door("menu");
    DoorRun& run = door.Run();
    ASSERT_TRUE(run.WaitUntil([&] { return Highlighted(run.Caller, 5); })) << c.Name << door.Screens();
    if (c.Sysop) run.Child().SysopType(c.Keys);
    else run.Child().CallerSend(c.Keys);
    EXPECT_TRUE(run.WaitForCaller("Chosen: " + std::to_string(c.Chosen))) << c.Name << door.Screens();
    EXPECT_EQ(run.Wait(), 0) << c.Name;
    EXPECT_EQ(door.Answer(), "menu " + std::to_string(c.Chosen) + "\n") << c.Name;
  }
}

// Every cell of rows 1-23 of a screen: character and colours (row 24 and the
// sysop's status line are the kit's own).
std::string CellsOf(const VTermScreenReader& screen) {
  std::string out;
  for (int y = 1; y <= 23; ++y) {
    for (int x = 1; x <= 80; ++x) {
      const VTermCellView c = screen.At(x, y);
      out += std::to_string(static_cast<uint32_t>(c.Ch)) + "/" + std::to_string(c.Fg) + "/" + std::to_string(c.Bg) + " ";
    }
    out += "\n";
  }
  return out;
}

// The sysop breaks into a chat (ALT-C on the sysop's terminal: ESC c, as an
// xterm with metaSendsEscape types it) while the caller is at the lightbar
// menu, and leaves it with ALT-C: both screens are cell for cell as before,
// and the menu goes on where it was (Down moves the bar from the second item
// to the third, and both bars are right).
TEST(EditorsDoor, ChatOverTheMenuLeavesBothScreensAsTheyWere) {
  EditorsDoor door("menu");
  DoorRun& run = door.Run();
  ASSERT_TRUE(run.WaitUntil([&] { return Highlighted(run.Caller, 5); })) << door.Screens();
  run.Child().CallerSend(kDown);
  ASSERT_TRUE(run.WaitUntil([&] { return Highlighted(run.Caller, 6) && Highlighted(run.Sysop, 6); }))
      << door.Screens();
  run.Update(100);
  const std::string caller = CellsOf(run.Caller), sysop = CellsOf(run.Sysop);

  run.Child().SysopType("\x1b" "c");
  ASSERT_TRUE(run.WaitForCaller("ALT-C quits")) << door.Screens();
  run.Child().SysopType("Hello there, caller");
  ASSERT_TRUE(run.WaitForCaller("Hello there, caller")) << door.Screens();
  run.Child().SysopType("\x1b" "c");
  ASSERT_TRUE(run.WaitUntil([&] { return CellsOf(run.Caller) == caller && CellsOf(run.Sysop) == sysop; }))
      << "after the chat\n" << door.Screens();

  run.Child().CallerSend(kDown);
  ASSERT_TRUE(run.WaitUntil([&] { return Highlighted(run.Caller, 7) && Highlighted(run.Sysop, 7); }))
      << door.Screens();
  EXPECT_FALSE(Highlighted(run.Caller, 6));
  EXPECT_FALSE(Highlighted(run.Caller, 5));
  EXPECT_EQ(ColumnOf(run.Caller, 6, " Post"), 10) << door.Screens();
  run.Child().CallerSend("\r");
  ASSERT_TRUE(run.WaitForCaller("Chosen: 2")) << door.Screens();
  EXPECT_EQ(run.Wait(), 0);
  EXPECT_EQ(door.Answer(), "menu 2\n");
}

TEST(EditorsDoor, PlainCallerGetsANumberedMenu) {
  EditorsDoor door("menu", "NG");
  DoorRun& run = door.Run();
  ASSERT_TRUE(run.WaitForCaller("Your choice [1]:")) << door.Screens();
  EXPECT_TRUE(ScreenShows(run.Caller, "  1) Read the wall")) << door.Screens();
  EXPECT_TRUE(ScreenShows(run.Caller, "  4) Cafe")) << door.Screens();
  EXPECT_EQ(run.Child().CallerBytes.find("\x1b["), std::string::npos) << "no ANSI to a plain caller";
  run.Child().CallerSend("9\r");
  ASSERT_TRUE(run.WaitUntil([&] {
    const std::string s = run.Caller.ScreenText();
    return s.find("Your choice [1]:") != s.rfind("Your choice [1]:");
  })) << "asked again" << door.Screens();
  run.Child().CallerSend("3\r");
  ASSERT_TRUE(run.WaitForCaller("Chosen: 2")) << door.Screens();
  EXPECT_EQ(door.Answer(), "menu 2\n");
}

// ---- The field editor ----

TEST(EditorsDoor, FieldEditedWithTheCursorKeysInsertAndDelete) {
  EditorsDoor door("line");
  DoorRun& run = door.Run();
  ASSERT_TRUE(run.WaitForCaller("Name: John Smith \xe2\x95\x90")) << door.Screens();
  EXPECT_EQ(run.Caller.CursorX(), 7 + 12) << "after the text";
  // Over the S: typed over with Insert, then an "a" inserted after it; the
  // box line and the blank rubbed out from the end; the "a" deleted again.
  run.Child().CallerSend(kHome + Repeat(kRight, 5) + kInsert + "Z" + kInsert + "a" + kEnd + "\x7f\x7f");
  ASSERT_TRUE(run.WaitForCaller("Name: John Zamith")) << door.Screens();
  EXPECT_FALSE(ScreenShows(run.Caller, "\xe2\x95\x90")) << door.Screens();
  run.Child().CallerSend(Repeat(kLeft, 5) + kDelete);
  ASSERT_TRUE(run.WaitUntil([&] { return run.Caller.RowText(1) == "Name: John Zmith"; })) << door.Screens();
  EXPECT_EQ(run.Caller.CursorX(), 7 + 6);
  ASSERT_TRUE(run.WaitUntil([&] { return ScreenShows(run.Sysop, "Name: John Zmith"); })) << door.Screens();
  run.Child().CallerSend("\r");
  ASSERT_TRUE(run.WaitForCaller("Entered.")) << door.Screens();
  EXPECT_EQ(run.Wait(), 0);
  EXPECT_EQ(door.Answer(), "entered John Zmith\n");
}

TEST(EditorsDoor, FieldScrollsAndEscapeKeepsTheText) {
  EditorsDoor door("line");
  DoorRun& run = door.Run();
  ASSERT_TRUE(run.WaitForCaller("Name: John Smith")) << door.Screens();
  // 24 characters in a field of 20: it scrolls by 5 to keep the cursor in it.
  run.Child().CallerSend("abcdefghijkl");
  ASSERT_TRUE(run.WaitUntil([&] { return run.Caller.RowText(1) == "Name: Smith \xe2\x95\x90" "abcdefghijkl"; }))
      << door.Screens();
  EXPECT_EQ(run.Caller.CursorX(), 7 + 19);
  run.Child().CallerSend(kHome);
  ASSERT_TRUE(run.WaitUntil([&] { return run.Caller.RowText(1) == "Name: John Smith \xe2\x95\x90" "abcdefgh"; }))
      << door.Screens();
  run.Child().CallerSend("\x1b");
  ASSERT_TRUE(run.WaitForCaller("Escaped.")) << door.Screens();
  EXPECT_EQ(run.Caller.RowText(1), "Name: John Smith \xe2\x95\x90") << "the field shows the text it began with";
  EXPECT_EQ(door.Answer(), "escaped John Smith \xe2\x95\x90\n");
}

TEST(EditorsDoor, PlainCallerEditsTheFieldWithBackspace) {
  EditorsDoor door("line", "NG");
  DoorRun& run = door.Run();
  ASSERT_TRUE(run.WaitForCaller("Name: John Smith")) << door.Screens();
  run.Child().CallerSend("\b\b\b\b\b\b\b" "Doe\r");
  ASSERT_TRUE(run.WaitForCaller("Entered.")) << door.Screens();
  EXPECT_EQ(door.Answer(), "entered John Doe\n");
  EXPECT_EQ(run.Child().CallerBytes.find("\x1b["), std::string::npos) << "no ANSI to a plain caller";
}

TEST(EditorsDoor, UtfEightCallerSeesAndTypesUtfEight) {
  EditorsDoor door("line", "GR", "utf-8");
  DoorRun& run = door.Run();
  // The emulator reads code page 437: the caller's own bytes are looked at.
  ASSERT_TRUE(run.Child().PumpUntil(
      [&] { return run.Child().CallerBytes.find("John Smith \xe2\x95\x90") != std::string::npos; }, 15000))
      << door.Screens();
  // The box line rubbed out, an e-acute typed as UTF-8.
  run.Child().CallerSend("\x7f\xc3\xa9\r");
  ASSERT_TRUE(run.Child().PumpUntil(
      [&] { return run.Child().CallerBytes.find("Entered.") != std::string::npos; }, 15000))
      << door.Screens();
  EXPECT_EQ(door.Answer(), "entered John Smith \xc3\xa9\n");
  EXPECT_NE(run.Child().CallerBytes.find("\xc3\xa9"), std::string::npos) << "echoed in UTF-8";
}

// ---- The text editor ----

TEST(EditorsDoor, TextWrittenWithWrapAndSaved) {
  EditorsDoor door("text");
  DoorRun& run = door.Run();
  ASSERT_TRUE(run.WaitUntil([&] { return run.Caller.RowText(3) == "First line"; })) << door.Screens();
  // 0x82 is the caller's code page 437 e-acute: kept in the text, shown to a
  // terminal not known to be a PC's as its look-alike.
  run.Child().CallerSend("\rThe quick brown fox jumps over the lazy dog again\rCaf\x82");
  ASSERT_TRUE(run.WaitUntil([&] { return run.Caller.RowText(6) == "Cafe"; })) << door.Screens();
  EXPECT_EQ(run.Caller.RowText(4), "The quick brown fox jumps over");
  EXPECT_EQ(run.Caller.RowText(5), "the lazy dog again");
  EXPECT_EQ(run.Caller.CursorY(), 6);
  EXPECT_EQ(run.Caller.CursorX(), 5);
  ASSERT_TRUE(run.WaitUntil([&] { return ScreenShows(run.Sysop, "the lazy dog again"); })) << door.Screens();
  // Backspace at a line's start joins it to the line above.
  run.Child().CallerSend(kHome + "\x7f");
  ASSERT_TRUE(run.WaitUntil([&] { return run.Caller.RowText(5) == "the lazy dog againCafe"; }))
      << door.Screens();
  run.Child().CallerSend("\x1a");  // Ctrl-Z
  ASSERT_TRUE(run.WaitForCaller("Saved.")) << door.Screens();
  EXPECT_EQ(run.Wait(), 0);
  EXPECT_EQ(door.Answer(), "saved\nFirst line\nThe quick brown fox jumps over\nthe lazy dog againCaf\xc3\xa9\n");
}

TEST(EditorsDoor, TextAbortedLeavesTheLinesUntouched) {
  EditorsDoor door("text");
  DoorRun& run = door.Run();
  ASSERT_TRUE(run.WaitUntil([&] { return run.Caller.RowText(3) == "First line"; })) << door.Screens();
  run.Child().CallerSend(" and more");
  ASSERT_TRUE(run.WaitUntil([&] { return run.Caller.RowText(3) == "First line and more"; })) << door.Screens();
  run.Child().CallerSend("\x1b");
  ASSERT_TRUE(run.WaitUntil([&] { return run.Caller.RowText(9) == "Save, Abort, Continue? (S/A/C)"; }))
      << door.Screens();
  run.Child().CallerSend("a");
  ASSERT_TRUE(run.WaitForCaller("Aborted.")) << door.Screens();
  EXPECT_EQ(door.Answer(), "aborted\nFirst line\n");
}

TEST(EditorsDoor, PlainCallerWritesLineByLine) {
  EditorsDoor door("text", "NG");
  DoorRun& run = door.Run();
  ASSERT_TRUE(run.WaitForCaller(" 1: First line")) << door.Screens();
  ASSERT_TRUE(run.WaitForCaller(" 2:")) << door.Screens();
  EXPECT_TRUE(ScreenShows(run.Caller, "/S saves, /A aborts")) << "the commands are told";
  // A word past the width of 30 goes on to the next line by itself.
  run.Child().CallerSend("The quick brown fox jumps over the lazy dog\r/s\r");
  ASSERT_TRUE(run.WaitForCaller("Saved.")) << door.Screens();
  EXPECT_TRUE(ScreenShows(run.Caller, " 3: the lazy dog")) << door.Screens();
  EXPECT_EQ(door.Answer(), "saved\nFirst line\nThe quick brown fox jumps over\nthe lazy dog\n");
}

TEST(EditorsDoor, HangUpInTheEditorEndsTheDoor) {
  EditorsDoor door("text");
  DoorRun& run = door.Run();
  ASSERT_TRUE(run.WaitUntil([&] { return run.Caller.RowText(3) == "First line"; })) << door.Screens();
  run.Child().CallerSend("typing");
  ASSERT_TRUE(run.WaitUntil([&] { return run.Caller.RowText(3) == "First linetyping"; })) << door.Screens();
  run.Child().CallerClose();
  EXPECT_EQ(run.Wait(), 0) << door.Screens();
  EXPECT_EQ(door.Answer(), "") << "the editor never returned";
}

// ---- The ending hook ----

// The door sets an ending hook that saves the open editor's text to
// draft.txt; the caller types into the editor and the call ends there, each
// way a call can end by itself. The draft holds exactly what was typed, the
// editor never returned, and the ending is the one it always was: its exit
// code, its words to the caller and its end line in the door log.
struct DraftEnding {
  const char* Name;
  const char* Flavour;  // EDITORS_FLAVOUR: "" the OS/2 flavour, "dos"
  const char* Mode;     // EDITORS_DOOR
  const char* Minutes;  // the caller's time in the drop file
  std::vector<std::string> Args;
  std::function<void(ChildProcess&)> End;
  const char* CallerSees;  // the ending's words on the caller's screen; "": none
  const char* EndLine;     // the log's end line without its time used
  int ExitCode;
  int WaitMs;  // how long the ending may take to come
};

void PrintTo(const DraftEnding& c, std::ostream* os) { *os << c.Name; }

const char* kTyped = "Hello there\rsecond line";
const char* kTypedDraft = "Hello there\nsecond line\n";

void CallerHangsUp(ChildProcess& door) { door.CallerClose(); }
void SysopHangsUp(ChildProcess& door) { door.SysopType("\x1bh"); }
void SysopTakesTheLastMinute(ChildProcess& door) { door.SysopType("\x1b-"); }
void Nothing(ChildProcess&) {}
void Terminated(ChildProcess& door) { kill(door.Pid(), SIGTERM); }

std::vector<DraftEnding> DraftEndings() {
  const char* hungUp = "end cause=\"caller hung up\" exit=0";
  const char* sysop = "end cause=\"sysop hung up\" exit=0";
  return {
      // countdown2's status thread finds these: the door's thread is woken.
      {"HangUp", "", "text-draft", "60", {}, CallerHangsUp, "", hungUp, 0, 15000},
      {"SysopAltH", "", "text-draft", "60", {}, SysopHangsUp, "", sysop, 0, 15000},
      {"TimeLimit", "", "text-draft", "1", {}, SysopTakesTheLastMinute, "You ran out of time!",
       "end cause=\"time limit\" exit=0", 0, 15000},
      // The signal thread's ending.
      {"Sigterm", "", "text-draft", "60", {}, Terminated, "", "end cause=\"signal SIGTERM\" exit=143", 143, 15000},
      // Found by the door's own thread.
      {"Inactivity", "", "text-draft", "60", {"/I1"}, Nothing, "No activity in 1 minutes - quitting!",
       "end cause=\"inactivity\" exit=0", 0, 90000},
      {"DosHangUp", "dos", "text-draft", "60", {}, CallerHangsUp, "", hungUp, 0, 15000},
      {"DosSysopAltH", "dos", "text-draft", "60", {}, SysopHangsUp, "", sysop, 0, 15000},
      // The field editor offers its text too.
      {"FieldHangUp", "", "line-draft", "60", {}, CallerHangsUp, "", hungUp, 0, 15000},
  };
}

class EndingHook : public ::testing::TestWithParam<DraftEnding> {};

TEST_P(EndingHook, SavesTheTypedDraftAndTheEndingStaysAsItWas) {
  const DraftEnding& c = GetParam();
  std::vector<std::pair<std::string, std::string>> env;
  if (*c.Flavour) env.push_back({"EDITORS_FLAVOUR", c.Flavour});
  EditorsDoor door(c.Mode, "GR", c.Minutes, c.Args, env);
  DoorRun& run = door.Run();
  const bool text = std::string(c.Mode) == "text-draft";
  ASSERT_TRUE(run.WaitForCaller(text ? "Write your bulletin:" : "Your nickname:")) << door.Screens();
  run.Child().CallerSend(text ? kTyped : "Nick");
  ASSERT_TRUE(run.WaitUntil([&] { return ScreenShows(run.Caller, text ? "second line" : "Nick"); }))
      << door.Screens();
  c.End(run.Child());
  EXPECT_EQ(run.Wait(c.WaitMs), c.ExitCode) << door.Screens();
  EXPECT_EQ(door.File("draft.txt"), text ? kTypedDraft : "Nick\n") << door.Screens();
  EXPECT_EQ(door.Answer(), "") << "the editor never returned";
  if (*c.CallerSees) {
    EXPECT_TRUE(ScreenShows(run.Caller, c.CallerSees)) << door.Screens();
  }
  const std::vector<std::string> log = door.LogBodies();
  ASSERT_FALSE(log.empty()) << door.Screens();
  EXPECT_TRUE(EndBodyIs(log.back(), c.EndLine)) << door.Screens();
  for (const std::string& body : log) EXPECT_EQ(body.find("ending hook"), std::string::npos) << body;
}

INSTANTIATE_TEST_SUITE_P(EachEnding, EndingHook, ::testing::ValuesIn(DraftEndings()),
                         [](const auto& info) { return std::string(info.param.Name); });

// The door's own ending runs no hook: with the hook still set, the caller
// saves and leaves, and the door returns from main().
TEST(EndingHookNotRun, WhenTheDoorEndsByItself) {
  EditorsDoor door("text-draft", "GR", "60", {}, {{"EDITORS_HOOK", "kept"}});
  DoorRun& run = door.Run();
  ASSERT_TRUE(run.WaitForCaller("Write your bulletin:")) << door.Screens();
  run.Child().CallerSend(std::string(kTyped) + "\x1a");
  ASSERT_TRUE(run.WaitForCaller("Press a key to leave.")) << door.Screens();
  run.Child().CallerSend("x");
  EXPECT_EQ(run.Wait(), 0) << door.Screens();
  EXPECT_EQ(door.Answer(), "saved\nHello there\nsecond line\n");
  EXPECT_FALSE(door.Exists("draft.txt")) << door.File("draft.txt");
  const std::vector<std::string> log = door.LogBodies();
  ASSERT_FALSE(log.empty()) << door.Screens();
  EXPECT_TRUE(EndBodyIs(log.back(), "end cause=\"normal\" exit=0")) << door.Screens();
}

// Taken away once the editor returned: a hang-up afterwards runs no hook.
TEST(EndingHookNotRun, AfterTheDoorTookItAway) {
  EditorsDoor door("text-draft", "GR", "60", {}, {});
  DoorRun& run = door.Run();
  ASSERT_TRUE(run.WaitForCaller("Write your bulletin:")) << door.Screens();
  run.Child().CallerSend(std::string(kTyped) + "\x1a");
  ASSERT_TRUE(run.WaitForCaller("Press a key to leave.")) << door.Screens();
  run.Child().CallerClose();
  EXPECT_EQ(run.Wait(), 0) << door.Screens();
  EXPECT_FALSE(door.Exists("draft.txt")) << door.File("draft.txt");
  const std::vector<std::string> log = door.LogBodies();
  ASSERT_FALSE(log.empty()) << door.Screens();
  EXPECT_TRUE(EndBodyIs(log.back(), "end cause=\"caller hung up\" exit=0")) << door.Screens();
}

// A hook that saves and then goes on for a minute is cut off at its bound
// (five seconds): the door ends with the hang-up's code and end line, the
// draft it saved kept, and the log says the hook was cut off. Both ways the
// hook can run: woken by the status thread (countdown2's hang-up) and on the
// door's own thread (the DOS flavour's).
class SlowEndingHook : public ::testing::TestWithParam<const char*> {};

TEST_P(SlowEndingHook, IsCutOffAtItsBound) {
  std::vector<std::pair<std::string, std::string>> env = {{"EDITORS_HOOK", "slow"}};
  if (*GetParam()) env.push_back({"EDITORS_FLAVOUR", GetParam()});
  EditorsDoor door("text-draft", "GR", "60", {}, env);
  DoorRun& run = door.Run();
  ASSERT_TRUE(run.WaitForCaller("Write your bulletin:")) << door.Screens();
  run.Child().CallerSend(kTyped);
  ASSERT_TRUE(run.WaitUntil([&] { return ScreenShows(run.Caller, "second line"); })) << door.Screens();
  const auto hungUp = std::chrono::steady_clock::now();
  run.Child().CallerClose();
  EXPECT_EQ(run.Wait(30000), 0) << door.Screens();
  const auto took = std::chrono::steady_clock::now() - hungUp;
  // Not before the bound, and long before the hook's minute is up.
  EXPECT_GE(took, std::chrono::milliseconds(4500)) << door.Screens();
  EXPECT_LT(took, std::chrono::seconds(30)) << door.Screens();
  EXPECT_EQ(door.File("draft.txt"), kTypedDraft) << door.Screens();
  const std::vector<std::string> log = door.LogBodies();
  ASSERT_GE(log.size(), 2u) << door.Screens();
  EXPECT_EQ(log[log.size() - 2], "ending hook cut off: still running after 5s") << door.Screens();
  EXPECT_TRUE(EndBodyIs(log.back(), "end cause=\"caller hung up\" exit=0")) << door.Screens();
}

INSTANTIATE_TEST_SUITE_P(BothFlavours, SlowEndingHook, ::testing::Values("", "dos"),
                         [](const auto& info) { return std::string(*info.param ? "Dos" : "Os2"); });

}  // namespace
