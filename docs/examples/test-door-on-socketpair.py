#!/usr/bin/env python3
"""Runs a Portico door end to end with the caller on a socket pair.

    test-door-on-socketpair.py [--hangup] [--wall FILE=TEXT] PROGRAM [EXPECT SEND]...

The script plays the BBS and the caller. It makes a scratch working directory
with PROGRAM's configuration file (its name and ".cfg": BBS name, sysop's
name, DOOR.SYS, inactivity limit 0) and a node directory with a DOOR.SYS for
"Jane Caller" on COM1, then starts PROGRAM there as a BBS would:

    PROGRAM /D<node directory> /N1     with PORTICO_COM1=fd:<n>

where n is the descriptor the door inherits its end of the socket pair as
(usually 3 or 4). The door has no terminal, so the sysop's screen lives in
memory only.

Then, for each EXPECT SEND pair, it waits until the caller has been sent
EXPECT and sends SEND (Python escapes: "\\r" is ENTER; empty: nothing). After
the last pair it waits for the door to end and checks its exit code is 0. With --hangup it
closes the caller's end after the last EXPECT instead of sending, and checks
that the door notices and ends, still with 0. --wall FILE=TEXT checks that
FILE in the working directory ends up holding TEXT.

Prints what the caller was sent (escape sequences shown as \\x1b) and exits
with 0 when every step went as expected, 1 otherwise.
"""
import argparse
import os
import re
import select
import socket
import subprocess
import sys
import tempfile
import time

WAIT = 15.0  # longest wait for the door to do something

DOOR_SYS = [
    "COM1:", "38400", "8", "1", "38400", "Y", "Y", "Y", "Y", "Jane Caller",
    "Springfield, IL", "217-555-0100", "217-555-0199", "SECRET", "100", "12",
    "12/23/97", "3600", "60", "GR",
]


def shown(data):
    """The caller's bytes as readable text."""
    return data.decode("cp437").replace("\x1b", "\\x1b")


def read_until(sock, received, wanted, deadline):
    """Reads from the door until wanted has arrived; False on time-out or end."""
    while wanted not in received:
        left = deadline - time.monotonic()
        if left <= 0:
            return False
        ready, _, _ = select.select([sock], [], [], left)
        if not ready:
            return False
        chunk = sock.recv(4096)
        if not chunk:
            return False
        received += chunk
    return True


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--hangup", action="store_true", help="hang up after the last EXPECT")
    parser.add_argument("--wall", help="FILE=TEXT: FILE must hold TEXT at the end")
    parser.add_argument("program")
    parser.add_argument("steps", nargs="*", help="EXPECT SEND pairs")
    args = parser.parse_args()
    if len(args.steps) % 2:
        parser.error("steps come in EXPECT SEND pairs")
    def keys(text):
        return text.encode("latin-1").decode("unicode_escape").encode("latin-1")
    steps = [(args.steps[i].encode("cp437"), keys(args.steps[i + 1])) for i in range(0, len(args.steps), 2)]

    program = os.path.abspath(args.program)
    name = os.path.basename(program)
    with tempfile.TemporaryDirectory(prefix="door-test-") as work:
        node = os.path.join(work, "node1")
        os.mkdir(node)
        with open(os.path.join(work, name + ".cfg"), "w", newline="\r\n") as f:
            f.write("Socket Pair BBS\nSysop Name\nDOOR.SYS\n0\n")
        with open(os.path.join(node, "door.sys"), "w", newline="\r\n") as f:
            f.write("\n".join(DOOR_SYS) + "\n")

        caller, door_end = socket.socketpair()
        # The door inherits its end under the same number; PORTICO_COM1 names it.
        env = dict(os.environ, PORTICO_COM1=f"fd:{door_end.fileno()}")
        command = [program, "/D" + node, "/N1"]
        print(f"PORTICO_COM1={env['PORTICO_COM1']} {' '.join(command)}  (in {work})")
        # start_new_session: no controlling terminal, so the door finds no
        # sysop's terminal and keeps its local screen in memory.
        door = subprocess.Popen(command, cwd=work, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                start_new_session=True, pass_fds=(door_end.fileno(),))
        door_end.close()

        received = bytearray()
        ok = True
        for i, (expect, send) in enumerate(steps):
            if not read_until(caller, received, expect, time.monotonic() + WAIT):
                print(f"FAIL: the caller never saw {expect!r}")
                ok = False
                break
            if args.hangup and i == len(steps) - 1:
                caller.close()
                caller = None
                break
            if send:
                try:
                    caller.sendall(send)
                except OSError as e:  # the door closed the line before the caller was done
                    print(f"FAIL: the door closed the line before {send!r} ({e.strerror})")
                    ok = False
                    break
        if caller is not None:
            # Whatever the door still sends until it closes the line.
            read_until(caller, received, b"\0never\0", time.monotonic() + (WAIT if ok else 1))
        try:
            code = door.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            door.kill()
            code = door.wait()
            print("FAIL: the door did not end")
            ok = False
        print(shown(bytes(received)))
        err = door.stderr.read().decode(errors="replace")
        if err:
            print("door's standard error:\n" + err)
        print(f"exit code {code}")
        if code != 0:
            ok = False
        if args.wall:
            file, text = args.wall.split("=", 1)
            try:
                with open(os.path.join(work, file), encoding="cp437") as f:
                    held = f.read()
            except OSError as e:
                held = ""
                print(f"FAIL: {file}: {e.strerror}")
            if text not in held:
                print(f"FAIL: {file} does not hold {text!r}")
                ok = False
            else:
                print(f"{file} holds {text!r}")
    print("PASS" if ok else "FAIL")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
