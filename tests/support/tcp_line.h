// Loopback TCP for tests of the caller's line as a telnet connection: a
// listener on 127.0.0.1 (or ::1) with a port the kernel picks, and a
// connected pair, both ends in this process.
#pragma once

#include <sys/socket.h>

// A listening socket on the loopback address of family (AF_INET or
// AF_INET6), port chosen by the kernel; -1 when the family is unavailable.
int TcpListen(int family, int& port);
// Accepts one connection within timeoutMs; -1 when none came.
int TcpAccept(int listener, int timeoutMs);
// A connected pair over loopback: caller (the client's end) and door (the
// accepted end). False when the family is unavailable.
bool TcpPair(int family, int& caller, int& door);
