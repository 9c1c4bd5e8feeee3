// The terminal side of a line: raw mode and its undoing, the rate, the modem
// lines and the output queue the kernel keeps for a tty.
#pragma once

#include <termios.h>

#include <cstdint>

namespace portico {

// Saves fd's settings into saved and puts the terminal in raw mode, 8N1: no
// echo, no line editing, no signals from keys, no output processing.
bool TtyMakeRaw(int fd, termios& saved);
void TtyRestore(int fd, const termios& saved);
// Sets both speeds to bps (one of the rates ComRateFor gives).
void TtySetRate(int fd, long bps);
// Carrier detect: 1 raised, 0 low, -1 when the kernel reports no modem lines
// for the terminal (a pty, a console).
int TtyCarrierDetect(int fd);
void TtySetDtr(int fd, bool on);
// Bytes the kernel still holds for the line, and how long they take to go out.
int TtyOutputQueued(int fd);
int TtyDrainMs(int fd, int queued);
void TtyPurgeOutput(int fd);

}  // namespace portico
