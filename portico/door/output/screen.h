/// @file
/// Full-screen building blocks: boxes in the code page's line characters,
/// saving and restoring a region of the caller's screen, the "more" prompt
/// with Continue / Nonstop / Quit, a file viewer that pauses at each full
/// screen, and the caller's screen rows.
///
/// Everything here is shown on the caller's screen and on the sysop's alike.
/// The boxes and regions need ANSI (cursor movement); for a caller without it
/// each routine says what it does instead. Text parameters are UTF-8.
///
///     DoorClearScreen();
///     const ScreenRegion under = DoorSaveRegion(20, 8, 40, 7);
///     DoorDrawBox(20, 8, 40, 7, BoxStyle::Double, "Really quit?");
///     DoorGotoXY(24, 11);
///     DoorWrite("Press Y to quit, any other key to stay.");
///     const bool quit = DoorHotKey("YN\r") == 'Y';
///     DoorRestoreRegion(under);  // the screen as it was before the box
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include <portico/door/output/output.h>
#include <portico/platform/console/cell.h>
#include <portico/export.h>

namespace portico {
PORTICO_PUBLIC_BEGIN

/// The lines a box is drawn with.
enum class BoxStyle : uint8_t {
  Single,  ///< ┌─┐ │ └─┘
  Double,  ///< ╔═╗ ║ ╚═╝
};

/// Draws a box with its top left corner at column x (1-80), row y (1-24),
/// width columns wide and height rows high, in the current colours, with its
/// inside blanked. The title (UTF-8; a character code page 437 lacks, and a
/// control character, shows as "?") sits centred in the top edge between two
/// blanks, cut to fit. The cursor is left at the first cell inside the box,
/// ready for its contents.
///
/// Parts of the box beyond the 80x24 screen are not drawn, nor is the
/// screen's bottom right cell (writing there would scroll many terminals). A
/// box narrower or lower than 2, or whose corner is off the screen, draws
/// nothing.
///
/// A caller without ANSI cannot have a box placed on the screen: a titled box
/// shows its title on a line of its own, underlined with "-" (Single) or "="
/// (Double) on the next; a box without a title shows nothing.
///
///     DoorSetColors(11, 1);
///     DoorDrawBox(10, 5, 60, 10, BoxStyle::Single, "Bulletins");
///     DoorWrite("1. Welcome");  // inside the box, at column 11, row 6
void DoorDrawBox(uint8_t x, uint8_t y, uint8_t width, uint8_t height, BoxStyle style = BoxStyle::Single,
                 std::string_view title = {});

/// A copy of a rectangle of the caller's screen, characters and colours, as
/// DoorSaveRegion() took it; DoorRestoreRegion() puts it back. Copyable. A
/// region made by its default constructor is empty: restoring it does nothing.
class ScreenRegion {
 public:
  /// An empty region.
  ScreenRegion() = default;
  /// The region's left column (1-80), 0 when empty.
  uint8_t X() const { return x_; }
  /// The region's top row (1-24), 0 when empty.
  uint8_t Y() const { return y_; }
  /// Its width in columns, after cutting to the screen.
  uint8_t Width() const { return width_; }
  /// Its height in rows, after cutting to the screen.
  uint8_t Height() const { return height_; }
  /// True when it holds no cell.
  bool Empty() const { return cells_.empty(); }

