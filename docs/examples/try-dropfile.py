#!/usr/bin/env python3
"""Runs the door once on a node directory as a BBS would, to check a set-up.

    try-dropfile.py [--hangup] [--sysop] [--name NAME] PROGRAM NODE-DIR [SWITCH ...]
    try-dropfile.py --all BUILD-DIR [NODES-DIR]

A node directory holds quelmark.cfg and the drop file as a BBS writes them.
When it also holds a file bbs.start (see docs/examples/nodes/), the door is
started the way that file says, as that BBS starts it:

  line=pty           the caller is a pseudo-terminal that is the door's
                     controlling terminal, standard input and output;
  line=socket        the caller is one end of a TCP connection on 127.0.0.1,
                     which the door inherits as descriptor fd=N;
  line=connect-back  the script listens on 127.0.0.1 and the door connects to
                     the port it is given ({port} in args or env).

term= sets TERM (empty: TERM unset), args= the door's command line, env= extra
environment, with {dir}, {node}, {port} and {fd} filled in; the door runs in
NODE-DIR. SWITCHes are added after the command line of bbs.start.

The script plays the caller: it waits for the door's ENTER prompt, prints what
arrived, presses ENTER (or, with --hangup, hangs up) and prints the exit code.
It also checks what a caller must never see: the sysop's status line (on a
pseudo-terminal line) and telnet commands (on a line where bbs.start says
telnet=no). With --sysop, a socket or connect-back door gets a pseudo-terminal
as its controlling terminal for the sysop's screen, and with --name the script
checks that the sysop's screen shows that caller's name.

Without bbs.start the door runs the older way: the caller is one end of a
socket pair as descriptor 3 (PORTICO_COM1=fd:3), the sysop's terminal a
pseudo-terminal. --door32 leaves PORTICO_COM1 unset for a DOOR32.SYS that names
descriptor 3.

--all runs every node directory under NODES-DIR (docs/examples/nodes by
default) that has a bbs.start, with BUILD-DIR/countdown and BUILD-DIR/countdown2,
once ENTER and once hung up, and prints one line per run.

The exit status is 0 when every run ended as expected.
"""
import os
import pty
import re
import select
import shlex
import signal
import socket
import sys
import time

PROMPT = b"To continue"
STATUS_PIECES = (b"ALT-C to Chat", b"Time Left")
IAC = 255
WAIT = 10.0          # longest wait for the door to do something


def parse_start(path):
    """Reads a bbs.start file into a dict of its key=value lines."""
    keys = {}
    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            name, sep, value = line.partition("=")
            if not sep:
                raise ValueError("%s: not key=value: %r" % (path, raw.rstrip("\n")))
            keys[name.strip()] = value.strip()
    if keys.get("line") not in ("pty", "socket", "connect-back"):
        raise ValueError("%s: line= must be pty, socket or connect-back" % path)
    keys.setdefault("node", "1")
    keys.setdefault("fd", "3")
    keys.setdefault("telnet", "no")
    return keys


def fill(text, values):
    for name, value in values.items():
        text = text.replace("{%s}" % name, str(value))
    return text


class Reader:
    """Collects what arrives on a set of descriptors or sockets."""

    def __init__(self, sources):
        self.open = set(sources)
        self.data = {s: b"" for s in sources}

    def pump(self, seconds):
        ready, _, _ = select.select(list(self.open), [], [], seconds) if self.open else ([], [], [])
        for s in ready:
            try:
                chunk = os.read(s, 65536) if isinstance(s, int) else s.recv(65536)
            except OSError:
                chunk = b""
            if chunk:
                self.data[s] += chunk
            else:
                self.open.discard(s)
        return bool(ready)

    def until(self, source, needle, seconds):
        deadline = time.monotonic() + seconds
        while needle not in self.data[source] and source in self.open:
            left = deadline - time.monotonic()
            if left <= 0:
                break
            self.pump(min(left, 0.5))
        return needle in self.data[source]

    def quiet(self, seconds, limit=0.6):
        """Reads until nothing has arrived for SECONDS (the ENTER prompt's
        turning indicator never stops, so at most for LIMIT seconds)."""
        deadline = time.monotonic() + limit
        while self.open and time.monotonic() < deadline and self.pump(seconds):
            pass


class Child:
    """The door's process; remembers its exit code once it has ended."""

    def __init__(self, pid):
        self.pid = pid
        self.code = None

    def ended(self):
        if self.code is None:
            done, status = os.waitpid(self.pid, os.WNOHANG)
            if done:
                self.code = os.waitstatus_to_exitcode(status)
        return self.code is not None

    def wait(self, reader, seconds):
        """Reads what the door still sends until it ends; kills it after SECONDS."""
        deadline = time.monotonic() + seconds
        while not self.ended():
            if time.monotonic() > deadline:
                os.kill(self.pid, signal.SIGKILL)
                os.waitpid(self.pid, 0)
                self.code = "killed after %d s" % seconds
                break
            if reader.open:
                reader.pump(0.05)
            else:
                time.sleep(0.02)
        reader.quiet(0.2)
        return self.code


