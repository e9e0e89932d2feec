"""The part of run-world that runs inside the new namespaces, as their PID 1.

It builds the world (network, names, trust, display, window manager, session
bus, HTTPS server, stand-ins), runs the command with the world's environment,
then ends every process of the namespace by pid.  Because it is PID 1 of its
own PID namespace, the kernel ends whatever might still be running when it
returns, even programs that put themselves in the background.
"""

import ctypes
import glob
import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import threading
import time

import worldlib  # beside this file, which run-world runs from

HERE = os.path.dirname(os.path.abspath(__file__))

HOSTS = [
    "tech.quillon.example",
    "quillon.example",
    "other.quillon.example",
    "downloads.quillon.example",
    "elsewhere.test",
]
STANDINS = ["xdg-open", "gio", "gnome-open", "kde-open", "pkexec", "dpkg", "rpm"]
# A documentation address (TEST-NET-1): never a real target.  It only exists
# so that resolvers asking with AI_ADDRCONFIG see a configured IPv4 address.
VETH_ADDRESS = "192.0.2.1/32"
DISPLAY_NUMBER = 0
# The display modes in which a Wayland compositor stands in for the X server,
# and the name of its socket in the world's XDG_RUNTIME_DIR.
COMPOSITOR_MODES = ("wayland", "wayland-only")
WAYLAND_DISPLAY_NAME = "wayland-world"

# How long each part of the world may take to come up.  Each is generous for
# a loaded two-core machine; a part that needs longer is broken.
STARTUP_LIMIT_SECONDS = 20
# How long a process gets to end after SIGTERM before it is killed.
TERM_GRACE_SECONDS = 3
CERT_SCHEMA = "1:" + ",".join(HOSTS)

EXIT_SETUP_FAILED = 125
EXIT_TIMED_OUT = 124
# The command succeeded, but an instrumented process reported a fault.
EXIT_SANITIZER_FAULT = 1


class SetupError(Exception):
    pass


def log(msg):
    print(f"run-world: {msg}", file=sys.stderr, flush=True)


def sh(*cmd, **kw):
    r = subprocess.run(list(cmd), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       text=True, timeout=STARTUP_LIMIT_SECONDS, **kw)
    if r.returncode != 0:
        raise SetupError(f"{' '.join(cmd)} failed: {r.stderr.strip()}")
    return r.stdout


# --------------------------------------------------------------------------
# Network, names and trust


def bring_up_network():
    script = "\n".join([
        "link set lo up",
        "link add v0 type veth peer name v1",
        f"address add {VETH_ADDRESS} dev v0",
        "link set v0 up",
        "link set v1 up",
    ]) + "\n"
    r = subprocess.run(["ip", "-batch", "-"], input=script, text=True,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       timeout=STARTUP_LIMIT_SECONDS)
    if r.returncode != 0:
        raise SetupError(f"network setup failed: {r.stderr.strip()}")


def make_certificates(dest):
    """Writes ca.pem, ca.key, server.pem and server.key into dest."""
    os.makedirs(dest, exist_ok=True)
    ext = os.path.join(dest, "server.ext")
    with open(ext, "w") as f:
        sans = ",".join([f"DNS:{h}" for h in HOSTS] + ["IP:127.0.0.1"])
        f.write(f"subjectAltName={sans}\n"
                "basicConstraints=critical,CA:FALSE\n"
                "keyUsage=critical,digitalSignature\n"
                "extendedKeyUsage=serverAuth\n")
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"]
    sh("openssl", "req", "-x509", *ec, "-keyout", f"{dest}/ca.key", "-out", f"{dest}/ca.pem",
       "-days", "3650", "-subj", "/CN=Quillon Test World CA",
       "-addext", "basicConstraints=critical,CA:TRUE",
       "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    sh("openssl", "req", *ec, "-keyout", f"{dest}/server.key", "-out", f"{dest}/server.csr",
       "-subj", "/CN=tech.quillon.example")
    sh("openssl", "x509", "-req", "-in", f"{dest}/server.csr", "-CA", f"{dest}/ca.pem",
       "-CAkey", f"{dest}/ca.key", "-CAcreateserial", "-out", f"{dest}/server.pem",
       "-days", "825", "-extfile", ext)
    with open(os.path.join(dest, "schema"), "w") as f:
        f.write(CERT_SCHEMA)


