/// @file
/// Full-screen answers: a lightbar menu, a field editor and a multi-line text
/// editor. Each reads its keys with DoorReadInput(), so a hang-up, the time
/// limit or the inactivity limit ends the door inside it like every wait, and
/// the sysop's keys work in it as the caller's do. Everything they draw goes
/// through the kit's output routines: the sysop's screen shows it too.
///
/// A caller with ANSI gets the full-screen form; a caller without it (a plain
/// terminal, a teletype) gets a line-by-line form of the same answer, so a
/// door calls the same routine for both.
///
/// Text given to and taken from these routines is UTF-8. The caller's screen
/// works in code page 437, so a character it lacks shows, and comes back, as
/// "?"; control characters inside the text (a tab is a blank) do too: nothing
/// in the text can ever move the caller's cursor or change a colour, and code
/// page 437's letters at 0x80-0x9F (C1 controls to some terminals) are shown
/// as the kit shows a caller's text (see print.h): the text itself keeps them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <portico/export.h>

namespace portico {
PORTICO_PUBLIC_BEGIN

/// One choice of a lightbar menu.
struct MenuItem {
  std::string label;  ///< what the menu shows, UTF-8
  char hotKey = 0;    ///< a key that chooses the item at once, letters in either case; 0: none
};

/// Where and how DoorLightbarMenu() draws its menu. Every field has a
/// default: `DoorLightbarMenu(items)` draws at the cursor.
struct MenuOptions {
  uint8_t x = 0;       ///< the menu's left column, 1-79; 0: the cursor's column
  uint8_t y = 0;       ///< the menu's top row, 1-24 (kept on the caller's screen); 0: the cursor's row
  uint8_t width = 0;   ///< columns of each item's bar; 0: the longest label and a blank on each side. Never past column 79
  uint8_t rows = 0;    ///< items shown at once (a longer list scrolls); 0: as many as fit on the caller's screen (DoorScreenRows(), 24 at most)
  uint8_t normalForeground = 7;    ///< an item's colour (PC colours 0-15)
  uint8_t normalBackground = 0;    ///< an item's background (0-7)
  uint8_t selectedForeground = 15; ///< the highlighted item's colour
  uint8_t selectedBackground = 1;  ///< the highlighted item's background
  int initial = 0;                 ///< the item highlighted first (kept inside the list)
  bool escapeCancels = true;       ///< ESC returns -1; false: ESC is ignored and an item must be chosen
  bool wrap = true;                ///< Up on the first item goes to the last, Down on the last to the first
};

/// Shows a menu of items and returns the index of the one the caller chose,
/// or -1 when the caller pressed ESC (with options.escapeCancels) or the list
/// is empty.
///
/// With ANSI: one bar per item, the highlighted one in the selected colours.
/// Up and Down move the bar (wrapping with options.wrap), Home and End go to
/// the first and last item, Page Up and Page Down move a screenful in a list
/// longer than the menu's rows; ENTER chooses the highlighted item and an
/// item's hot key chooses it at once. The menu stays on screen with the
/// chosen item highlighted; the cursor is left below it, the door's colours
/// as they were.
///
/// Without ANSI: a numbered list and a prompt; the caller answers with the
/// number or an item's hot key and ENTER (ENTER alone: the initial item).
///
///     const std::vector<portico::MenuItem> items = {
///         {"Read the bulletins", 'R'}, {"Post a bulletin", 'P'}, {"Quit", 'Q'}};
///     portico::DoorGotoXY(30, 8);
///     switch (portico::DoorLightbarMenu(items, {.selectedBackground = 4})) {
///       case 0: ReadBulletins(); break;
///       case 1: PostBulletin(); break;
///       default: return;  // Quit, or ESC
///     }
int DoorLightbarMenu(const std::vector<MenuItem>& items, const MenuOptions& options = {});

/// A field editor at the cursor, width columns wide (kept inside column 79),
/// for a text of at most maxLength characters (at most 65535), in the
/// current colours. text is shown and edited; returns true on ENTER with text
/// set to the result, false on ESC with text as it was. No line end is
/// written: the cursor is left just after the field.
///
/// With ANSI: Left, Right, Home and End move in the text, Insert switches
/// between inserting (the start) and typing over, Delete removes the
/// character under the cursor and Backspace the one before it; a text longer
/// than the field scrolls sideways under it.
///
/// Without ANSI: the text is shown and typing adds to its end; Backspace rubs
/// out the last character.
///
///     std::string name = "Anonymous";
///     portico::DoorWrite("Your name: ");
///     if (portico::DoorEditLine(name, 30, 60)) SaveName(name);
///     portico::DoorNewLine();
bool DoorEditLine(std::string& text, uint8_t width, size_t maxLength);

/// Where DoorEditText() edits and how much text it takes.
struct TextEditOptions {
  uint8_t left = 1;         ///< the screen column of each line's first character
  uint8_t top = 2;          ///< the first screen row of text (1-24)
  uint8_t bottom = 23;      ///< the last screen row of text (top-24, kept on the caller's screen: DoorScreenRows()); the row below it shows the editor's questions
  uint8_t width = 78;       ///< the longest line, in characters; a word typed past it wraps to the next line. Kept inside column 79
  size_t maxLines = 100;    ///< the most lines the text holds (at most 10000)
  uint8_t foreground = 7;   ///< the text's colour (PC colours 0-15)
  uint8_t background = 0;   ///< the text's background (0-7)
};

/// A multi-line editor for a message: lines holds the text to start from and,
/// when the caller saves, the text written (each line at most options.width
/// characters, blank lines at the end dropped). Returns true when the caller
/// saved, false when they aborted, lines then untouched.
///
/// With ANSI, on screen rows options.top to options.bottom: typing inserts
/// (Insert switches to typing over), a word that passes the width wraps to
/// the next line and a paragraph flows again as it is edited; ENTER splits
/// the line, Backspace at a line's start joins it to the line above, Delete
/// at a line's end joins the next one to it; the cursor keys, Home, End,
/// Page Up and Page Down move. Ctrl-Z or F10 saves; ESC asks "Save, Abort or
/// Continue" (S, A, C or ESC again). Once the text holds options.maxLines
/// lines, what would add a line is refused: with no room left, an edit is
/// taken only when its words stay on the lines it changes (rubbing out a
/// letter always is). A key costs about the same anywhere in the text: a
/// paragraph flows a screenful past the line a key changed at once, and on
/// from there as it comes into view or is saved.
///
/// Without ANSI, line by line: the lines so far are listed, then each line
/// is typed and ENTER ends it (a word past the width goes on to the next line
/// by itself; an empty line is a blank line of the text). A line holding only
/// a command: /S saves, /A aborts, /L lists the text so far, /? lists the
/// commands. Ctrl-Z saves too. Lines are at most 72 characters here, so a
/// line and its number fit on an 80-column terminal.
///
///     std::vector<std::string> message;
///     portico::DoorClearScreen();
///     portico::DoorWrite("Your bulletin (Ctrl-Z saves, ESC for more):");
///     if (portico::DoorEditText(message, {.top = 3, .bottom = 22, .maxLines = 200}))
///       SaveBulletin(message);
bool DoorEditText(std::vector<std::string>& lines, const TextEditOptions& options = {});

/// The text of the editor open on this thread (DoorEditText() or
/// DoorEditLine()) as it stands, for a door's ending hook (DoorSetEndingHook())
/// to keep: lines is set to what saving now would give (UTF-8, one string per
/// line as DoorEditText() returns them, the line being typed included; one
/// string for DoorEditLine()) and the result is true. False, lines untouched,
/// when no editor is open.
bool DoorEditorDraft(std::vector<std::string>& lines);

PORTICO_PUBLIC_END
}  // namespace portico
