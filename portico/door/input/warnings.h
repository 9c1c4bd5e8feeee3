/// @file
/// Warnings before the session ends: the caller hears, a few minutes before
/// the time limit ends the door and a short while before the inactivity limit
/// does, that the ending is coming.
///
///     portico::DoorStart(argc, argv, "Bulletins");
///     portico::DoorWarnings.TimeText = "|14Only |15{}|14 minute(s) left, hurry!";
///     portico::DoorWarnings.MinutesLeftMarks = {10, 3};
///     portico::DoorWarnings.InactivitySecondsBefore = 30;
///
/// Doors started with DoorStart() have the warnings on; DoorInitDefaults()
/// leaves them as the program loaded them: off.
///
/// For a caller without ANSI, and for a door that asks for nothing else, a
/// warning is written on a line of its own (a line end first when the
/// cursor is not at the start of a line), with the colours set to grey on
/// black before the text and put back after it; an answer the caller is
/// typing on that line (DoorInputLine(), the editors' line-by-line forms) is
/// shown again below it as it was, and typing goes on there. It never comes
/// between the pieces of another output routine's text, and it is not the
/// caller's activity: the inactivity clock runs on. A warning never stops at
/// the page pause (a line break code in its text is a plain line end); the
/// lines it took count, so when the screen is full the door's next line
/// pauses.
///
/// Over a full-screen form (an ANSI caller, while the lightbar menu, the
/// line editor or the text editor waits for a key, or always when the door
/// sets OnBottomRow) a warning is shown on the caller's bottom row instead:
/// the row's cells are kept, the warning drawn over its first 79 columns and
/// the cursor and colours put back at once; when the next key is read (by
/// DoorReadKey(), DoorReadInput() or DoorPollInput(), before the menu or the
/// door acts on it) the row gets its cells back on both screens. A second
/// warning before that key takes the first one's place. Cells the door
/// writes over the warning itself before that key keep what it wrote.
///
/// Where they are said: a time warning by the OS/2 flavour's status thread,
/// within a second of its mark, even while the door is busy; in the DOS
/// flavour wherever that flavour checks the time limit (every wait and every
/// DoorStatusLine() call, while the status line is on). The inactivity
/// warning in the waits, like the inactivity ending itself.
///
/// Settings changed after DoorStart() take effect at the door's next wait,
/// key check or DoorStatusLine() call (the status thread reads a copy that
/// these take; a door never shares the record with that thread).
#pragma once

#include <string>
#include <vector>

#include <portico/export.h>

namespace portico {
PORTICO_PUBLIC_BEGIN

/// What the warnings say and when.
///
///     portico::DoorWarnings.On = false;  // no warnings in this door
struct DoorWarningSettings {
  /// Warnings are said at all. DoorStart() turns this on.
  bool On = false;
  /// Minutes left at which the time warning is said, each once a session: at
  /// 5, 2 and 1 minutes before the time limit ends the door by default. A
  /// mark is said only when the caller started with more minutes than it (a
  /// caller who comes in with 4 minutes hears 2 and 1, not 5). When the door
  /// was kept from hearing several (a long busy stretch in the DOS flavour)
  /// only the last of them is said. Order does not matter; marks of 0 or
  /// less are never said. Empty: no time warning.
  std::vector<int> MinutesLeftMarks = {5, 2, 1};
  /// The time warning, UTF-8 with pipe colour codes; every "{}" in it becomes
  /// the minutes left.
  std::string TimeText = "|16|14You have |15{}|14 minute(s) left in this door.";
  /// Seconds before the inactivity limit ends the door that the inactivity
  /// warning is said. A limit no longer than this is warned about halfway
  /// instead (a 1-minute limit and the default 60: after 30 idle seconds).
  /// Said once an idle spell: again only after the caller pressed a key and
  /// went idle once more. 0 or less: no inactivity warning.
  int InactivitySecondsBefore = 60;
  /// The inactivity warning, UTF-8 with pipe colour codes; every "{}" in it
  /// becomes the seconds left before the ending.
  std::string InactivityText = "|16|12Are you still there? The door closes in |15{}|12 seconds without a key.";
  /// An ANSI caller's warnings are shown over the bottom row of the screen
  /// (DoorScreenRows(), at most 24) and taken away at the next key, rather
  /// than written on a line of their own: for a door that draws its own full
  /// screen, which a line of its own would scroll or overwrite. The kit's
  /// lightbar menu and editors do this while they run whatever this says.
  ///
  ///     portico::DoorWarnings.OnBottomRow = true;  // the door draws a full-screen board
  ///     DrawBoard();
  bool OnBottomRow = false;
};

/// The door's warning settings.
///
///     portico::DoorWarnings.InactivityText = "|12Wake up! |15{}|12 seconds to go.";
extern DoorWarningSettings DoorWarnings;

PORTICO_PUBLIC_END
}  // namespace portico