def certificates(world_dir, cache):
    """The folder holding the world's certificates: copied from the cache when
    it holds a set for the same host names, otherwise made anew (and then
    stored in the cache, atomically, so that parallel worlds agree)."""
    dest = os.path.join(world_dir, "tls")
    if cache:
        try:
            with open(os.path.join(cache, "schema")) as f:
                if f.read() == CERT_SCHEMA:
                    shutil.copytree(cache, dest)
                    return dest
        except OSError:
            pass
    make_certificates(dest)
    if cache:
        # Every world is PID 1 of its namespace, so the staging name carries
        # the time rather than the pid.  A cache made for other host names is
        # replaced; a good one is never touched, and a world that loses the
        # race to store its set simply drops it.
        parent = os.path.dirname(cache.rstrip("/")) or "."
        os.makedirs(parent, exist_ok=True)
        staging = os.path.join(parent, f".{os.path.basename(cache)}.{time.time_ns()}")
        shutil.copytree(dest, staging)
        try:
            if os.path.isdir(cache) and not os.path.exists(os.path.join(cache, "schema")) or \
                    _read(os.path.join(cache, "schema")) not in (None, CERT_SCHEMA):
                shutil.rmtree(cache, ignore_errors=True)
            os.rename(staging, cache)
        except OSError:
            shutil.rmtree(staging, ignore_errors=True)
    return dest


