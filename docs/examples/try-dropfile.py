#!/usr/bin/env python3
"""Runs the door once on a node directory as a BBS would, to check a set-up.

    try-dropfile.py [--door32] [--name NAME] PROGRAM NODE-DIR [SWITCH ...]

The caller is one end of a socket pair, handed to the door as descriptor 3
(PORTICO_COM1=fd:3, or the handle in DOOR32.SYS with --door32); the sysop's
terminal is a pseudo-terminal. The script waits for the door's ENTER prompt,
prints what the caller received and the sysop's status line, presses ENTER
for the caller and prints the exit code. With --name it also says whether
the sysop's screen shows that caller's name. PROGRAM runs in NODE-DIR, so the
configuration file (quelmark.cfg) is read from there.
"""
import os
import pty
import re
import select
import socket
import sys
import time


def drain(fds, buffers, seconds):
    deadline = time.time() + seconds
    while time.time() < deadline:
        ready, _, _ = select.select(list(fds), [], [], 0.05)
        for fd in ready:
            try:
                data = os.read(fd, 65536) if isinstance(fd, int) else fd.recv(65536)
            except OSError:
                data = b""
            if not data:
                fds.discard(fd)
                continue
            buffers[fd] += data
        if not fds:
            return


def main():
    args = sys.argv[1:]
    door32 = bool(args) and args[0] == "--door32"
    if door32:
        args = args[1:]
    name = None
    if len(args) > 1 and args[0] == "--name":
        name, args = args[1], args[2:]
    if len(args) < 2:
        sys.exit(__doc__)
    program, node = os.path.abspath(args[0]), args[1]
    caller, door_end = socket.socketpair()
    pid, sysop = pty.fork()
    if pid == 0:
        os.dup2(door_end.fileno(), 3)
        os.set_inheritable(3, True)
        os.chdir(node)
        env = dict(os.environ, TERM="xterm", COLUMNS="80", LINES="25")
        if not door32:
            env["PORTICO_COM1"] = "fd:3"
        os.execve(program, [program] + args[2:], env)
    door_end.close()
    buffers = {caller: b"", sysop: b""}
    fds = {caller, sysop}
    deadline = time.time() + 10
    while b"To continue" not in buffers[caller] and time.time() < deadline and fds:
        drain(fds, buffers, 0.2)
    drain(fds, buffers, 0.5)
    text = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", buffers[caller]).decode("cp437")
    print("--- the caller received (colour sequences taken out):")
    print("\n".join(line.rstrip() for line in text.replace("\r", "").split("\n") if line.strip()))
    screen = buffers[sysop].decode("utf-8", "replace")
    found = re.findall(r"Node #\d+[^\x1b]*|Time Left:|ALT-C to Chat|\d+ ?mins", screen)
    print("--- pieces of the sysop's status line:", sorted(set(found)))
    plain = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]|\x1b[()][0-9A-Za-z]|\x1b[=>]", "", screen)
    if name is not None:
        print("--- the sysop's screen shows %r:" % name, name in plain)
    if caller in fds:
        caller.sendall(b"\r")
    drain(fds, buffers, 3)
    _, status = os.waitpid(pid, 0)
    code = os.waitstatus_to_exitcode(status)
    print("--- exit code:", code)
    shown = name is None or name in plain
    return 0 if b"To continue" in buffers[caller] and code == 0 and shown else 1


if __name__ == "__main__":
    sys.exit(main())
