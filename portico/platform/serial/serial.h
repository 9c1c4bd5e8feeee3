// The caller's line. On Linux a line is a pair of kernel descriptors: a serial
// device the door opens, a descriptor the BBS hands over (socket, pty, tty,
// pipe), or standard input and output. Which one a COM port names comes from
// PORTICO_COM<n> ("stdio", "fd:<n>", "tcp:<host>:<port>" or a device path;
// default stdio).
//
// Output goes into a transmit queue drained without blocking whenever the line
// can take it; input is read into a receive buffer and handed out one byte at a
// time. Every operation is safe to call from the status thread of countdown2.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace portico {

// Opens the line the session's COM port names (CurrentSessionFacts) and, for a
// tty, sets raw mode and, where the session asks for it, its rate. False when it cannot; ComLastError() then
// says why in the operating system's words, or which of PORTICO_TELNET and
// PORTICO_CHARSET holds a value the door does not know.
bool ComInit();
std::string ComLastError();

bool ComCarrier();
bool ComCharReady();
uint8_t ComReadChar();  // 0 when nothing was received
void ComWrite(std::string_view text);
// A routine's output is complete: it goes to the line now, without blocking,
// unless the line took bytes a moment ago (a door writing line after line),
// and then a moment from now. Whatever the line cannot take yet goes as soon
// as it can, with the next wait or from the sender (ComSenderWait). False
// once the caller is known to be gone (no system call asks).
bool ComSendSoon();
// Hands everything queued to the line, waiting for room as long as the caller
// takes bytes; a caller who takes nothing for the whole limit (about 10 s) is
// gone.
void ComSendAll();
void ComLowerDtr();
void ComSetDtr(bool on);
void ComFlushOutput();  // bounded (about 10 s), then what is left is purged
void ComPurgeOutput();
void ComClose();

// The drop file says the caller's line is a telnet connection (DOOR32.SYS comm
// type 2). Call before the line is attached; a TCP socket is recognised
// without it, and PORTICO_TELNET=0 or 1 overrides both. Off after
// ComResetForTest.
void ComSetTelnetHint(bool telnet);

// The drop file says the caller's terminal takes UTF-8 (BBSDEV.DRP line 12).
// Call before the line is attached; PORTICO_CHARSET overrides it. Off after
// ComResetForTest.
void ComSetUtf8Hint(bool utf8);

// countdown2's /H and DOOR32.SYS: the descriptor the BBS handed over (the
// session's ComHandle) is used as it is. The layer attaches it on first use when no line is open and
// ComHandle != 0; ComOpenHandle attaches it now, and is false when it is not an
// open descriptor (ComLastError() names the handle and the system's reason).
bool ComOpenHandle();

// The speed for a BaudRate, by the rate table (returns bits per second).
long ComRateFor(uint16_t baudRate);

// For the one wait: descriptors to watch and the layer's own progress.
struct ComPollInfo {
  int InFd = -1;        // watch for input (-1: none, or input buffer full)
  int OutFd = -1;       // watch for room (-1: nothing queued)
  bool InputReady = false;  // bytes already buffered
  bool Hangup = false;      // the line has hung up (carrier gone for good)
};
ComPollInfo ComPollState();
// Called by the wait after poll(): read what arrived, write what fits.
void ComService(bool inReadable, bool outWritable, bool hangup);
// Push the transmit queue as far as the line takes it now, without blocking.
void ComPush();
// The sender (ComSendSoon's "a moment from now"), run by the program's signal
// thread between signals: how long it may sleep (-1: until woken) and the
// descriptor to watch for room (-1: none); then ComSenderRun after every
// wake, which sends when the time has come or room has. Without a signal
// thread (no ProcessStart) what is left goes with the door's next wait.
struct ComSenderNeeds {
  int TimeoutMs = -1;
  int RoomFd = -1;
};
ComSenderNeeds ComSenderWait();
void ComSenderRun();
// True while a line is open.
bool ComIsOpen();
// True when the line is the program's controlling terminal.
bool ComIsControllingTerminal();
// Number of write() calls made on the line so far (for tests and benchmarks).
uint64_t ComWriteCalls();
// A hang-up signal arrived: the carrier is gone at the next check.
void ComNoteHangupSignal();
// What the caller's line is, for the door log: its kind as the descriptors
// show it, and whether it speaks telnet and UTF-8.
enum class ComLineType {
  None,            // no line open
  Stdio,           // standard input and output: pipes, or files
  PseudoTerminal,  // a pty (a BBS's terminal server, ssh, a telnet daemon)
  Socket,          // a local socket (a socket pair, a Unix-domain socket)
  Tcp,             // a TCP connection
  Serial,          // a real serial device (or any terminal that is not a pty)
  Descriptor,      // an inherited descriptor that is none of the above (a pipe)
};
struct ComLineInfo {
  ComLineType Type = ComLineType::None;
  bool Telnet = false;
  bool Utf8 = false;
};
ComLineInfo ComLineKind();
// The caller's screen as the line tells it: the terminal's size when the line
// is a terminal (TIOCGWINSZ), the window the telnet client reported (NAWS);
// 0 for what the line does not say. Changes counts the changes of either since
// the line was opened, so a reader can tell a new size from one it has seen.
struct ComCallerScreenReport {
  uint16_t TerminalColumns = 0, TerminalRows = 0;
  uint16_t TelnetColumns = 0, TelnetRows = 0;
  uint32_t Changes = 0;
};
ComCallerScreenReport ComCallerScreen();
// A terminal of the program's changed its size (SIGWINCH): the caller's line,
// when it is a terminal, is asked for its size again; a change wakes the
// door's wait.
void ComNoteWindowChange();
// The kind's name as a sysop reads it: "stdio", "pseudo-terminal", ...
const char* ComLineTypeName(ComLineType type);
// Forget everything (tests). Closes an open line without restoring it.
void ComResetForTest();
// How long the layer waits on a caller who takes nothing (flush, close, a full
// queue); about 10 s unless a test sets it. 0 or less: back to the default.
void ComSetFlushLimitMsForTest(int ms);
// How long ComInit tries to reach a tcp: line; about 5 s unless a test sets
// it. 0 or less: back to the default.
void ComSetConnectLimitMsForTest(int ms);

}  // namespace portico
