/// @file
/// Formatted output and UTF-8 text: the door writes in UTF-8 from its own
/// source, and what it shows of a caller's (or anyone's) text stays text.
///
///     portico::DoorPrintLn("|14Welcome, {}!|07 You have {} minutes left.",
///                          portico::Utf8FromCp437(portico::DoorState.UserFullName), minutes);
///     portico::DoorPrintLn("{:<20}{:>6.1f}%", name, share);  // columns, numbers
///     portico::DoorPrintLn("╔{:═^30}╗", " Scores ");          // box lines from the source
///
/// The format is the door's own: its pipe colour codes and line breaks work as
/// in DoorPipeWrite(), and {fmt}'s replacement fields ({}, {:>8}, {:.2f}, {0},
/// {name}) take the arguments, checked against them when the door compiles.
/// The arguments are written as text, never as codes: a "|04" in an argument
/// shows as the characters "|04", and a control character as its caret form
/// (see DoorPrint()). Everything is UTF-8 and reaches the caller in the
/// caller's character set: a code page 437 caller receives code page 437
/// bytes, a UTF-8 caller UTF-8, and the sysop's screen shows the same.
///
/// Code page 437 keeps letters at 0x80-0x9F (Ç ü é ... ¢ £ ¥ ₧ ƒ) where a
/// terminal that honours 8-bit controls finds C1 controls (0x9B is CSI). Text
/// that may be a caller's (DoorPrint()'s arguments, DoorWriteText(), what the
/// editors and DoorInputLine() show and echo) reaches a code page 437 caller
/// whose terminal is not known to be a PC's with each of them as the ASCII
/// letter it looks like ("¢" as "c", "é" as "e"); today the kit knows a PC
/// terminal only from a drop file that says RIP (DOS flavour). A UTF-8 caller
/// gets the characters themselves, a session without a caller shows them as
/// they are, and the door's own text (the format, DoorWrite(), files, art)
/// is always sent as it is.
///
/// The older routines (DoorWrite(), DoorPipeWrite() and the rest) take code
/// page 437 bytes as they always have; Cp437FromUtf8() and Utf8FromCp437()
/// convert between the two.
#pragma once

#include <string>
#include <string_view>

#include <fmt/core.h>

#include <portico/door/setup/state.h>
#include <portico/export.h>

namespace portico {
PORTICO_PUBLIC_BEGIN

/// DoorPrint() with its arguments already gathered, as fmt::vformat() is to
/// fmt::format(): for a door that wraps DoorPrint() in a routine of its own.
///
///     template <class... Args>
///     void Shout(fmt::format_string<Args...> format, Args&&... args) {
///       portico::DoorVPrint(format, fmt::make_format_args(args...));
///     }
///
/// A format that fails at run time (fmt::runtime(), a field the arguments do
/// not fit) never throws: each field {fmt} refuses is shown as it stands in
/// the format, as text.
void DoorVPrint(fmt::string_view format, fmt::format_args args);
/// DoorVPrint() and a line end, as DoorPrintLn() is to DoorPrint().
void DoorVPrintLn(fmt::string_view format, fmt::format_args args);

/// Writes a formatted UTF-8 text to the caller and the local screen.
///
///     portico::DoorPrint("|11{}|07 has {} credits", name, credits);
///     portico::DoorPrint("{:>5}|{:<5}|", 42, "ab");  // "   42|ab   |": a "|" no code follows is text
///
/// The format: {fmt} syntax, checked against the arguments when the door
/// compiles (fmt::runtime(text) for a format chosen at run time); outside the
/// replacement fields, pipe colour codes and line breaks work exactly as in
/// DoorPipeWrite(). A pipe code lies wholly in the format's text between two
/// fields: "|0{}" with the argument 4 never makes "|04".
///
/// The arguments (after {fmt} has formatted them, padding included) are text:
/// - pipe codes are shown as they are typed ("|04" shows "|04");
/// - a control character is shown in caret form, as a terminal shows a typed
///   one: NUL "^@", ESC "^[", the C0 controls 1-31 "^A"-"^_" (a line feed
///   "^J", a tab "^I"), DEL "^?"; the C1 controls U+0080-U+009F as ESC and
///   their seven-bit form (CSI U+009B "^[["). An argument can never change a
///   colour, move the cursor or end a line;
/// - bytes that are not UTF-8 (and overlong forms) are shown as "?", one per
///   broken sequence, and so is a character code page 437 lacks;
/// - code page 437's letters at 0x80-0x9F go to a code page 437 caller whose
///   terminal is not known to be a PC's as their ASCII look-alikes (see the
///   top of this file).
/// Text that should keep its line ends goes through DoorWriteText().
///
/// A width or precision above 65536 (a number the caller typed, given as
/// "{:{}}"'s width) counts as 65536: no number makes the door build more.
///
/// Under an OutputLockGuard of its own: the whole text is one piece of output.
template <class... Args>
void DoorPrint(fmt::format_string<Args...> format, Args&&... args) {
  DoorVPrint(format, fmt::make_format_args(args...));
}

/// DoorPrint() and a line end (CR LF to the caller, counted for the page
/// pause as DoorWriteLn() counts it).
///
///     portico::DoorPrintLn("{} of {} files sent", done, total);
template <class... Args>
void DoorPrintLn(fmt::format_string<Args...> format, Args&&... args) {
  DoorVPrintLn(format, fmt::make_format_args(args...));
}

/// Writes UTF-8 text as text: no pipe codes, every line end ("\n" or
/// "\r\n") a line end of the kit's (DoorNewLine()), every other control
/// character in caret form as DoorPrint() shows it in an argument ("^["
/// for ESC; a lone "\r" is "^M"), "?" for bytes that are not UTF-8 and for
/// characters code page 437 lacks.
///
///     portico::DoorWriteText(messageBody);  // a caller's message, lines kept
void DoorWriteText(std::string_view utf8);

/// UTF-8 text in code page 437, the kit's own character set, for the older
/// routines: DoorWrite(portico::Cp437FromUtf8("╔═╗é")) writes C9 CD BB 82.
/// ASCII passes unchanged, control characters included. "?" stands for a
/// character code page 437 lacks, for each broken or overlong UTF-8 sequence,
/// and for the PC's symbols in the control range (☺, →, ⌂...): their codes
/// are control characters on a caller's line.
///
///     portico::DoorWriteLn(portico::Cp437FromUtf8("Grüße"));  // "Gr\x81\xe1e"
Text Cp437FromUtf8(std::string_view utf8);

/// Code page 437 text (DoorState's names, DoorInputLine()'s answers) as UTF-8,
/// for DoorPrint()'s arguments and the door's own UTF-8 text. Control
/// characters stay control characters.
///
///     portico::DoorPrintLn("Hello, {}!", portico::Utf8FromCp437(portico::DoorState.UserFullName));
std::string Utf8FromCp437(std::string_view cp437);

PORTICO_PUBLIC_END
}  // namespace portico