 private:
  friend ScreenRegion DoorSaveRegion(uint8_t x, uint8_t y, uint8_t width, uint8_t height);
  friend void DoorRestoreRegion(const ScreenRegion& region);
  uint8_t x_ = 0;
  uint8_t y_ = 0;
  uint8_t width_ = 0;
  uint8_t height_ = 0;
  std::vector<ConCell> cells_;  // row by row
};

/// Copies the rectangle at column x, row y, width columns by height rows of
/// the screen the caller sees (the kit keeps a copy of it: the local screen),
/// cut to the 80x24 screen. A rectangle with no cell on the screen gives an
/// empty region. Sends nothing.
///
///     const ScreenRegion saved = DoorSaveRegion(1, 1, 80, 24);  // the whole screen
ScreenRegion DoorSaveRegion(uint8_t x, uint8_t y, uint8_t width, uint8_t height);

/// Puts a saved region back on both screens: only the cells that changed
/// since it was saved are sent, each run of them after one cursor move and
/// with a colour change only where the colour changes. The cursor and the
/// current colours are put back as they were before the call. The screen's
/// bottom right cell is left alone (writing there would scroll many
/// terminals). For a caller without ANSI it does nothing: such a caller's
/// screen scrolls away and cannot be redrawn in place.
///
///     const ScreenRegion under = DoorSaveRegion(30, 10, 20, 5);
///     DoorDrawBox(30, 10, 20, 5, BoxStyle::Single, "Saved");
///     DoorWaitForKey(2000);
///     DoorRestoreRegion(under);
void DoorRestoreRegion(const ScreenRegion& region);

/// What the caller answered at the "more" prompt.
enum class PauseAnswer : uint8_t {
  Continue,  ///< C, ENTER or the space bar: one more screen
  Nonstop,   ///< N: the rest without stopping
  Quit,      ///< Q or ESC: stop here
};

/// The "more" prompt: shows DoorState.MorePrompt (or the kit's own, "-- More --
/// (C)ontinue, (N)onstop, (Q)uit"), waits for C, ENTER or the space bar
/// (Continue), N (Nonstop), Q or ESC (Quit), from either side and in either
/// letter case; other keys, and the escape sequences of cursor and function
/// keys, are ignored. Then rubs the prompt out, leaves the cursor at the
/// start of its line and puts the colours back. Ends the door on hang-up,
/// time limit or inactivity, like every wait.
///
///     for (const std::string& entry : entries) {
///       DoorWriteLn(entry);
///       if (++shown % (DoorScreenRows() - 1) == 0 && DoorMorePrompt() == PauseAnswer::Quit) break;
///     }
PauseAnswer DoorMorePrompt();

/// Shows a file as DoorSendFile() sends it (plain text, pipe-code text or ANSI
/// art; no SAUCE record, nothing after a Ctrl-Z, a regular file of at most
/// 4 MiB, the path used as given) and stops at each full screen of the
/// caller's rows (DoorScreenRows()) with DoorMorePrompt(): Continue shows the
/// next screen, Nonstop the rest without stopping, Quit stops there and
/// returns DoorSendResult::Stopped. A text line wider than the screen counts
/// for the rows it takes. The page pause (PagePauseOn) is off while it runs
/// and as it was afterwards. Returns Sent when the whole file went out,
/// Missing or Unreadable (nothing sent) as DoorSendFile() does.
///
///     DoorClearScreen();
///     if (DoorViewFile("bulletin/news.ans", DoorFileKind::AnsiArt) == DoorSendResult::Missing)
///       DoorWriteLn("No news today.");
DoorSendResult DoorViewFile(std::string_view path, DoorFileKind kind);
/// DoorViewFile() with the path found as the options say (DoorFileOptions:
/// DosPath, and Folder for a file of a folder other users can write, opened
/// only there and never through a link). MorePause is not needed: the viewer
/// stops at each screen anyway.
///
///     // name is one the door listed in bulletins/: shown only if it is still
///     // a regular file there, whatever was put under the name since.
///     if (DoorViewFile(name, DoorFileKind::PlainText, {.Folder = "bulletins"}) == DoorSendResult::Unreadable)
///       DoorWriteLn("That bulletin cannot be shown.");
DoorSendResult DoorViewFile(std::string_view path, DoorFileKind kind, const DoorFileOptions& options);

/// The caller's screen rows: DoorState.ScreenRows, which the drop file sets
/// where it gives them (DOOR.SYS line 21), else 24. A value outside 10-200
/// counts as 24.
///
///     const int perScreen = DoorScreenRows() - 1;  // a line for the prompt
uint8_t DoorScreenRows();

/// A screen's size in character cells.
struct ScreenSize {
  uint16_t Columns = 80;  ///< characters in a row
  uint16_t Rows = 24;     ///< rows on the screen
  /// Two sizes are equal when both their columns and rows are.
  friend bool operator==(const ScreenSize&, const ScreenSize&) = default;
};

/// The caller's screen, from the best source there is, in this order:
///
/// 1. the sysop's setting, PORTICO_SCREEN=COLUMNSxROWS (132x37);
/// 2. BBSDEV.DRP's width and height;
/// 3. the caller's line, when it is a terminal: its size (a BBS sizes a stdio
///    door's pseudo-terminal to the caller), read again whenever it changes;
/// 4. the telnet client's window size (NAWS), which the kit asks for at the
///    start of a telnet line and which the client sends again at each change;
/// 5. the caller's terminal itself, asked once, on the first call, when none of
///    the above says and the caller has ANSI: the cursor goes to the far
///    corner and the terminal reports where it landed (the cursor is put back
///    where it was, the local screen sees nothing). The answer is waited for a
///    second at most; an answer that cannot be a screen (1;1: the terminal did
///    not move the cursor; 999;999 and more: it did not stop at its edge) is
///    not taken. Keys typed meanwhile are kept, in order, and come first from
///    DoorReadInput(), DoorPollInput() and the kit's menus and editors (not
///    from DoorReadKey(): a door that reads bytes asks for the size before
///    the caller has a reason to type, or not at all);
/// 6. DOOR.SYS's screen rows (line 21), with 80 columns;
/// 7. 80x24.
///
/// The size is held to 40-255 columns and 10-255 rows: the range the kit
/// lays its screens out for, the cursor's position fitting DoorGotoXY()'s
/// 255. The first call writes the size and its source to the door log
/// (PORTICO_LOG), and so does every change seen since. After the first call a
/// change comes to the door as Key::Resize from DoorReadInput() and
/// DoorPollInput().
///
///     const portico::ScreenSize screen = portico::DoorScreenSize();
///     DrawBox(1, 1, screen.Columns, screen.Rows - 1);
ScreenSize DoorScreenSize();

PORTICO_PUBLIC_END
}  // namespace portico