def plain(data):
    text = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]|\x1b[()][0-9A-Za-z]|\x1b[=>]", b"", data)
    text = text.replace(b"\xff", b"").decode("cp437")
    return "\n".join(line.rstrip() for line in text.replace("\r", "").split("\n") if line.strip())


def tcp_pair():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    one = socket.create_connection(listener.getsockname())
    two, _ = listener.accept()
    listener.close()
    return one, two


def run_start(program, node_dir, start, extra, hangup, sysop, name, quiet=False):
    """Runs PROGRAM as bbs.start says; returns (ok, one-line summary)."""
    node_dir = os.path.abspath(node_dir)
    mode = start["line"]
    fd = int(start["fd"])
    listener = None
    values = {"dir": node_dir, "node": start["node"], "fd": fd, "port": ""}
    if mode == "connect-back":
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        values["port"] = listener.getsockname()[1]
    argv = [program] + shlex.split(fill(start.get("args", ""), values)) + extra
    env = dict(os.environ)
    for item in shlex.split(fill(start.get("env", ""), values)):
        key, _, value = item.partition("=")
        env[key] = value
    env.pop("TERM", None)
    if start.get("term"):
        env["TERM"] = start["term"]
    env.pop("COLUMNS", None)
    env.pop("LINES", None)

    caller = door_end = sysop_fd = None
    if mode == "socket":
        caller, door_end = tcp_pair()
    # Off a terminal, what the door says on standard error is kept apart.
    err_read, err_write = os.pipe() if mode != "pty" else (None, None)
    if mode == "pty" or sysop:
        pid, master = pty.fork()
    else:
        pid, master = os.fork(), None
    if pid == 0:
        try:
            if master is None:
                os.setsid()
                null = os.open(os.devnull, os.O_RDWR)
                os.dup2(null, 0)
                os.dup2(null, 1)
            if err_write is not None:
                os.dup2(err_write, 2)
            if door_end is not None:
                os.dup2(door_end.fileno(), fd)
                os.set_inheritable(fd, True)
            os.chdir(node_dir)
            os.execve(program, argv, env)
        finally:
            os._exit(127)
    if door_end is not None:
        door_end.close()
    if err_write is not None:
        os.close(err_write)
    child = Child(pid)
    if mode == "pty":
        caller = master
    else:
        sysop_fd = master
        if listener is not None:
            deadline = time.monotonic() + WAIT
            while time.monotonic() < deadline and not child.ended():
                if select.select([listener], [], [], 0.05)[0]:
                    caller, _ = listener.accept()
                    break
            listener.close()
    sources = [s for s in (caller, sysop_fd, err_read) if s is not None]
    reader = Reader(sources)
    problems = []
    seen = False
    if caller is None:
        problems.append("the door never connected back")
    else:
        seen = reader.until(caller, PROMPT, WAIT)
        reader.quiet(0.3)
        if not seen:
            problems.append("no ENTER prompt reached the caller")
        if hangup:
            if isinstance(caller, int):
                os.close(caller)
            else:
                caller.close()
            reader.open.discard(caller)
        elif caller in reader.open:
            if isinstance(caller, int):
                os.write(caller, b"\r")
            else:
                caller.sendall(b"\r")
    code = child.wait(reader, WAIT)
    errors = reader.data.get(err_read, b"").decode("cp437").strip() if err_read is not None else ""
    for s in (caller, sysop_fd, err_read):
        if s is None or (hangup and s is caller):
            continue
        try:
            s.close() if not isinstance(s, int) else os.close(s)
        except OSError:
            pass

    got = reader.data.get(caller, b"") if caller is not None else b""
    if code != 0:
        problems.append("exit code %s" % code)
    if mode == "pty":
        for piece in STATUS_PIECES:
            if piece in got:
                problems.append("the caller saw the status line (%s)" % piece.decode())
    if start["telnet"] == "no" and bytes([IAC]) in got:
        problems.append("the caller received telnet commands")
    if start["telnet"] == "yes" and seen and bytes([IAC]) not in got:
        problems.append("no telnet negotiation on a telnet line")
    if seen and b"\x1b[" not in got:
        problems.append("no colour: the drop file's graphics line was not read as ANSI")
    shown = None
    if sysop_fd is not None and name is not None:
        screen = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]|\x1b[()][0-9A-Za-z]|\x1b[=>]", "",
                        reader.data[sysop_fd].decode("utf-8", "replace"))
        shown = name in screen
        if not shown:
            problems.append("the sysop's screen does not show %r" % name)
    if not quiet:
        print("--- the caller received (colour sequences taken out):")
        print(plain(got))
        if sysop_fd is not None:
            pieces = re.findall(r"Node #\d+[^\x1b]*|Time Left:|ALT-C to Chat|\d+ ?mins",
                                reader.data[sysop_fd].decode("utf-8", "replace"))
            print("--- pieces of the sysop's status line:", sorted(set(pieces)))
        if shown is not None:
            print("--- the sysop's screen shows %r:" % name, shown)
        if errors:
            print("--- standard error:")
            print(errors)
        print("--- exit code:", code)
        for p in problems:
            print("--- FAULT:", p)
    summary = "; ".join(problems) if problems else "ok"
    if problems and errors:
        summary += " (standard error: %s)" % " / ".join(l.strip() for l in errors.splitlines() if l.strip())
    return not problems, summary


