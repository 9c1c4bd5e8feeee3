/// @file
/// Session set-up: start-up defaults, the open sequence, the configuration
/// file, the command-line switches, the drop files and the local log-on.
///
/// A door starts with one call, DoorStart(), first thing in main(). It does
/// what the longer start does (the flavour, ProcessStart(), ConInit(),
/// DoorInitDefaults(), DoorState.DoorName and DoorState.ConfigFileName, then
/// DoorOpen()), which a door may still write out itself, and turns on the
/// warnings before the time and inactivity limits end the call (DoorWarnings;
/// the longer start leaves them off).
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include <portico/door/setup/state.h>
#include <portico/export.h>

namespace portico {
PORTICO_PUBLIC_BEGIN

/// What DoorStart() is told besides the door's name. Both fields have
/// defaults, so a door names only what it changes:
/// `DoorStart(argc, argv, "Hello", {.ConfigFileName = "hello.cfg"})`.
struct DoorStartOptions {
  /// How the kit behaves. Flavour::Os2, the default, keeps the status line,
  /// the time limit and the caller's line watched on a thread of its own, also
  /// while the door is busy outside a key wait, and takes the OS/2 switches
  /// (/H /T /I /U...). Flavour::Dos is the classic single-threaded door.
  Flavour DoorFlavour = Flavour::Os2;
  /// The door's configuration file in the working directory, read exactly as
  /// DoorOpen() reads DoorState.ConfigFileName. Empty, the default: the door
  /// has none, and the kit finds the drop file itself (see DoorStart()).
  Text ConfigFileName;
  /// What the door's /? screen says of the door (UTF-8, lines ended by "\n"):
  /// its name and version, what it does, its own files. DoorStart() answers
  /// /? (or ?) itself: this text, then the kit's switches for the flavour, on
  /// the sysop's screen (on standard error without one), and the end of the
  /// program with exit code 1, before any drop file is looked for. Empty: the
  /// door's name heads the screen.
  Text Usage;
};

/// Starts the door for its caller in one call, with the default options: the
/// OS/2 flavour and no configuration file. Call it first thing in main(),
/// once, instead of setting the flavour and calling ProcessStart(), ConInit(),
/// DoorInitDefaults() and DoorOpen() yourself. Returns when the caller can be
/// written to, DoorState holding who they are.
///
/// Without a configuration file the drop file is looked for in the /D folder
/// (the working directory when there is no /D), the first that exists in
/// this order, its name in any letter case: BBSDEV.DRP, DOOR32.SYS, DOOR.SYS,
/// DORINFOn.DEF (n the node given with /N), DORINFO1.DEF; the path in the
/// BBSDEV_DRP environment variable, when the BBS sets it, comes before them
/// all. /L still starts a local session, reading no drop file.
/// DoorState.BbsName and the sysop's name (DoorState.SysopName, and
/// SysopFirstName and SysopLastName) come from the drop file where it holds
/// them: BBSDEV.DRP and DORINFOn.DEF hold both, DOOR.SYS only the sysop's
/// name, DOOR32.SYS the BBS's identification (its software, or ENiGMA½'s
/// board name) for the BBS's name, and a name the drop file does not hold is
/// left empty (with /L the sysop is called "Sysop"). /? shows the door's
/// usage (DoorStartOptions::Usage) and ends the program with exit code 1. The inactivity limit is
/// then the default 5 minutes, or what /I says. No drop file found ends the
/// door through DoorFatal(), with a message naming the folder and the files
/// looked for.
///
/// Every other ending is DoorOpen()'s.
void DoorStart(int argc, char** argv, std::string_view doorName);
/// DoorStart() with options: the flavour, and a configuration file to read as
/// DoorOpen() reads one instead of finding the drop file.
void DoorStart(int argc, char** argv, std::string_view doorName, const DoorStartOptions& options);

/// Sets every DoorState field to its start-up value (prompts, colours, the
/// status line on, COM1, node 1). Call once, after ConInit() and before the
/// door sets its own fields. Never waits.
void DoorInitDefaults();
/// Opens the session: installs the kit's exit handler, reads the
/// configuration file, the command line and the drop file (or logs on
/// locally), opens the caller's line, starts the clock and the status line
/// (in the OS/2 flavour on a thread of its own). Returns when the caller can
/// be written to. Anything that leaves the door unable to work (no
/// configuration file, no drop file, a line that will not open) ends the
/// program with a message and a non-zero exit code; a caller with no time
/// left is told so and the door ends with 0.
void DoorOpen();
// The readers' parsing cores. They act on lines already read and never end
// the program (the readers above do that), so they can be driven directly.

/// The kit's exit handler, installed by DoorOpen(): resets the caller's
/// colours, delivers what is still queued and closes the line, then makes the
/// handler it replaced the current one, so the chain goes on with it.
void DoorExitHandler();
/// The ending for errors the door cannot go on from: message in light red on
/// the local screen (and on standard error before the door is open), warning
/// tones (DOS flavour) and a second for the sysop to read it when a sysop's
/// terminal shows it (none without one: the door ends at once), then Halt()
/// with 1 (-1 in the OS/2 flavour). Never returns.
[[noreturn]] void DoorFatal(std::string_view message);

/// Holds every ending off while it lives: a hang-up, the time limit, the
/// sysop's ALT-H or a signal to end (SIGTERM) that comes while a door saves
/// its files or finishes a trade is acted on when the last section closes,
/// at once, with the exit code it would have had; the door's work is never
/// cut in the middle.
///
///     {
///       portico::DoorCriticalSection saving;
///       SaveGame(player);  // runs to its end even if the caller hangs up now
///     }                    // a hang-up seen meanwhile ends the door here
///
/// Sections nest, and may be opened on any of the door's threads. Keep them
/// short (a caller's time limit waits for them), and don't wait for keys
/// inside one: a wait is where a session may end, and a wait inside a section
/// still ends the door on a hang-up or a limit. An ending already under way
/// when a section opens is not stopped.
class DoorCriticalSection {
 public:
  /// Holds the endings off.
  DoorCriticalSection();
  /// Lets go; the last section to close takes an ending held meanwhile.
  ~DoorCriticalSection();
  DoorCriticalSection(const DoorCriticalSection&) = delete;
  DoorCriticalSection& operator=(const DoorCriticalSection&) = delete;
};

/// Sets the door's ending hook: a routine the kit runs once, on the thread
/// that set it (the door's), just before it ends a call the door did not end
/// itself: the caller hung up, the sysop's ALT-H, the time limit, the
/// inactivity limit, or a signal to end (SIGTERM). It is the door's chance to
/// keep its work: inside an editor, DoorEditorDraft() gives the text typed so
/// far.
///
///     void SaveDraft() {
///       std::vector<std::string> draft;
///       if (!portico::DoorEditorDraft(draft)) return;
///       std::ofstream out("draft.txt");
///       for (const std::string& line : draft) out << line << '\n';
///     }
///     ...
///     portico::DoorSetEndingHook(SaveDraft);
///     const bool posted = portico::DoorEditText(message);
///     portico::DoorSetEndingHook(nullptr);
///
/// The hook runs where the door's thread waits for a key (an ending found by
/// the OS/2 flavour's status thread or a signal wakes that wait), with every
/// other ending held off as in a DoorCriticalSection; then the ending goes on
/// as it would have, its message, log line and exit code unchanged. It has
/// five seconds: a hook still running then is cut off, and a door busy in its
/// own code for that long ends without it; the door log says which. It never
/// runs when the door ends by itself (Halt(), a return from main(),
/// DoorFatal()), never twice, and nothing it calls ends the door in the
/// middle of it: output to a caller who has gone is dropped, not waited for.
/// Don't wait for keys in it. nullptr takes the hook away.
void DoorSetEndingHook(Routine hook);

PORTICO_PUBLIC_END
}  // namespace portico