def _read(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return None


_libc = None
MS_BIND = 4096
MS_REC = 16384


def mount(source, target, fstype=None, flags=0, data=None):
    """mount(2) directly: one system call instead of a process per mount."""
    global _libc
    if _libc is None:
        _libc = ctypes.CDLL(None, use_errno=True)
    enc = lambda v: v.encode() if v is not None else None  # noqa: E731
    if _libc.mount(enc(source), enc(target), enc(fstype), ctypes.c_ulong(flags), enc(data)) != 0:
        err = ctypes.get_errno()
        raise SetupError(f"cannot mount {source} on {target}: {os.strerror(err)}")


def bind_over(src, target, recursive=False):
    mount(src, target, flags=MS_BIND | (MS_REC if recursive else 0))


def install_names_and_trust(world_dir, tls_dir):
    etc = os.path.join(world_dir, "etc")
    os.makedirs(etc, exist_ok=True)
    hosts = os.path.join(etc, "hosts")
    with open(hosts, "w") as f:
        f.write("127.0.0.1\tlocalhost\n::1\tlocalhost\n")
        for h in HOSTS:
            f.write(f"127.0.0.1\t{h}\n")
    bind_over(hosts, "/etc/hosts")

    # Names outside the hosts file fail at once: the only name server is a
    # loopback port that nobody serves.
    resolv = os.path.join(etc, "resolv.conf")
    with open(resolv, "w") as f:
        f.write("nameserver 127.0.0.1\noptions timeout:1 attempts:1\n")
    try:
        bind_over(resolv, os.path.realpath("/etc/resolv.conf"))
    except SetupError:
        pass  # No resolv.conf on this machine: lookups beyond the hosts file fail anyway.

    bundle = os.path.join(etc, "ca-certificates.crt")
    system_bundle = "/etc/ssl/certs/ca-certificates.crt"
    with open(bundle, "wb") as out:
        if os.path.exists(system_bundle):
            with open(system_bundle, "rb") as f:
                shutil.copyfileobj(f, out)
        with open(os.path.join(tls_dir, "ca.pem"), "rb") as f:
            out.write(b"\n" + f.read())
    if not os.path.exists(system_bundle):
        os.makedirs(os.path.dirname(system_bundle), exist_ok=True)
        open(system_bundle, "a").close()
    bind_over(bundle, os.path.realpath(system_bundle))


# --------------------------------------------------------------------------
# Processes


class Services:
    """The processes the world started, by pid, in start order."""

    def __init__(self):
        self.procs = []  # (name, Popen)

    def start(self, name, cmd, **kw):
        p = subprocess.Popen(cmd, **kw)
        self.procs.append((name, p))
        return p

    def check_alive(self):
        for name, p in self.procs:
            if p.poll() is not None:
                raise SetupError(f"{name} ended early with status {p.returncode}")


def wait_until(what, pred, limit=STARTUP_LIMIT_SECONDS, services=None):
    deadline = time.monotonic() + limit
    while True:
        if pred():
            return
        if services:
            services.check_alive()
        if time.monotonic() > deadline:
            raise SetupError(f"{what} did not come up within {limit} s")
        time.sleep(0.01)


def read_line(pipe, what, limit=STARTUP_LIMIT_SECONDS):
    """One line from a child's pipe, bounded in time."""
    deadline = time.monotonic() + limit
    buf = b""
    fd = pipe.fileno()
    while b"\n" not in buf:
        left = deadline - time.monotonic()
        if left <= 0:
            raise SetupError(f"{what} did not answer within {limit} s")
        ready, _, _ = select.select([fd], [], [], left)
        if ready:
            chunk = os.read(fd, 4096)
            if not chunk:
                raise SetupError(f"{what} ended before it was ready")
            buf += chunk
    return buf.split(b"\n", 1)[0].decode().strip()


def x_ready(display, env, prop):
    r = subprocess.run(["xprop", "-display", display, "-root", prop],
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, text=True)
    return r.returncode == 0 and "window id" in r.stdout


def private_x_socket_dir():
    """X servers put their filesystem socket in /tmp/.X11-unix.  A private
    tmpfs there lets every world use display :0 without seeing another's."""
    d = "/tmp/.X11-unix"
    if not os.path.isdir(d):
        os.makedirs(d, exist_ok=True)
        os.chmod(d, 0o1777)
    mount("tmpfs", d, "tmpfs", 0, "mode=1777,size=1m")
    # The X server writes its compiled keymap there for a moment; keep even
    # that inside the world.
    if os.path.isdir("/var/lib/xkb"):
        mount("tmpfs", "/var/lib/xkb", "tmpfs", 0, "mode=755,size=4m")


def is_x11_entry(name):
    """The entries of /tmp that belong to X servers: their socket folder and
    their display locks."""
    return name == ".X11-unix" or re.fullmatch(r"\.X\d+-lock", name) is not None


def private_tmp():
    """Gives the world a /tmp of its own that still shows the machine's.

    The compositor picks XWayland's display numbers by lock files directly in
    /tmp (/tmp/.X<n>-lock), and it removes a lock whose process it cannot
    see as stale; inside the world's PID namespace no process of the machine
    is visible.  So /tmp becomes a tmpfs, and every entry of the machine's
    /tmp except the X servers' is bound back into it, so that every path the
    command was given (the world folder among them) stays what it was.
    Entries made on the machine later are not seen, and what the world makes
    directly in /tmp ends with it."""
    old = os.open("/tmp", os.O_PATH | os.O_DIRECTORY)
    try:
        names = [n for n in os.listdir(f"/proc/self/fd/{old}") if not is_x11_entry(n)]
        mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777")
        os.makedirs("/tmp/.X11-unix", mode=0o1777)
        os.chmod("/tmp/.X11-unix", 0o1777)
        for name in names:
            source, target = f"/proc/self/fd/{old}/{name}", os.path.join("/tmp", name)
            try:
                if os.path.islink(source):
                    os.symlink(os.readlink(source), target)
                    continue
                if os.path.isdir(source):
                    os.mkdir(target)
                else:
                    open(target, "w").close()
                bind_over(source, target, recursive=True)
            except (FileNotFoundError, SetupError):
                # Another program's temporary file went between listing and
                # binding; it is gone on the machine as well.
                if not os.path.lexists(source):
                    continue
                raise
    finally:
        os.close(old)
    if os.path.isdir("/var/lib/xkb"):
        mount("tmpfs", "/var/lib/xkb", "tmpfs", 0, "mode=755,size=4m")


class CompositorLog:
    """The compositor's output (and its XWayland's): copied into
    logs/compositor.log, and read line by line until it says it is ready."""

    def __init__(self, pipe, path):
        self.fd = pipe.fileno()
        self.pipe = pipe
        self.out = open(path, "ab", buffering=0)
        self.pending = b""

    def wait_lines(self, patterns, limit=STARTUP_LIMIT_SECONDS):
        """Reads until every regular expression in `patterns` has matched a
        line; returns the match of each."""
        found = {}
        deadline = time.monotonic() + limit
        while len(found) < len(patterns):
            while b"\n" in self.pending and len(found) < len(patterns):
                line, self.pending = self.pending.split(b"\n", 1)
                text = line.decode("utf-8", errors="replace")
                for p in patterns:
                    m = re.search(p, text)
                    if m and p not in found:
                        found[p] = m
            if len(found) == len(patterns):
                break
            left = deadline - time.monotonic()
            if left <= 0:
                raise SetupError(f"the compositor did not come up within {limit} s; "
                                 "see logs/compositor.log")
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                chunk = os.read(self.fd, 65536)
                if not chunk:
                    raise SetupError("the compositor ended before it was ready; "
                                     "see logs/compositor.log")
                self.out.write(chunk)
                self.pending += chunk
        return [found[p] for p in patterns]

    def keep_copying(self):
        """Copies the rest of the output until the compositor ends, so that it
        never blocks on a full pipe."""
        def copy():
            while True:
                try:
                    chunk = os.read(self.fd, 65536)
                except OSError:
                    return
                if not chunk:
                    return
                self.out.write(chunk)
        threading.Thread(target=copy, name="compositor-log", daemon=True).start()


def start_compositor(args, env, world_dir, services):
    """Starts the headless compositor as a Wayland session runs it: its own
    Wayland socket in XDG_RUNTIME_DIR and, unless Wayland-only, XWayland
    with its cookie in XDG_RUNTIME_DIR.  Returns the CompositorLog."""
    width, height = args.screen.split("x")[:2]
    cmd = ["mutter", "--wayland", "--headless", "--virtual-monitor", f"{width}x{height}",
           "--wayland-display", WAYLAND_DISPLAY_NAME]
    if args.display == "wayland-only":
        cmd.append("--no-x11")
    compositor_env = {k: v for k, v in env.items()
                      if k not in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "GDK_BACKEND")}
    try:
        proc = services.start("the compositor", cmd, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, env=compositor_env)
    except FileNotFoundError:
        raise SetupError("mutter is not installed (tools/setup installs it with xwayland and wl-clipboard)")
    return CompositorLog(proc.stdout, os.path.join(world_dir, "logs", "compositor.log"))


