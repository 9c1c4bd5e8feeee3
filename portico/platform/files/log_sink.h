// Where the door log goes: a file that many door processes append to at once,
// or the system log. A file is opened for appending and every line reaches it
// in one write(2), so lines from different nodes never interleave; a line
// never waits for a lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace portico {

enum class LogSinkKind { Off, File, Syslog };

// What the sysop asked for: PORTICO_LOG, empty when it is unset.
std::string LogSinkSetting();

// Opens the log a setting names: empty for none, "syslog" for the system log
// (facility LOG_USER, the program's name as ident, with the process id; it
// must be listening on /dev/log), any
// other text a file, created when missing. Empty when it worked, otherwise
// what went wrong, in the operating system's words; the log is then off.
std::string LogSinkOpen(std::string_view setting);
LogSinkKind LogSinkKindNow();
// One line, without its line end: one write(2) to the file, or one syslog(3)
// message. False when the file did not take it whole. Writing a line to a
// file allocates nothing.
bool LogSinkWrite(std::string_view line);
void LogSinkClose();
// The end line a fault leaves in a file log (a crash inside a library, which
// no ending can run after): armed once the session is open on the given node
// (its time used counted from openedMonotonicMs, CLOCK_MONOTONIC),
// disarmed when the session writes its own end line. LogSinkWriteCrashLine is
// for a fault signal's handler: no lock, no memory; it writes at most once.
void LogSinkArmCrashLine(int node, int64_t openedMonotonicMs);
void LogSinkDisarmCrashLine();
void LogSinkWriteCrashLine(int sig);

// "2026-12-16 21:04:05 +0100": the wall clock's local time with its zone.
std::string LogSinkTimestamp();
// Text as every field of a log line carries it: printable ASCII as it is, a
// backslash and a double quote behind a backslash, every other byte \xNN.
std::string LogSinkEscape(std::string_view raw);
// The program's name as the system started it, without the directory,
// escaped as above.
std::string LogSinkProgramName();
int LogSinkProcessId();
// A line on standard error for the sysop, unless standard error is the
// caller's line (a socket, or the very file standard input or output is).
void LogSinkWarn(std::string_view message);

}  // namespace portico
