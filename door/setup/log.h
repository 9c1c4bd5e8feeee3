// The door log: one line when a session starts, one when it ends (why, the
// exit code, the time used), and lines of the door's own. Off unless the sysop
// sets PORTICO_LOG: a file to append to, or "syslog" for the system log.
//
// A file line reads
//   2026-12-16 21:04:05 +0100 countdown[4242] node 2: start caller="John Doe" drop=DOOR.SYS line=TCP telnet=yes charset=cp437
//   2026-12-16 21:09:12 +0100 countdown[4242] node 2: end cause="caller hung up" exit=0 used=5m07s
//   2026-12-16 21:05:00 +0100 countdown[4242] node 2: door "bought 3 turns"
// and the system log gets the part from "node" on (it adds time, name and
// process id itself). Whatever a caller, a drop file or the door supplies is
// quoted, with anything outside printable ASCII written as \xNN.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Why a session ends, as the kit's ending sites know it. Endings without one
// (the door's own halt, a signal, an exception nobody caught) are told apart
// by the exit chain.
enum class DoorEnding : uint8_t {
  Normal,
  CallerHungUp,
  SysopHungUp,
  TimeLimit,
  Inactivity,
  Fatal,
};

// Writes a line of the door's own to the log (nothing when the log is off):
// the text quoted and escaped, cut to 1000 characters, with the time and node.
// Returns at once: the line is one write, it never waits for other nodes.
void DoorLog(std::string_view text);

// DoorOpen, before anything can end the session: opens the log PORTICO_LOG
// names. One that cannot be opened is reported in one line on standard error
// and the session goes on without it.
void DoorLogOpen();
// DoorOpen, once the caller and the line are known: the start line.
void DoorLogSessionStart();
// An ending site, just before it halts (on the thread that halts): why.
// message is the fatal message.
void DoorLogEnding(DoorEnding cause, std::string_view message = {});
// The sysop dropped the line (ALT-H): a hang-up that follows within a few
// seconds is the sysop's, not the caller's.
void DoorLogSysopHangUp();
// The exit handler: the end line, once per session.
void DoorLogSessionEnd();

// The pieces of a line, for tests.
std::string DoorLogEscape(std::string_view raw);
std::string DoorLogQuote(std::string_view raw);  // escaped, in double quotes
struct DoorLogSessionFacts {
  int Node = 1;
  std::string Caller;
  int DropFileKind = 1;  // DoorState.DropFileKind
  bool Local = true;
  std::string LineKind;  // the line's kind as the serial layer names it
  bool Telnet = false;
  bool Utf8 = false;
};
std::string DoorLogStartText(const DoorLogSessionFacts& facts);
std::string DoorLogEndText(int node, std::string_view cause, int exitCode, int64_t msUsed);
std::string DoorLogDoorText(int node, std::string_view text);
// The cause of an ending as the end line words it.
std::string DoorLogCauseText(DoorEnding cause, std::string_view message);
// Forget the open log and every noted ending (tests).
void DoorLogResetForTest();
