// Where the kit's supervision says the warnings: the waits, the status line
// and the OS/2 flavour's status thread. Inside the kit (and its tests).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <portico/door/input/warnings.h>

namespace portico {

/// Takes the door's DoorWarnings into the copy the status thread reads, when
/// they changed. The door's own thread only: every wait and key check calls it.
void SyncDoorWarnings();

/// Says the time warning whose mark has come, if one has and the warnings are
/// on; nothing where the flavour does not watch the time limit (OS/2 local
/// mode, DOS with the time check off). The status thread (OS/2) and
/// DoorStatusLine() (DOS) call it. Never waits for the output lock: when
/// another thread holds it, the warning waits for the next call.
void SayDueTimeWarning();

/// Says the inactivity warning when this idle spell has come to it; a wait
/// calls it with the limit in force and the seconds idle so far.
void SayDueInactivityWarning(int32_t limitSeconds, int32_t idleSeconds);

/// The monotonic millisecond at which this idle spell's inactivity warning is
/// due (a wait ends then), or INT64_MAX when none is still to come.
int64_t InactivityWarningDueMs(int32_t limitSeconds);

/// Seconds before the ending that the inactivity warning comes, for a limit
/// of limitSeconds: 0 when there is none.
int32_t InactivityWarningLead(int32_t limitSeconds, int32_t secondsBefore);

/// A warning text as the caller gets it: every "{}" replaced by number, and
/// the UTF-8 in code page 437 ('?' for a character it lacks and for bytes
/// that are not UTF-8). Pipe codes stay for the pipe-code writer.
std::string WarningLine(std::string_view utf8, int number);

/// While one lives, an ANSI caller's warnings are shown over the bottom row
/// (as with DoorWarnings.OnBottomRow): the kit's full-screen forms hold one
/// while they wait for keys. Any thread may read whether one lives.
class FullScreenForm {
 public:
  FullScreenForm();
  ~FullScreenForm();
  FullScreenForm(const FullScreenForm&) = delete;
  FullScreenForm& operator=(const FullScreenForm&) = delete;
};

/// A full-screen form is up for an ANSI caller and the kit knows its cells:
/// what the kit draws over it on its own (the sysop's chat) can be taken
/// away again, and an ending's message goes over the bottom row.
bool FormOnScreen();

/// An ending's message (the time limit's, inactivity's) shown as a warning is
/// while a form is up: over the bottom row, its text exactly, so it never
/// lands across the form. False, and nothing written, when no form is up: the
/// ending then writes it on a line of its own as always.
bool SayEndingOverForm(const std::string& line);

/// A line the caller types at the end of (DoorInputLine(), the editors'
/// line-by-line forms): while one lives, a warning said on a line of its own
/// is followed by what the line showed, so that typing and rub-outs go on on
/// the new line and the caller sees the whole of what is being typed. The
/// innermost one counts. Any thread may say a warning meanwhile: the typing
/// routine changes what shown() reads, and echoes it, only under an
/// OutputLockGuard, and shown() is called under the output lock.
class TypedLine {
 public:
  /// shown: what the line shows from where the kit began it (the kit's own
  /// prompt, if any, then the text as echoed: masked where it is masked).
  explicit TypedLine(std::function<std::string()> shown);
  ~TypedLine();
  TypedLine(const TypedLine&) = delete;
  TypedLine& operator=(const TypedLine&) = delete;
  /// What the line shows now. Under the output lock.
  std::string Shown() const { return shown_(); }

 private:
  TypedLine* outer_;
  std::function<std::string()> shown_;
};

/// Gives the bottom row back the cells a warning covered, if one is shown.
/// DoorReadKey() calls it with every key it returns.
void TakeAwayWarningOverlay();

/// Program-load state: DoorWarnings as declared, nothing said, no copy taken.
/// For tests, which run many sessions in one process.
void ResetDoorWarningsForTest();

}  // namespace portico
