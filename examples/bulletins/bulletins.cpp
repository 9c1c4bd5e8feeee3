// bulletins: the bulletin board. A menu of the bulletins in the folder
// bulletins/ (the sysop's text, pipe-code and ANSI files, and the callers'
// posts), a viewer that stops at each screen, and a message editor to post a
// bulletin of one's own. ESC or "Leave" ends the door.
#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

// The kit's one header, installed or inside the kit's source tree.
#include <portico/kit.h>
#include "board.h"

using namespace portico;

namespace {

constexpr const char* kFolder = "bulletins";
// The screen: a heading on rows 1-2, the menu in a box from row 3 (to row 22
// at most), what the keys do on row 24.
constexpr uint8_t kBoxTop = 3;
constexpr uint8_t kMenuRows = 18;
constexpr uint8_t kLineWidth = 76;

const char* const kHelpLines[] = {
    "         Bulletins 1.0 - the bulletin board",
    "         ----------------------------------",
    "",
    "/?   - This screen ",
    "/D?  - Path to where the Drop file is found, ex. bulletins /D/bbs/node1 ",
    "/L   - Local Mode ",
    "/Nx  - x is the node number, ex. bulletins /N1 ",
    "/Hx  - The caller's line is handle x, passed on by the BBS ",
    "",
    "bulletins.cfg and the folder bulletins/ are in the working directory.",
};

std::string Now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

// Why something failed, to the caller and to the sysop's log. The reason
// names files, so it is an argument of DoorPrint: shown as text, never as
// colour codes.
void Explain(const std::string& what, const std::string& reason) {
  DoorPrintLn("|12{}: |07{}", what, Utf8FromCp437(CleanText(reason, 200)));
  DoorLog(what + ": " + reason);
}

void WaitForEnter(const char* where) {
  DoorPrint("|15Press |12ENTER|15 {}.", where);
  DoorHotKey("\r");
  DoorNewLine();
}

// The heading every screen starts with. The BBS's name comes from the drop
// file: it goes out as text.
void Heading(const char* what) {
  DoorClearScreen();
  DoorPrintLn("|15{} |08at |07{}", what, Utf8FromCp437(DoorState.BbsName));
  DoorPrintLn("|08{}", std::string(79, '-'));
}

// The menu: every bulletin by its title, then posting and leaving. Returns
// the index chosen in the list, list.size() to post, -1 to leave. Titles come
// from files anyone on the board may have written: the menu shows them as
// text.
int ChooseBulletin(const std::vector<Bulletin>& list, int& last) {
  std::vector<MenuItem> items;
  for (const Bulletin& b : list) items.push_back({Utf8FromCp437(b.Title)});
  items.push_back({"Post a bulletin", 'P'});
  items.push_back({"Leave", 'Q'});

  Heading("Bulletins");
  if (DoorState.AnsiOn) {
    // The box fits the list, up to the rows there are; a longer list scrolls inside it.
    const uint8_t shown = static_cast<uint8_t>(std::min<size_t>(items.size(), kMenuRows));
    DoorDrawBox(2, kBoxTop, 78, shown + 2, BoxStyle::Double, list.empty() ? "No bulletins yet" : "Bulletins");
    DoorGotoXY(1, 24);
    DoorPrint("|07Up/Down choose, |15ENTER|07 reads, |15P|07 posts, |15Q|07 or |15ESC|07 leaves");
  } else if (list.empty()) {
    DoorPrintLn("|07No bulletins yet.");
  }
  const int chosen = DoorLightbarMenu(items, {.x = 4,
                                              .y = kBoxTop + 1,
                                              .width = 74,
                                              .rows = kMenuRows,
                                              .selectedForeground = 15,
                                              .selectedBackground = 1,
                                              .initial = last});
  if (chosen < 0 || chosen == static_cast<int>(list.size()) + 1) return -1;
  last = chosen;
  return chosen;
}

DoorFileKind FileKindOf(BulletinKind kind) {
  switch (kind) {
    case BulletinKind::PipeCodes: return DoorFileKind::PipeCodes;
    case BulletinKind::Ansi: return DoorFileKind::AnsiArt;
    case BulletinKind::Text: break;
  }
  return DoorFileKind::PlainText;
}

// One bulletin, a screen at a time (Continue, Nonstop or Quit at each).
// Its name is the one listed, as it was listed, and it is opened only in the
// folder and never through a link: other users can write the folder, and
// what was a bulletin a moment ago may be a link to a private file now. The
// kit checks what it opened, not the name.
void ShowBulletin(const Bulletin& b) {
  DoorClearScreen();
  switch (DoorViewFile(b.FileName, FileKindOf(b.Kind), {.Folder = kFolder})) {
    case DoorSendResult::Missing:
      DoorPrintLn("|12That bulletin is gone.");
      break;
    case DoorSendResult::Unreadable:
      DoorPrintLn("|12That bulletin cannot be shown.");
      break;
    case DoorSendResult::Sent:
    case DoorSendResult::Stopped:
      break;
  }
  DoorSetColors(7, 0);
  DoorNewLine();
  WaitForEnter("for the list");
}

// What the caller wrote and could not post: the next post starts from it.
struct Draft {
  std::string Title;
  std::vector<std::string> Lines;
};

// Saves the post, and when it cannot (the lock busy past the wait, the board
// full, the disk full) says why and offers to try again: the caller's text is
// never lost for a reason they did not cause. True when it was saved.
bool SaveWithRetries(const std::string& title, const std::vector<std::string>& lines, std::string& fileName) {
  // The editors give UTF-8; the board's files are code page 437, as the
  // sysop's own bulletins are.
  Post post{.Title = Cp437FromUtf8(title), .Author = DoorState.UserFullName, .When = Now()};
  for (const std::string& line : lines) post.Lines.push_back(Cp437FromUtf8(line));
  for (;;) {
    std::string reason;
    bool saved;
    {
      // A hang-up now waits until the post is on disk (or not there at all).
      DoorCriticalSection saving;
      saved = SavePost(kFolder, post, fileName, reason);
    }
    if (saved) return true;
    fileName.clear();
    Explain("Your bulletin could not be posted", reason);
    DoorPrint("|15T|07 tries again; |15ENTER|07 keeps your text for your next post. ");
    const uint8_t key = DoorHotKey("T\r");
    DoorNewLine();
    if (key != 'T') return false;
  }
}

// A post: a title in a field, the text in the message editor, saved as the
// board's next numbered file. ESC in either leaves it unsaved. A draft the
// last attempt could not save comes back in both. Returns the name of the
// post's file, empty when nothing was posted.
std::string PostBulletin(Draft& draft) {
  Heading("Post a bulletin");
  DoorPrint("|07Title: |14");
  std::string title = draft.Title;
  const bool titled = DoorEditLine(title, kLongestTitle, kLongestTitle);
  DoorNewLine();
  if (!titled || Trim(title).empty()) return {};

  // A caller without ANSI types line by line, and the editor says how.
  if (DoorState.AnsiOn) {
    DoorPrintLn("|07Your bulletin: |15Ctrl-Z|07 or |15F10|07 saves, |15ESC|07 asks to save or abort.");
  }
  std::vector<std::string> lines = draft.Lines;
  const bool written = DoorEditText(lines, {.left = 2,
                                            .top = 5,
                                            .bottom = 22,
                                            .width = kLineWidth,
                                            .maxLines = kMostPostLines,
                                            .foreground = 7});
  // What happened goes below the editor's rows (its question row among them).
  DoorSetColors(7, 0);
  if (DoorState.AnsiOn) {
    DoorGotoXY(1, 23);
    DoorClearEol();
  } else {
    DoorNewLine();
  }
  bool empty = true;
  for (const std::string& line : lines) empty = empty && Trim(line).empty();
  std::string fileName;
  if (!written || empty) {
    draft = {};  // the caller's own choice
    DoorPrintLn("|07Nothing was posted.");
  } else if (SaveWithRetries(title, lines, fileName)) {
    draft = {};
    DoorPrintLn("|07Your bulletin |15{}|07 is on the board.", title);
    DoorLog("Posted " + fileName);
  } else {
    draft = {title, lines};
    return {};  // the caller chose the list already
  }
  if (DoorState.AnsiOn) DoorClearEol();
  WaitForEnter("for the list");
  return fileName;
}

// bulletins /? (or ?): the help screen on the sysop's screen, exit code 1.
// It comes before DoorStart, which would look for a drop file, so it starts
// the kit itself, as DoorStart does up to reading the drop file.
bool AskedForHelp(int argc, char** argv) {
  if (argc < 2) return false;
  const std::string first = argv[1];
  return first == "/?" || first == "?";
}

[[noreturn]] void ShowHelpScreen(int argc, char** argv) {
  KitFlavour = Flavour::Os2;
  ProcessStart(argc, argv);
  ConInit();
  DoorInitDefaults();
  ConClearScreen();
  for (const char* line : kHelpLines) ConWriteLn(line);
  Halt(1);
}

void BulletinsMain() {
  int last = 0;
  std::string posted;
  Draft draft;
  for (;;) {
    std::vector<Bulletin> list;
    std::string reason;
    if (!ListBulletins(kFolder, list, reason)) {
      Heading("Bulletins");
      Explain("The bulletins cannot be listed", reason);
      WaitForEnter("to return to the BBS");
      Halt(1);  // the BBS's log shows the door did not do its work
    }
    // ANSI art is escape sequences to a terminal without ANSI: not offered.
    if (!DoorState.AnsiOn) std::erase_if(list, [](const Bulletin& b) { return b.Kind == BulletinKind::Ansi; });
    // The bar starts on the caller's own post, just made.
    for (size_t i = 0; i < list.size() && !posted.empty(); ++i) {
      if (list[i].FileName == posted) last = static_cast<int>(i);
    }
    posted.clear();
    const int chosen = ChooseBulletin(list, last);
    if (chosen < 0) break;
    if (chosen == static_cast<int>(list.size())) {
      posted = PostBulletin(draft);
    } else {
      ShowBulletin(list[static_cast<size_t>(chosen)]);
    }
  }
  if (DoorState.AnsiOn) DoorClearScreen();
  DoorSetColors(7, 0);
  DoorPrintLn("|07Back to |15{}|07.", Utf8FromCp437(DoorState.BbsName));
  Halt(0);
}

}  // namespace

int main(int argc, char** argv) {
  if (AskedForHelp(argc, argv)) ShowHelpScreen(argc, argv);
  // The OS/2 flavour (a hang-up is noticed while a post is saved), the
  // warnings before the time and inactivity limits, and the configuration
  // file that names the drop file.
  DoorStart(argc, argv, "Bulletins", {.ConfigFileName = "bulletins.cfg"});
  BulletinsMain();
}
