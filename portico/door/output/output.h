/// @file
/// The output path: everything the door shows goes to the caller first (unless
/// LocalMode), then to the local screen. Pipe codes and colour sequences.
///
/// None of these waits, except at a page pause (PagePauseOn, DoorPause())
/// and the "more" pause of DoorSendFile(); a caller who hangs up while the
/// door writes is noticed at the next wait, or at once by the OS/2 flavour's
/// status thread.
//
// countdown2's status thread writes beside the main thread, so every routine
// here (and the local ANSI emulator) holds the output lock for its whole text:
// two threads' texts never interleave inside a routine. The lock also guards
// the colour fields, LineCount and the emulator's state. It is recursive
// (routines call each other). The page pause lets go of it while it waits for
// the key, so a caller who never answers holds up no other thread's output.
//
// Code that must keep several routines' texts together (a message made of a
// colour change and a line) holds an OutputLockGuard around them; a guard,
// rather than the mutex itself, lets a pause inside them still let go.
#pragma once

#include <mutex>
#include <string_view>

#include <portico/door/setup/state.h>
#include <portico/export.h>

namespace portico {
PORTICO_PUBLIC_BEGIN

/// Keeps several routines' output together: no other thread's text comes
/// between them, and the caller receives them in one send when the outermost
/// guard closes (a screen drawn from many pieces, an animation's frame).
/// Guards nest. Every output routine holds one for its own text; the page
/// pause lets go of them all while it waits for a key. Don't wait for keys
/// while holding one.
struct OutputLockGuard {
  /// Takes the lock (or counts one level deeper on a thread that holds it).
  OutputLockGuard();
  /// Lets go of one level; the outermost guard unlocks.
  ~OutputLockGuard();
  OutputLockGuard(const OutputLockGuard&) = delete;
  OutputLockGuard& operator=(const OutputLockGuard&) = delete;
};

/// Hands everything written so far to the caller's line and returns once the
/// line has taken it (the caller's terminal or the system's buffer for it). A
/// door need not call it: every routine's output is sent at once (a door
/// writing line after line is sent in a few large writes, the last within
/// milliseconds); DoorFlush() is for a door that must know its text has left,
/// say before it starts a program of its own on the line. A caller who takes
/// nothing for about 10 s is taken as gone: the next wait ends the door.
void DoorFlush();
/// Sends text as it is to the caller and shows it on the local screen (through
/// the local ANSI emulator when the caller has ANSI).
void DoorWrite(std::string_view text);
/// DoorWrite() and a line end (CR LF to the caller). Counts the line; with
/// PagePauseOn, the 24th line pauses (DoorPause()).
void DoorWriteLn(std::string_view text = {});
/// A line end alone: DoorWriteLn() with no text.
void DoorNewLine();
/// Clears both screens and homes the cursor; to a caller without ANSI, a
/// line end instead.
void DoorClearScreen();
/// Clears to the end of the line (the OS/2 flavour clears the whole line and
/// goes back to its start; without ANSI it rubs the line out with backspaces).
void DoorClearEol();
/// Moves the cursor to column x (1-80), row y (1-24) on both screens; the DOS
/// flavour does nothing for a caller without ANSI.
void DoorGotoXY(uint8_t x, uint8_t y);
/// The page pause: shows PausePrompt (or the kit's own), waits for a key from
/// either side, then rubs the prompt out and puts the colours back. Ends the
/// door on hang-up, time limit or inactivity, like every wait.
void DoorPause();

/// Writes text with pipe colour codes carried out: |01-|15 set the foreground,
/// |16-|23 the background; a "|" that starts no code is shown as it is.
void DoorPipeWrite(std::string_view text);
/// DoorPipeWrite() and a line end.
void DoorPipeWriteLn(std::string_view text);
/// Sets the foreground colour, 0-15 (PC colours), on both screens; to a caller
/// with ANSI the colour sequence goes out.
void DoorSetForeground(uint8_t c);
/// Sets the background colour, 0-7 (PC colours), on both screens.
void DoorSetBackground(uint8_t b);
/// Sets foreground f and background b.
void DoorSetColors(uint8_t f, uint8_t b);

/// What a file sent with DoorSendFile() holds: plain text, text with pipe
/// colour codes, or ANSI art.
enum class DoorFileKind : uint8_t { PlainText, PipeCodes, AnsiArt };
/// How DoorSendFile() and DoorSendArt() went.
enum class DoorSendResult : uint8_t {
  Sent,        ///< the whole file went out
  Missing,     ///< no such file: nothing was sent
  Unreadable,  ///< not a regular file the door may read, larger than 4 MiB, or a name the Folder option refuses: nothing was sent
  Stopped,     ///< DoorViewFile() only: the caller quit part-way
};
/// How DoorSendFile(), DoorSendArt() and DoorViewFile() find and show a file.
///
///     // A bulletin another user may have written: only a file of the folder,
///     // never through a link, its name exactly as it was listed.
///     DoorViewFile(entry.Name, DoorFileKind::PlainText, {.Folder = "bulletins"});
///     // A path from the BBS's own configuration, written for DOS.
///     DoorSendFile("TEXT\\NEWS.ANS", DoorFileKind::AnsiArt, {.MorePause = true, .DosPath = true});
struct DoorFileOptions {
  /// DoorSendFile() and DoorSendArt(): the page pause stops the file at each
  /// full screen and waits for a key. (DoorViewFile() stops at each screen
  /// with its own prompt either way.)
  bool MorePause = false;
  /// The path (and Folder) as a DOS door writes them: "\\" separators, and a
  /// part that does not exist as written found in any letter case. Without
  /// it the path is used exactly as given: a "\\" is part of a name. Only for
  /// paths a door has from DOS-minded places (its configuration, a BBS's
  /// files), never for names it read from a folder.
  bool DosPath = false;
  /// Non-empty: the path names a file beneath this folder (the folder itself
  /// may be a link the sysop made) and is opened only there: a name that is
  /// empty, absolute, has a ".." part or leads through a symbolic link at any
  /// step is refused (Unreadable), and so is anything but a regular file. For
  /// files in a folder that other users can write: what is opened is what is
  /// checked, so a file swapped for a link after the door listed it is never
  /// followed. Read during the call only.
  std::string_view Folder = {};
};

/// Sends a whole file to the caller and the local screen: PlainText and
/// AnsiArt as they are, PipeCodes through the pipe-code writer. A SAUCE record
/// at the end, and a Ctrl-Z and everything after it, are never sent. Line ends
/// reach the caller as CR LF (in art a lone CR stays a CR). With MorePause the
/// page pause stops it at each full screen and waits for a key (DoorReadKey():
/// a hang-up or a limit ends the door there). The path is used as given unless
/// DosPath says otherwise; with Folder it is opened only beneath that folder
/// (DoorFileOptions). Whatever the name, what is sent is decided on the opened
/// file: a regular file of at most 4 MiB (a FIFO never makes it wait). A
/// missing or unreadable file is a result, never an ending.
///
///     if (DoorSendFile("news.txt", DoorFileKind::PipeCodes, {.MorePause = true}) != DoorSendResult::Sent)
///       DoorWriteLn("No news today.");
DoorSendResult DoorSendFile(std::string_view path, DoorFileKind kind, const DoorFileOptions& options);
/// DoorSendFile() with only MorePause chosen: the path used as given.
DoorSendResult DoorSendFile(std::string_view path, DoorFileKind kind, bool morePause = false);
/// Sends baseName.ANS (or baseName.ans) as art to a caller with ANSI (AnsiOn),
/// and baseName.ASC (or baseName.asc) as plain text to one without, or when
/// there is no .ANS. The options as DoorSendFile() takes them; with DosPath
/// the extension is matched in any letter case too.
///
///     DoorSendArt("goodbye", {.Folder = "art"});  // art/goodbye.ans or art/goodbye.asc
DoorSendResult DoorSendArt(std::string_view baseName, const DoorFileOptions& options);
/// DoorSendArt() with only MorePause chosen.
DoorSendResult DoorSendArt(std::string_view baseName, bool morePause = false);

PORTICO_PUBLIC_END
}  // namespace portico
