#!/usr/bin/env python3
"""The stand-alone telnet door as the sysop's guide sets it up, driven by the
clients the guide gives a caller.

    check-telnet-door.py BUILD_DIR

Starts docs/examples/telnet-door.sh under the guide's socat line on a free
port, with the programs in BUILD_DIR. For each client (socat with ENTER sent
as CR, socat sending a line with CR LF, and Debian's telnet when it is there)
it plays the caller on a pseudo-terminal: waits for the door's ENTER prompt,
checks the node directory the script made is the caller's own (mode 0700),
presses ENTER as a terminal does (CR) and checks that the door ended with 0
for that reason (the door log), the client with it, and that the node
directory is gone. Exits 0 when every client did, 1 otherwise.
"""
import os
import pty
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "examples", "telnet-door.sh")
WAIT = 15.0


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def run_client(command, log, nodes):
    """Plays one caller; returns a list of what went wrong."""
    faults = []
    pid, fd = pty.fork()
    if pid == 0:
        os.execvp(command[0], command)
    seen = b""
    deadline = time.monotonic() + WAIT
    while b"To continue" not in seen and time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.2)
        if ready:
            try:
                seen += os.read(fd, 4096)
            except OSError:
                break
    if b"To continue" not in seen:
        faults.append("the ENTER prompt never came")
    made = [os.path.join(nodes, n) for n in os.listdir(nodes) if n.startswith("quellmark-node.")]
    if len(made) != 1:
        faults.append(f"expected one node directory, found {made}")
    elif os.stat(made[0]).st_mode & 0o777 != 0o700:
        faults.append(f"{made[0]} is mode {oct(os.stat(made[0]).st_mode & 0o777)}, not 0700")
    os.write(fd, b"\r")
    ended = False
    deadline = time.monotonic() + WAIT
    while time.monotonic() < deadline:
        done, _ = os.waitpid(pid, os.WNOHANG)
        if done:
            ended = True
            break
        ready, _, _ = select.select([fd], [], [], 0.1)
        if ready:
            try:
                os.read(fd, 4096)
            except OSError:
                pass
    if not ended:
        faults.append("ENTER did not end the door: the client was still connected")
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
    os.close(fd)
    deadline = time.monotonic() + WAIT
    while time.monotonic() < deadline and ": end " not in open(log).read():
        time.sleep(0.1)
    lines = open(log).read().strip().splitlines()
    last = lines[-1] if lines else ""
    if 'end cause="normal" exit=0' not in last:
        faults.append(f"the door log's last line is not a normal end with 0: {last!r}")
    while time.monotonic() < deadline and any(n.startswith("quellmark-node.") for n in os.listdir(nodes)):
        time.sleep(0.1)
    left = [n for n in os.listdir(nodes) if n.startswith("quellmark-node.")]
    if left:
        faults.append(f"node directories left behind: {left}")
    return faults


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    if not shutil.which("socat"):
        print("SKIP: socat is not installed")
        return 77
    build = os.path.abspath(sys.argv[1])
    port = str(free_port())
    clients = [
        ["socat", "-,rawer", f"TCP:127.0.0.1:{port}"],
        ["socat", "-", f"TCP:127.0.0.1:{port},crlf"],
    ]
    if shutil.which("telnet"):
        clients.append(["telnet", "127.0.0.1", port])
    failed = False
    with tempfile.TemporaryDirectory() as scratch:
        log = os.path.join(scratch, "door.log")
        nodes = os.path.join(scratch, "tmp")
        os.mkdir(nodes, 0o700)
        open(log, "w").close()
        env = dict(os.environ, PORTICO_LOG=log, QUELLMARK_BIN=build, TMPDIR=nodes)
        listener = subprocess.Popen(
            ["socat", f"TCP-LISTEN:{port},reuseaddr,fork", f"EXEC:{SCRIPT} countdown,nofork"],
            env=env, start_new_session=True)
        try:
            deadline = time.monotonic() + WAIT
            while time.monotonic() < deadline:
                try:
                    socket.create_connection(("127.0.0.1", int(port)), 1).close()
                    break
                except OSError:
                    time.sleep(0.1)
            # The probe above was a caller too: let its door end and its
            # node directory go.
            while time.monotonic() < deadline and (
                    ": end " not in open(log).read()
                    or any(n.startswith("quellmark-node.") for n in os.listdir(nodes))):
                time.sleep(0.1)
            for client in clients:
                open(log, "w").close()
                faults = run_client(client, log, nodes)
                print(("PASS " if not faults else "FAIL ") + " ".join(client))
                for fault in faults:
                    print("     " + fault)
                failed |= bool(faults)
        finally:
            os.killpg(listener.pid, signal.SIGTERM)
            listener.wait()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
