// The kit's side of the door log: the start and end lines and the ending
// causes its ending sites record. Not part of what a door includes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <portico/door/setup/log.h>

namespace portico {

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
// A line of the kit's own about the session (text is the kit's, not quoted).
void DoorLogNote(std::string_view text);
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

}  // namespace portico
