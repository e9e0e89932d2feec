#!/usr/bin/python3 -Es
"""Recording stand-in for a desktop program (xdg-open, gio, gnome-open,
kde-open, pkexec, dpkg, rpm); the world links it under each of those names
into a folder first on PATH.

Each call appends one JSON line to <world>/standins.jsonl:
  {"tool", "argv", "cwd", "time", "pid", "env": {USER, ...}, "files": [...],
   "signals": {"blocked", "ignored"}}
where "files" lists, for pkexec, dpkg and rpm, every argument naming an
existing regular file with its size and SHA-256 at the moment of the call,
and "signals" holds the SigBlk and SigIgn masks of /proc/self/status as
hexadecimal text (Python itself ignores SIGPIPE and SIGXFSZ at start).

What it then does is read from <world>/standins/<tool>.json (all optional):
  {"exit": 0, "sleep": 0, "stdout": "", "stderr": "",
   "wait_for": null,             # a FIFO: wait until the test writes to it
   "passthrough": true,          # pkexec only: run the rest of argv via PATH
   "demo_sign_in": false}        # xdg-open only: finish a sign-in at once
Without a file the tool exits 0; pkexec runs the rest of its argv (so the
recording dpkg or rpm sees it) and exits with that command's status.
"""

import hashlib
import json
import os
import subprocess
import sys
import time
import urllib.parse

RECORDED_ENV = ["USER", "HOME", "APPIMAGE", "DISPLAY", "XDG_DATA_HOME", "TMPDIR",
                "DBUS_SESSION_BUS_ADDRESS", "PATH"]
HASHED_TOOLS = {"pkexec", "dpkg", "rpm"}
# How long the demo's browser waits before it "returns" from the sign-in, so a
# person watching sees the hand-off happen.
DEMO_SIGN_IN_PAUSE_SECONDS = 1.5
SIGN_IN_START_PATH = "/api/auth/supabase/native-start"


def file_facts(path):
    h = hashlib.sha256()
    size = 0
    with open(path, "rb") as f:
        while chunk := f.read(1 << 20):
            h.update(chunk)
            size += len(chunk)
    return {"path": os.path.abspath(path), "size": size, "sha256": h.hexdigest()}


def signal_masks():
    masks = {}
    with open("/proc/self/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("SigBlk", "SigIgn"):
                masks["blocked" if key == "SigBlk" else "ignored"] = value.strip()
    return masks


def record(world, tool, argv):
    files = []
    if tool in HASHED_TOOLS:
        for a in argv:
            try:
                if os.path.isfile(a):
                    files.append(file_facts(a))
            except OSError:
                pass
    entry = {
        "tool": tool, "argv": argv, "cwd": os.getcwd(), "time": time.time(),
        "pid": os.getpid(), "ppid": os.getppid(),
        "env": {k: os.environ[k] for k in RECORDED_ENV if k in os.environ},
        "files": files, "signals": signal_masks(),
    }
    line = (json.dumps(entry) + "\n").encode()
    # One write on an O_APPEND descriptor keeps lines whole when several
    # stand-ins record at the same moment.
    fd = os.open(os.path.join(world, "standins.jsonl"), os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
    try:
        os.write(fd, line)
    finally:
        os.close(fd)


def demo_sign_in(world, argv):
    """Acts as a browser that finishes the sign-in at once: it asks the
    desktop to open the program's callback URL, which starts the program
    through its registered URL handler, as a real browser would."""
    url = next((a for a in argv if a.startswith("https://")), None)
    if not url or urllib.parse.urlsplit(url).path != SIGN_IN_START_PATH:
        return
    code = "demo-" + os.urandom(6).hex()
    callback = f"quillon://auth/callback?code={code}"
    if os.fork() != 0:
        return
    os.setsid()
    time.sleep(DEMO_SIGN_IN_PAUSE_SECONDS)
    devnull = os.open(os.devnull, os.O_RDWR)
    for fd in (0, 1, 2):
        os.dup2(devnull, fd)
    # The desktop's own opener resolves x-scheme-handler/quillon through the
    # desktop entry the program registered.
    opened = subprocess.run(["/usr/bin/gio", "open", callback]).returncode == 0 \
        if os.path.exists("/usr/bin/gio") else False
    if not opened and os.environ.get("QUILLON_DEMO_APP"):
        subprocess.Popen([os.environ["QUILLON_DEMO_APP"], callback], start_new_session=True)
    os._exit(0)


def main():
    tool = os.path.basename(sys.argv[0])
    argv = sys.argv[1:]
    world = os.environ.get("QUILLON_WORLD_DIR")
    if not world:
        print(f"{tool} (test stand-in): QUILLON_WORLD_DIR is not set", file=sys.stderr)
        return 127
    record(world, tool, argv)
    try:
        with open(os.path.join(world, "standins", f"{tool}.json")) as f:
            conf = json.load(f)
    except (OSError, ValueError):
        conf = {}

    if conf.get("wait_for"):
        # Opening a FIFO for reading waits for a writer; reading to its end
        # waits until the writer closes it.
        with open(conf["wait_for"], "rb") as fifo:
            fifo.read()
    if conf.get("sleep"):
        time.sleep(float(conf["sleep"]))
    if conf.get("stdout"):
        sys.stdout.write(conf["stdout"])
        sys.stdout.flush()
    if conf.get("stderr"):
        sys.stderr.write(conf["stderr"])
        sys.stderr.flush()
    if tool == "xdg-open" and conf.get("demo_sign_in"):
        demo_sign_in(world, argv)
    if tool == "pkexec" and conf.get("passthrough", True) and argv:
        try:
            rc = subprocess.run(argv).returncode
            return rc if rc >= 0 else 128 - rc
        except OSError as e:
            print(f"pkexec (test stand-in): cannot run {argv[0]}: {e}", file=sys.stderr)
            return 127
    return int(conf.get("exit", 0))


if __name__ == "__main__":
    sys.exit(main())
