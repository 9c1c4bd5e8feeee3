// Caller's text on its way back to callers: a title typed as "¢[2J¢[5m¢[?25l"
// (¢ is code page 437 byte 0x9B, the 8-bit CSI on a terminal that honours C1
// controls, such as the Linux console outside UTF-8) through every path that
// shows stored or typed text, to each kind of caller. The title is the one
// from the report of a hostile caller; the paths are the ones the kit's
// example doors show it through.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <portico/door/input/editors_internal.h>
#include <portico/door/output/caller_text.h>
#include <portico/door/output/print.h>
#include "support/door_output.h"
#include "support/kit_fixture.h"

using namespace portico;

namespace {

const std::string kTitle = "¢[2J¢[5m¢[?25l";                          // as a UTF-8 door holds it
const std::string kTitleCp437 = "\x9b[2J\x9b[5m\x9b[?25l";           // as a code page 437 file holds it
const std::string kTitleUtf8Line = "\xc2\xa2[2J\xc2\xa2[5m\xc2\xa2[?25l";  // on a UTF-8 line
const std::string kTitleSafe = "c[2Jc[5mc[?25l";                      // its look-alike

enum class Caller { Cp437, Rip, Utf8 };

struct Path {
  const char* Name;
  std::function<void(Caller)> Show;
  bool CallersText;  // false: the door's own text, sent as it is
};

void ConnectAs(Caller caller) {
  KitTest::Fresh(Flavour::Dos);
  OpenOutputSession(Flavour::Dos);
  DoorState.CurrentForeground = 7;
  if (caller == Caller::Utf8) setenv("PORTICO_CHARSET", "utf-8", 1);
  KitTest::ConnectCaller();  // the line takes its character set when first used
  DoorState.AnsiOn = true;
  // The drop file said RIP: RIPterm and its kin are PC terminals.
  if (caller == Caller::Rip) DoorState.GraphicsMode = 5;
}

TEST(CallerText, ByteC1ControlsNeverReachATerminalNotKnownToBeAPcs) {
  const std::vector<Path> paths = {
      {"a DoorPrint argument", [](Caller) { DoorPrint("[{}]", kTitle); }, true},
      {"DoorWriteText", [](Caller) { DoorWriteText(kTitle); }, true},
      {"a stored title in the field editor",
       [](Caller) {
         LineEditor field(EditorTextFromUtf8(kTitle), 60, 40);
         RowPainter painter(1, 5, 40, 1);
         field.Paint(painter, 7, 0);
       },
       true},
      {"stored titles in a lightbar menu",
       [](Caller) {
         const LightbarMenu menu({{kTitle, 0}, {"Quit", 'Q'}}, {}, 1, 1);
         RowPainter painter(menu.X(), menu.Y(), menu.Width(), menu.Rows());
         menu.Paint(painter);
       },
       true},
      {"a stored message in the text editor",
       [](Caller) {
         const TextArea area = TextAreaOf({});
         TextEditor editor({EditorTextFromUtf8(kTitle)}, area);
         RowPainter text(area.Left, area.Top, area.Width, area.Rows());
         RowPainter question(area.Left, area.QuestionRow(), area.Width, 1);
         editor.Paint(text, question);
       },
       true},
      {"a typed answer's echo",
       [](Caller caller) {
         KitTest::CallerSends((caller == Caller::Utf8 ? kTitleUtf8Line : kTitleCp437) + "\r");
         EXPECT_EQ(DoorInputLine(60), kTitleCp437) << "the answer itself keeps its characters";
       },
       true},
      {"the door's own text", [](Caller) { DoorWrite(Cp437FromUtf8(kTitle)); }, false},
  };
  const struct {
    const char* Name;
    Caller Kind;
  } callers[] = {{"code page 437, terminal not known", Caller::Cp437},
                 {"code page 437, a RIP caller's PC terminal", Caller::Rip},
                 {"UTF-8", Caller::Utf8}};
  for (const auto& caller : callers) {
    for (const Path& path : paths) {
      SCOPED_TRACE(std::string(path.Name) + " to a caller on " + caller.Name);
      ConnectAs(caller.Kind);
      path.Show(caller.Kind);
      const std::string received = KitTest::CallerReceived();
      std::string expected = kTitleCp437;
      if (caller.Kind == Caller::Utf8) expected = kTitleUtf8Line;
      else if (caller.Kind == Caller::Cp437 && path.CallersText) expected = kTitleSafe;
      EXPECT_NE(received.find(expected), std::string::npos) << received;
      if (expected != kTitleCp437) {
        EXPECT_EQ(received.find('\x9b'), std::string::npos) << received;
      }
      KitTest::TearDown();
      ComResetForTest();
      unsetenv("PORTICO_CHARSET");
    }
  }
}

TEST(CallerText, EachByteOfTheControlRangeHasOneLookAlike) {
  const std::string range = "\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8a\x8b\x8c\x8d\x8e\x8f"
                            "\x90\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9a\x9b\x9c\x9d\x9e\x9f";
  std::string shown;
  for (const char c : range) shown += CallerSafeCharacter(static_cast<unsigned char>(c));
  // Ç ü é â ä à å ç ê ë è ï î ì Ä Å É æ Æ ô ö ò û ù ÿ Ö Ü ¢ £ ¥ ₧ ƒ
  EXPECT_EQ(shown, "CueaaaaceeeiiiAAEaAooouuyOUcLYPf");
  for (const unsigned char c : {0x00, 0x1b, 0x41, 0x7f, 0xa0, 0xc9, 0xff})
    EXPECT_EQ(CallerSafeCharacter(c), static_cast<char>(c)) << int(c);
}

// What a drop file tells of the caller's terminal decides whether it is a PC's:
// RIP from any of them; from a BBSDEV.DRP also a CTerm version (SyncTERM) or
// the terminal's data named IBM437.
TEST(CallerText, TheDropFileSaysWhenTheTerminalIsAPcs) {
  const struct {
    const char* What;
    uint8_t Kind, Graphics;
    const char *Cterm, *Charset;
    bool Pc;
  } rows[] = {
      {"DOOR.SYS with GR", 2, 3, "", "", false},
      {"DOOR.SYS with RIP", 2, 5, "", "", true},
      {"BBSDEV.DRP, CTerm 1.332", 5, 3, "1.332", "UTF-8", true},
      {"BBSDEV.DRP, IBM437", 5, 3, "", "IBM437", true},
      {"BBSDEV.DRP, US-ASCII", 5, 3, "", "US-ASCII", false},
      {"BBSDEV.DRP, windows-1252", 5, 3, "", "windows-1252", false},
      {"a DOOR32.SYS keeps no CTerm version of a BBSDEV.DRP before it", 4, 3, "1.332", "IBM437", false},
  };
  for (const auto& r : rows) {
    KitTest::Fresh(Flavour::Os2);
    DoorState.DropFileKind = r.Kind;
    DoorState.GraphicsMode = r.Graphics;
    DoorState.CtermVersion = r.Cterm;
    DoorState.Charset = r.Charset;
    EXPECT_EQ(CallerTerminalIsPc(), r.Pc) << r.What;
  }
  KitTest::TearDown();
}

// Without a caller the sysop's screen shows the text as it is.
TEST(CallerText, ALocalSessionShowsTheTextAsItIs) {
  OpenForOutput(Flavour::Os2, true);
  DoorPrint("[{}]", kTitle);
  EXPECT_EQ(KitTest::ScreenRow(1), "[" + kTitleCp437 + "]");
  KitTest::TearDown();
}

}  // namespace