def run_legacy(program, node_dir, switches, door32, name):
    """The caller on a socket pair as descriptor 3, the sysop on a pty."""
    caller, door_end = socket.socketpair()
    pid, sysop = pty.fork()
    if pid == 0:
        try:
            os.dup2(door_end.fileno(), 3)
            os.set_inheritable(3, True)
            os.chdir(node_dir)
            env = dict(os.environ, TERM="xterm", COLUMNS="80", LINES="25")
            if not door32:
                env["PORTICO_COM1"] = "fd:3"
            os.execve(program, [program] + switches, env)
        finally:
            os._exit(127)
    door_end.close()
    reader = Reader([caller, sysop])
    reader.until(caller, PROMPT, WAIT)
    reader.quiet(0.5)
    print("--- the caller received (colour sequences taken out):")
    print(plain(reader.data[caller]))
    screen = reader.data[sysop].decode("utf-8", "replace")
    found = re.findall(r"Node #\d+[^\x1b]*|Time Left:|ALT-C to Chat|\d+ ?mins", screen)
    print("--- pieces of the sysop's status line:", sorted(set(found)))
    clean = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]|\x1b[()][0-9A-Za-z]|\x1b[=>]", "", screen)
    if name is not None:
        print("--- the sysop's screen shows %r:" % name, name in clean)
    if caller in reader.open:
        caller.sendall(b"\r")
    code = Child(pid).wait(reader, WAIT)
    print("--- exit code:", code)
    shown = name is None or name in clean
    return PROMPT in reader.data[caller] and code == 0 and shown


def run_all(build_dir, nodes_dir):
    programs = [os.path.abspath(os.path.join(build_dir, p)) for p in ("countdown", "countdown2")]
    failures = 0
    total = 0
    for entry in sorted(os.listdir(nodes_dir)):
        node_dir = os.path.join(nodes_dir, entry)
        start_file = os.path.join(node_dir, "bbs.start")
        if not os.path.isfile(start_file):
            continue
        start = parse_start(start_file)
        for program in programs:
            for hangup in (False, True):
                total += 1
                began = time.monotonic()
                ok, summary = run_start(program, node_dir, start, [], hangup, False, None, quiet=True)
                failures += not ok
                print("%-22s %-10s %-7s %-4s %5.2fs  %s" % (
                    entry, os.path.basename(program), "hang-up" if hangup else "ENTER",
                    "ok" if ok else "FAIL", time.monotonic() - began, summary))
    print("%d of %d runs ended as expected" % (total - failures, total))
    return 0 if failures == 0 else 1


def main():
    args = sys.argv[1:]
    if args[:1] == ["--all"]:
        if len(args) not in (2, 3):
            sys.exit(__doc__)
        here = os.path.dirname(os.path.abspath(__file__))
        nodes = args[2] if len(args) == 3 else os.path.join(here, "nodes")
        return run_all(args[1], nodes)
    hangup = sysop = door32 = False
    name = None
    while args and args[0].startswith("--"):
        flag = args.pop(0)
        if flag == "--hangup":
            hangup = True
        elif flag == "--sysop":
            sysop = True
        elif flag == "--door32":
            door32 = True
        elif flag == "--name" and args:
            name = args.pop(0)
        else:
            sys.exit(__doc__)
    if len(args) < 2:
        sys.exit(__doc__)
    program, node_dir, switches = os.path.abspath(args[0]), args[1], args[2:]
    start_file = os.path.join(node_dir, "bbs.start")
    if os.path.isfile(start_file):
        ok, _ = run_start(program, node_dir, parse_start(start_file), switches, hangup, sysop, name)
    else:
        ok = run_legacy(program, node_dir, switches, door32, name)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