def compositor_ready(args, env, log, services):
    """Waits for the compositor's own words that its sockets are open, then
    fills in the session's variables: WAYLAND_DISPLAY, and with XWayland
    DISPLAY and XAUTHORITY (the cookie the compositor wrote, which XWayland
    demands), once the compositor manages XWayland's windows."""
    patterns = [r"Using Wayland display name '([^']+)'"]
    if args.display == "wayland":
        patterns.append(r"Using public X11 display (:\d+)")
    matches = log.wait_lines(patterns)
    log.keep_copying()
    env["WAYLAND_DISPLAY"] = matches[0].group(1)
    env["XDG_SESSION_TYPE"] = "wayland"
    if args.display != "wayland":
        return
    env["DISPLAY"] = matches[1].group(1)
    cookies = glob.glob(os.path.join(env["XDG_RUNTIME_DIR"], ".mutter-Xwaylandauth.*"))
    if len(cookies) != 1:
        raise SetupError(f"expected one XWayland cookie in XDG_RUNTIME_DIR, found {cookies}")
    env["XAUTHORITY"] = cookies[0]
    wait_until("the compositor's window management on XWayland",
               lambda: x_ready(env["DISPLAY"], env, "_NET_SUPPORTING_WM_CHECK"),
               services=services)


def seat_has_keyboard(env):
    """True once a Wayland client sees a keyboard on the seat: wl-paste
    then says anything but that there is none."""
    r = subprocess.run(["wl-paste", "--list-types"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, text=True, env=env, timeout=STARTUP_LIMIT_SECONDS)
    return "has no keyboard" not in r.stderr


def give_the_seat_a_keyboard(env, services):
    """Starts keyboard.py, which holds a virtual keyboard for the world's
    life, and waits until Wayland clients see it."""
    proc = services.start("the virtual keyboard", [sys.executable, "-Es", os.path.join(HERE, "keyboard.py")],
                          stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, env=env)
    if read_line(proc.stdout, "the virtual keyboard") != "ready":
        raise SetupError("the virtual keyboard could not be made")
    wait_until("the seat's keyboard", lambda: seat_has_keyboard(env), services=services)


def install_standins(world_dir):
    bindir = os.path.join(world_dir, "bin")
    os.makedirs(bindir, exist_ok=True)
    for name in STANDINS:
        os.symlink(os.path.join(HERE, "standin.py"), os.path.join(bindir, name))
    os.makedirs(os.path.join(world_dir, "standins"), exist_ok=True)
    return bindir


def world_environment(args, world_dir, bindir, tls_dir, display, xauthority):
    env = dict(os.environ)
    for k in ["DISPLAY", "GDK_BACKEND", "WAYLAND_DISPLAY", "NO_AT_BRIDGE", "XAUTHORITY",
              "SESSION_MANAGER",
              "DBUS_SESSION_BUS_ADDRESS", "APPIMAGE", "XDG_SESSION_TYPE",
              "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "GNOME_DESKTOP_SESSION_ID",
              "KDE_FULL_SESSION", "BROWSER", "XDG_DATA_DIRS_EXTRA"]:
        env.pop(k, None)
    d = lambda *p: os.path.join(world_dir, *p)  # noqa: E731
    env.update({
        "QUILLON_WORLD_DIR": world_dir,
        "QUILLON_WORLD_SOURCE": HERE,
        "QUILLON_WORLD_CA": os.path.join(tls_dir, "ca.pem"),
        "QUILLON_WORLD_DISPLAY": args.display if args.display in COMPOSITOR_MODES
        else "host" if args.host_display else "virtual",
        "HOME": d("home"),
        "XDG_DATA_HOME": d("home", ".local", "share"),
        "XDG_CONFIG_HOME": d("home", ".config"),
        "XDG_CACHE_HOME": d("home", ".cache"),
        "XDG_STATE_HOME": d("home", ".local", "state"),
        "XDG_RUNTIME_DIR": d("run"),
        "TMPDIR": d("tmp"),
        "USER": args.user,
        "LOGNAME": args.user,
        "PATH": bindir + os.pathsep + env.get("PATH", "/usr/bin:/bin"),
        "PYTHONPATH": HERE + (os.pathsep + env["PYTHONPATH"] if env.get("PYTHONPATH") else ""),
    })
    env.setdefault("LANG", "C.UTF-8")
    # On an X server the toolkit is told to use it.  With a compositor the
    # session's variables come from the compositor once it runs, and the
    # toolkit chooses as it would in a Wayland session.
    if display:
        env["DISPLAY"] = display
        env["GDK_BACKEND"] = "x11"
    if xauthority:
        env["XAUTHORITY"] = xauthority
    sanitizer_logs(env, world_dir)
    for k in ["HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
              "XDG_STATE_HOME", "TMPDIR"]:
        os.makedirs(env[k], exist_ok=True)
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    return env


# --------------------------------------------------------------------------
# Sanitizer reports
#
# A program built with a sanitizer (tools/test's build-asan and build-tsan)
# may find a fault in a process that no test watches: a window closed at the
# end, a copy started by a restart, a process ended by the world. So every
# instrumented process of the world writes its reports into logs/sanitizers/
# (the tools add the process id to the name), and a world in which one of
# them reported a fault fails, whatever the command's own status.

SANITIZER_VARIABLES = {"ASAN_OPTIONS": "asan", "UBSAN_OPTIONS": "ubsan", "TSAN_OPTIONS": "tsan"}


def sanitizer_logs(env, world_dir):
    folder = os.path.join(world_dir, "logs", "sanitizers")
    os.makedirs(folder, exist_ok=True)
    for variable, name in SANITIZER_VARIABLES.items():
        options = env.get(variable, "")
        env[variable] = (options + ":" if options else "") + "log_path=" + os.path.join(folder, name)


def sanitizer_faults(world_dir):
    """The reports of faults that instrumented processes of the world wrote:
    an error with its SUMMARY line, or a checker that failed itself (a leak
    check that could not run). A log with neither holds only a warning."""
    faults = []
    for path in sorted(glob.glob(os.path.join(world_dir, "logs", "sanitizers", "*"))):
        try:
            with open(path, errors="replace") as f:
                text = f.read()
        except OSError:
            continue
        if "SUMMARY: " in text or "ERROR: " in text or "has encountered a fatal error" in text:
            faults.append((os.path.basename(path), text))
    return faults


# --------------------------------------------------------------------------
# Teardown


def namespace_pids():
    me = os.getpid()
    return [p.pid for p in worldlib.processes(lambda p: p.pid != me)]


def reap_all():
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


def end_everything(first=None):
    """Ends `first` (the command) and then every other process of the
    namespace: SIGTERM by pid, a bounded grace, SIGKILL by pid."""
    def alive(pid):
        return not worldlib.Process(pid).ended()

    def term_then_kill(pids):
        for pid in pids:
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + TERM_GRACE_SECONDS
        while time.monotonic() < deadline:
            reap_all()
            if not any(alive(p) for p in pids):
                return
            time.sleep(0.01)
        for pid in pids:
            if alive(pid):
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass

    if first is not None and first.poll() is None:
        term_then_kill([first.pid])
    for _ in range(3):
        pids = [p for p in namespace_pids() if alive(p)]
        if not pids:
            break
        term_then_kill(pids)
    deadline = time.monotonic() + TERM_GRACE_SECONDS
    while time.monotonic() < deadline:
        reap_all()
        if not [p for p in namespace_pids() if alive(p)]:
            break
        time.sleep(0.01)
    reap_all()


# --------------------------------------------------------------------------


def build_world(args, world_dir, services):
    os.makedirs(os.path.join(world_dir, "logs"), exist_ok=True)
    logf = lambda name: open(os.path.join(world_dir, "logs", name), "wb")  # noqa: E731
    t0 = time.monotonic()
    steps = []

    def step(name):
        steps.append(f"{name} {time.monotonic() - t0:.3f}")

    compositor = args.display in COMPOSITOR_MODES
    if compositor:
        display, xauthority = None, None
    elif args.host_display:
        display, xauthority = args.host_display, args.host_xauthority
    else:
        display, xauthority = f":{DISPLAY_NUMBER}", None
    bindir = install_standins(world_dir)
    tls_dir = os.path.join(world_dir, "tls")
    env = world_environment(args, world_dir, bindir, tls_dir, display, xauthority)

    # The X server takes longest to come up and needs neither the network
    # nor the certificates: start it (and the bus) first, and build the rest
    # while it starts.
    xvfb = None
    if compositor:
        private_tmp()
    elif not args.host_display:
        private_x_socket_dir()
        rfd, wfd = os.pipe()
        xvfb = services.start("Xvfb", [
            "Xvfb", display, "-nolock", "-ac", "-nolisten", "tcp", "-noreset",
            "-screen", "0", args.screen, "-displayfd", str(wfd)],
            pass_fds=(wfd,), stdout=logf("xvfb.log"), stderr=subprocess.STDOUT, env=env)
        os.close(wfd)
    bus = services.start("dbus-daemon", [
        "dbus-daemon", "--session", "--nofork", "--nopidfile",
        f"--address=unix:path={world_dir}/run/bus", "--print-address=1"],
        stdout=subprocess.PIPE, stderr=logf("dbus.log"), env=env)
    compositor_log = None
    if compositor:
        # The compositor registers its services on the session bus as it
        # starts, so the bus comes first; the rest is built while it starts.
        env["DBUS_SESSION_BUS_ADDRESS"] = read_line(bus.stdout, "dbus-daemon")
        step("dbus")
        compositor_log = start_compositor(args, env, world_dir, services)

    bring_up_network()
    step("network")
    certificates(world_dir, args.cert_cache)
    step("certificates")
    install_names_and_trust(world_dir, tls_dir)
    step("names")

    server_cmd = [sys.executable, "-Es", os.path.join(HERE, "server.py"),
                  "--world-dir", world_dir, "--cert", f"{tls_dir}/server.pem",
                  "--key", f"{tls_dir}/server.key"]
    for site in args.site:
        server_cmd += ["--site", site]
    server = services.start("server", server_cmd, stdout=subprocess.PIPE,
                            stderr=logf("server.log"), env=env)

    if xvfb is not None:
        with os.fdopen(rfd, "rb") as r:
            read_line(r, "Xvfb")
        step("xvfb")
        if not args.no_wm:
            services.start("openbox", ["openbox", "--sm-disable"],
                           stdout=logf("openbox.log"), stderr=subprocess.STDOUT, env=env)
    if not compositor:
        env["DBUS_SESSION_BUS_ADDRESS"] = read_line(bus.stdout, "dbus-daemon")
        step("dbus")
    if read_line(server.stdout, "the HTTPS server") != "ready":
        raise SetupError("the HTTPS server failed to start; see logs/server.log")
    step("server")
    if xvfb is not None and not args.no_wm:
        wait_until("the window manager",
                   lambda: x_ready(display, env, "_NET_SUPPORTING_WM_CHECK"),
                   services=services)
        step("openbox")
    if compositor_log is not None:
        compositor_ready(args, env, compositor_log, services)
        step("compositor")
        give_the_seat_a_keyboard(env, services)
        step("keyboard")

    if args.demo:
        worldlib.World(world_dir).install_demo()

    with open(os.path.join(world_dir, "logs", "startup-steps"), "w") as f:
        f.write("\n".join(steps) + "\n")
    with open(os.path.join(world_dir, "env.json"), "w") as f:
        json.dump({k: env[k] for k in sorted(env) if k.startswith(("QUILLON_", "XDG_", "DBUS_"))
                   or k in ("DISPLAY", "HOME", "PATH", "TMPDIR", "USER", "XAUTHORITY",
                            "WAYLAND_DISPLAY")}, f, indent=1)
    return env


def run(args):
    world_dir = args.world_dir
    started = time.monotonic()
    deadline = started + args.timeout
    services = Services()

    wake_r, wake_w = os.pipe()
    os.set_blocking(wake_w, False)
    signal.set_wakeup_fd(wake_w)
    stop = []

    def on_stop(signum, _frame):
        stop.append(signum)
    for s in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(s, on_stop)
    signal.signal(signal.SIGCHLD, lambda *_: None)

    cmd = None
    status = EXIT_SETUP_FAILED
    try:
        env = build_world(args, world_dir, services)
        with open(os.path.join(world_dir, "logs", "startup-seconds"), "w") as f:
            f.write(f"{time.monotonic() - started:.3f}\n")
        try:
            cmd = subprocess.Popen(args.cmd, env=env, cwd=os.getcwd())
        except OSError as e:
            raise SetupError(f"cannot start {args.cmd[0]}: {e}")
        status = supervise(cmd, deadline, wake_r, stop, args.timeout)
    except SetupError as e:
        log(f"the world could not be built: {e}")
        status = EXIT_SETUP_FAILED
    finally:
        signal.signal(signal.SIGCHLD, signal.SIG_DFL)
        end_everything(cmd)
    faults = sanitizer_faults(world_dir)
    for name, text in faults:
        log(f"a sanitizer reported a fault (logs/sanitizers/{name}):\n{text}")
    if faults and status == 0:
        status = EXIT_SANITIZER_FAULT
    return status


def supervise(cmd, deadline, wake_r, stop, timeout):
    """Waits for the command, reaping orphans that the namespace hands to
    PID 1, until it ends, the time is up or the world is asked to stop."""
    while True:
        while True:
            try:
                info = os.waitid(os.P_ALL, 0, os.WEXITED | os.WNOHANG | os.WNOWAIT)
            except ChildProcessError:
                info = None
            if info is None:
                break
            if info.si_pid == cmd.pid:
                cmd.wait()
                rc = cmd.returncode
                return rc if rc >= 0 else 128 - rc
            try:
                os.waitpid(info.si_pid, os.WNOHANG)
            except ChildProcessError:
                pass
        if stop:
            log(f"stopped by signal {stop[0]}")
            return 128 + stop[0]
        left = deadline - time.monotonic()
        if left <= 0:
            log(f"time is up after {timeout:g} s; ending the world")
            return EXIT_TIMED_OUT
        ready, _, _ = select.select([wake_r], [], [], min(left, 0.5))
        if ready:
            try:
                os.read(wake_r, 4096)
            except BlockingIOError:
                pass
