"""Helpers for end-to-end tests that run inside the test world (run-world).

    import worldlib
    w = worldlib.World()            # the world this process runs in
    w.route("tech.quillon.example", "/x", body="<p>hi</p>")
    app = w.launch([program])
    w.wait_report(lambda r: r["data"].get("kind") == "load")

Every wait is bounded: it takes a timeout and raises worldlib.WaitTimeout
with what it waited for.  Use /usr/bin/python3 (it has `gi`) for the AT-SPI
helpers.  README.md in this folder describes the whole world.
"""

import functools
import hashlib
import json
import os
import re
import subprocess
import time

# Default bound of every wait in this module; a step of the program under test
# that needs longer than this on a loaded machine is a fault worth seeing.
DEFAULT_TIMEOUT = 20.0
POLL_SECONDS = 0.05
# Bound of one helper command (xprop, wmctrl, import...).
TOOL_TIMEOUT = 15
# How deep find_accessible looks below a window: far deeper than a page's
# headings sit, and a bound on a tree that grows with the page.
ACCESSIBLE_DEPTH = 24

PACKAGE_BLOCK = 64 * 1024
DOWNLOADS_HOST = "downloads.quillon.example"
MANIFEST_PATH = "/native/stable/latest/download-manifest.json"
DEMO_PACKAGE_SIZE = 4 * 1024 * 1024


class WaitTimeout(AssertionError):
    pass


def wait_for(what, pred, timeout=DEFAULT_TIMEOUT, poll=POLL_SECONDS):
    """Calls pred until it returns something truthy, and returns that."""
    deadline = time.monotonic() + timeout
    while True:
        value = pred()
        if value:
            return value
        if time.monotonic() > deadline:
            raise WaitTimeout(f"timed out after {timeout:g} s waiting for {what}")
        time.sleep(poll)


# --------------------------------------------------------------------------
# Versions: the program's comes from the build, never from a test.


def running_version():
    """The version of the program under test: QUILLON_VERSION, which CTest
    and tools/run take from the build (project(quillon VERSION …))."""
    version = os.environ.get("QUILLON_VERSION")
    if not version:
        raise RuntimeError("QUILLON_VERSION is not set: it names the version of the program under test "
                           "and comes from the build (CTest and tools/run set it)")
    return version


def newer_release(version=None):
    """The release after `version` (default: the running one), x.y.z giving
    x.y.(z+1): a release the program offers as an update."""
    major, minor, patch = (version or running_version()).split(".")
    return f"{major}.{minor}.{int(patch) + 1}"


# --------------------------------------------------------------------------
# Release manifests, as the download host publishes them.


def release_package_path(version, file_name):
    """Where the download host keeps a package of a release."""
    return f"/native/stable/releases/{version}/linux/{file_name}"


def release_artifact(url, sha256, fmt="deb", architecture="x86_64"):
    """One package of a release; `fmt` None leaves the format out."""
    artifact = {"versionedUrl": url, "architecture": architecture, "sha256": sha256}
    if fmt:
        artifact["format"] = fmt
    return artifact


def release_manifest(version, primary, artifacts=None):
    """The manifest of `version` for the program's channel, with `primary`
    (a release_artifact) as the Linux platform's primary artifact and, when
    given, the list `artifacts` beside it."""
    linux = {"primaryArtifact": primary}
    if artifacts is not None:
        linux["artifacts"] = list(artifacts)
    return {"appId": "quillon-native-app", "channel": "stable", "version": version,
            "platforms": {"linux": linux}}


# --------------------------------------------------------------------------
# Deterministic package bytes: a 64 KiB block derived from the seed, repeated
# and cut to the size.  The server streams it; tests know its digest.


@functools.lru_cache(maxsize=16)
def package_block(seed):
    out = bytearray()
    counter = 0
    while len(out) < PACKAGE_BLOCK:
        out += hashlib.sha256(f"{seed}:{counter}".encode()).digest()
        counter += 1
    return bytes(out[:PACKAGE_BLOCK])


def package_chunks(size, seed="quillon"):
    block = package_block(seed)
    left = size
    while left > 0:
        n = min(left, PACKAGE_BLOCK)
        yield block[:n]
        left -= n


def package_bytes(size, seed="quillon"):
    return b"".join(package_chunks(size, seed))


@functools.lru_cache(maxsize=64)
def package_sha256(size, seed="quillon"):
    h = hashlib.sha256()
    for chunk in package_chunks(size, seed):
        h.update(chunk)
    return h.hexdigest()


# --------------------------------------------------------------------------
# Processes, as /proc shows them.  Inside a world /proc is the world's own
# (its PID namespace), so these see the world's processes and no others.


class Process:
    """One process, read from /proc/PID when asked.  A process may end at
    any moment, even while it is read: every reader then answers as for a
    process that has gone (None, or an empty argv), never raises."""

    def __init__(self, pid):
        self.pid = int(pid)

    def __repr__(self):
        return f"Process({self.pid}, {self.argv!r})"

    def read(self, name):
        """/proc/PID/NAME as bytes, or None once the process has gone."""
        try:
            with open(f"/proc/{self.pid}/{name}", "rb") as f:
                return f.read()
        except OSError:
            return None

    def link(self, name):
        """Where /proc/PID/NAME points ("exe", "ns/pid"…), or None."""
        try:
            return os.readlink(f"/proc/{self.pid}/{name}")
        except OSError:
            return None

    @property
    def argv(self):
        """The arguments, the program first; empty once the process has gone
        or is only a zombie, whose arguments the kernel no longer shows."""
        raw = self.read("cmdline")
        return [os.fsdecode(a) for a in raw.rstrip(b"\0").split(b"\0")] if raw else []

    @property
    def name(self):
        """The file name of the program (argv[0]'s), "" once gone."""
        argv = self.argv
        return os.path.basename(argv[0]) if argv else ""

    @property
    def exe(self):
        return self.link("exe")

    def _stat(self):
        """The fields of /proc/PID/stat after the command name, and that
        name (which may hold blanks and parentheses itself)."""
        raw = self.read("stat")
        if raw is None:
            return None, []
        text = raw.decode(errors="replace")
        return text[text.index("(") + 1:text.rindex(")")], text[text.rindex(")") + 1:].split()

    @property
    def comm(self):
        """The kernel's name for the process (at most 15 characters)."""
        return self._stat()[0]

    @property
    def state(self):
        """The kernel's state letter ("R", "S", "Z"…), None once gone."""
        fields = self._stat()[1]
        return fields[0] if fields else None

    @property
    def ppid(self):
        fields = self._stat()[1]
        return int(fields[1]) if fields else None

    def ended(self):
        """True once the process is gone or only a zombie is left of it."""
        return self.state in (None, "Z")


def processes(where=None):
    """Every process in /proc (inside a world, the world's) for which
    where(process) is true, as Process; a process that ends while it is
    looked at is passed over."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            process = Process(entry)
            if where is None or where(process):
                found.append(process)
    return found


def descendants(pid):
    """Every process below `pid` (its children, theirs...), as Process, such
    as the engine's web process below bubblewrap's processes; a process that
    ends while it is looked at is passed over."""
    children = {}
    for process in processes():
        ppid = process.ppid
        if ppid is not None:
            children.setdefault(ppid, []).append(process)
    found, todo = [], [int(pid)]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child.pid)
    return found


# --------------------------------------------------------------------------


def _read_jsonl(path):
    try:
        with open(path) as f:
            lines = f.readlines()
    except FileNotFoundError:
        return []
    out = []
    for line in lines:
        if line.endswith("\n"):  # A line still being written is left for later.
            out.append(json.loads(line))
    return out


def _tool(*cmd, check=True):
    r = subprocess.run(list(cmd), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       text=True, timeout=TOOL_TIMEOUT)
    if check and r.returncode != 0:
        raise RuntimeError(f"{' '.join(cmd)} failed ({r.returncode}): {r.stderr.strip()}")
    return r.stdout


# What xprop, xwininfo, xdotool and wmctrl print when the window they were
# asked about no longer exists. xwininfo makes several requests about one
# window (its attributes, its place on the screen, its tree): a window
# destroyed between them fails a later one, and xwininfo names the error in
# either spelling.
_WINDOW_GONE = ("BadWindow", "Bad Window", "BadDrawable", "Bad Drawable", "No such window",
                "Can't get translated coordinates", "Can't query window tree")


def _window_tool(*cmd):
    """Runs an X11 tool about one window: its output, or None when the
    window closed before or while the tool asked about it.  Windows come and
    go at any moment (a dialog answered, a program ending), so a window
    found in a listing may be gone by the time it is read; any other failure
    raises."""
    r = subprocess.run(list(cmd), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       text=True, timeout=TOOL_TIMEOUT)
    if r.returncode == 0:
        return r.stdout
    if any(sign in r.stderr for sign in _WINDOW_GONE):
        return None
    raise RuntimeError(f"{' '.join(cmd)} failed ({r.returncode}): {r.stderr.strip()}")


def _property_bytes(text):
    """The bytes of a property printed by xprop in the 8c format ("72, 105")."""
    return bytes(int(v) for v in text.split(",") if v.strip())


def _read_window(wid):
    """The Window for an X11 window id, or None when it has gone.  One xprop
    call reads the process id and both title properties; the titles are
    printed as byte values, so no quoting or escaping has to be undone."""
    out = _window_tool("xprop", "-id", f"0x{wid:x}", "-notype",
                       "-f", "_NET_WM_PID", "32c", " = $0\n",
                       "-f", "_NET_WM_NAME", "8c", " = $0+\n",
                       "-f", "WM_NAME", "8c", " = $0+\n",
                       "_NET_WM_PID", "_NET_WM_NAME", "WM_NAME")
    if out is None:
        return None
    values = dict(re.findall(r"^(\w+) = (.*)$", out, re.M))
    if "_NET_WM_NAME" in values:
        title = _property_bytes(values["_NET_WM_NAME"]).decode("utf-8", errors="replace")
    else:
        # A STRING property is Latin-1.
        title = _property_bytes(values.get("WM_NAME", "")).decode("latin-1")
    pid = int(values["_NET_WM_PID"]) if values.get("_NET_WM_PID", "").strip().isdigit() else None
    return Window(wid, title, pid)


class Route:
    def __init__(self, path):
        self.path = path

    def remove(self):
        try:
            os.unlink(self.path)
        except FileNotFoundError:
            pass


class Program:
    """A program started by World.launch; its output goes to files in the
    world's logs folder so that nothing blocks on a full pipe."""

    def __init__(self, world, args, env, cwd, name):
        self.args = list(args)
        base = os.path.join(world.dir, "logs", f"{name}-{time.time_ns()}")
        self.stdout_path, self.stderr_path = base + ".out", base + ".err"
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.proc = subprocess.Popen(self.args, env=env, cwd=cwd, stdout=out, stderr=err,
                                         stdin=subprocess.DEVNULL)
        self.pid = self.proc.pid

    def wait(self, timeout=DEFAULT_TIMEOUT):
        """Exit status (negative: killed by that signal); raises WaitTimeout."""
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise WaitTimeout(f"timed out after {timeout:g} s waiting for {self.args[0]} to exit")

    def running(self):
        return self.proc.poll() is None

    @property
    def returncode(self):
        return self.proc.poll()

    @property
    def stdout(self):
        with open(self.stdout_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    @property
    def stderr(self):
        with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def terminate(self, timeout=5):
        """SIGTERM, then SIGKILL if it is still there after `timeout`."""
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        return self.proc.returncode


class Proxy:
    """A recording CONNECT proxy started by World.start_proxy
    (connect_proxy.py).  `url` is what a desktop's proxy setting or
    https_proxy names; `records()` lists what it was asked, one dict per
    request: time, method, target ("host:port"), user, status."""

    def __init__(self, world, program, record_path, port):
        self.program = program
        self.record_path = record_path
        self.port = port
        self.url = f"http://127.0.0.1:{port}"

    def records(self, target=None, status=None):
        return [r for r in _read_jsonl(self.record_path)
                if (target is None or r["target"] == target) and (status is None or r["status"] == status)]

    def wait_record(self, target=None, status=None, timeout=DEFAULT_TIMEOUT, after=0):
        def find():
            found = self.records(target, status)[after:]
            return found[0] if found else None
        return wait_for(f"a proxy request for {target or 'any host'} answered {status or 'anyhow'}", find, timeout)

    def stop(self):
        self.program.terminate()


class Window:
    """A top-level X11 window managed by the window manager.  It may close at
    any moment: its queries then answer None (or nothing), and asking it to
    close, minimise or activate does nothing and answers False."""

    def __init__(self, wid, title, pid):
        self.id, self.title, self.pid = wid, title, pid

    def __repr__(self):
        return f"Window(0x{self.id:x}, {self.title!r}, pid={self.pid})"

    @property
    def hex_id(self):
        return f"0x{self.id:08x}"

    def close(self):
        """Asks the window manager to close it, as the title bar's close
        button does (_NET_CLOSE_WINDOW), so the program sees a delete event."""
        # wmctrl only sends the request to the root window, so it succeeds
        # for a window that has gone: ask the window itself first.
        return self.exists() and _window_tool("wmctrl", "-i", "-c", self.hex_id) is not None

    def minimize(self):
        return _window_tool("xdotool", "windowminimize", str(self.id)) is not None

    def activate(self):
        return _window_tool("wmctrl", "-i", "-a", self.hex_id) is not None

    def states(self):
        out = _window_tool("xprop", "-id", self.hex_id, "_NET_WM_STATE") or ""
        return set(re.findall(r"_NET_WM_STATE_[A-Z_]+", out))

    def is_minimized(self):
        return "_NET_WM_STATE_HIDDEN" in self.states()

    def is_active(self):
        out = _tool("xprop", "-root", "_NET_ACTIVE_WINDOW", check=False)
        m = re.search(r"window id # (0x[0-9a-f]+)", out)
        return bool(m) and int(m.group(1), 16) == self.id

    def exists(self):
        return _window_tool("xwininfo", "-id", self.hex_id) is not None

    def geometry(self):
        """(x, y, width, height) of the client area on the screen, or None
        once the window has gone."""
        out = _window_tool("xwininfo", "-id", self.hex_id)
        if out is None:
            return None
        val = {k: int(re.search(rf"{k}:\s+(-?\d+)", out).group(1))
               for k in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")}
        return (val["Absolute upper-left X"], val["Absolute upper-left Y"],
                val["Width"], val["Height"])

    def property(self, name):
        """xprop's text for one property ("" once the window has gone)."""
        return (_window_tool("xprop", "-id", self.hex_id, name) or "").strip()

    def watch_sizes(self, world):
        """A SizeWatch of this window's sizes from now on (use it in a
        `with` block)."""
        return SizeWatch(world, self)


class SizeWatch:
    """Every size an X11 window is given while it runs: the ConfigureNotify
    events of the window, as `xev` prints them.  Besides the server's own,
    these include the ones the window manager sends when it answers a
    request with the size the window already has, so a request the window
    manager declined leaves a record too."""

    _MARK = "_QUILLON_WORLD_WATCH"

    def __init__(self, world, window):
        self.path = world.path("logs", f"xev-{window.id:x}-{time.time_ns()}.log")
        with open(self.path, "wb") as out:
            self._proc = subprocess.Popen(
                ["xev", "-id", window.hex_id, "-event", "structure", "-event", "property"],
                stdout=out, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        try:
            # xev prints nothing once it listens, and a change made before it
            # does goes unseen: change a property of the window until xev
            # reports a change.
            def listening():
                if self._MARK in self._text():
                    return True
                _tool("xprop", "-id", window.hex_id, "-f", self._MARK, "8s", "-set", self._MARK, "1")
                return False
            wait_for("xev to watch the window", listening)
        except BaseException:
            self.close()
            raise

    def _text(self):
        with open(self.path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def sizes(self):
        """(width, height) of every ConfigureNotify so far, in order."""
        return [(int(w), int(h)) for w, h in re.findall(
            r"ConfigureNotify event,[^\n]*\n[^\n]*width (\d+), height (\d+)", self._text())]

    def wait_size(self, width, height, timeout=DEFAULT_TIMEOUT):
        """Waits for the window to be given width x height; returns every
        size it was given up to and including that one."""
        def given():
            sizes = self.sizes()
            return sizes[:sizes.index((width, height)) + 1] if (width, height) in sizes else None
        return wait_for(f"the window to be given {width}x{height}", given, timeout)

    def close(self):
        if self._proc.poll() is None:
            self._proc.terminate()
        self._proc.wait()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()


class Dialog:
    """A dialog window read through AT-SPI, with its X11 title."""

    def __init__(self, title, window, accessible, labels, buttons):
        self.title, self.window = title, window
        self._acc = accessible
        self.labels = labels          # label texts, in tree order
        self.buttons = buttons        # {button name: accessible}

    def __repr__(self):
        return f"Dialog({self.title!r}, labels={self.labels!r}, buttons={list(self.buttons)!r})"

    @property
    def text(self):
        """The dialog's label texts joined by blank lines."""
        return "\n\n".join(t for t in self.labels if t)

    def press(self, name):
        """Presses the button with that accessible name ("_Later" mnemonics
        are matched without the underscore)."""
        acc = self.buttons.get(name)
        if acc is None:
            raise KeyError(f"no button {name!r} in {self!r}")
        _do_action(acc)


def atspi():
    """The AT-SPI bindings (gi.repository.Atspi), with the world's time
    limits on each call."""
    return _atspi()


def press(acc):
    """Presses an accessible (a button found with find_accessible) as a
    screen reader does: through its click, press or activate action."""
    _do_action(acc)


def _do_action(acc):
    """Carries out the click (or press, or activate) action of an accessible."""
    Atspi = _atspi()
    for i in range(Atspi.Action.get_n_actions(acc)):
        if Atspi.Action.get_action_name(acc, i) in ("click", "press", "activate"):
            Atspi.Action.do_action(acc, i)
            return
    Atspi.Action.do_action(acc, 0)


@functools.lru_cache(maxsize=1)
def _atspi():
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi
    # A stuck application must not hang a test for the default 25 s per call.
    Atspi.set_timeout(3000, 10000)
    return Atspi


@functools.lru_cache(maxsize=1)
def _atspi_gone():
    """The exception AT-SPI raises when an accessible (or its application)
    has gone."""
    from gi.repository import GLib
    return GLib.Error


class World:
    def __init__(self, world_dir=None):
        self.dir = world_dir or os.environ["QUILLON_WORLD_DIR"]

    # ---- paths -----------------------------------------------------------
    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    @property
    def ca_file(self):
        return self.path("tls", "ca.pem")

    # ---- the HTTPS server ------------------------------------------------
    def route(self, host, path, **spec):
        """Scripts the server's answer for host ("*" for any) and path.
        Keys (all optional): method, prefix, query, unless_header, times,
        status, headers, body, json, body_base64, file,
        package={"size","seed"}, redirect, delay,
        delay_body={"after","seconds"}, rate, close_after,
        close_before_head.  The newest matching route wins."""
        spec = dict(spec, host=host, path=path)
        routes = self.path("routes")
        os.makedirs(routes, exist_ok=True)
        name = f"{time.time_ns():020d}-{os.getpid()}.json"
        tmp = os.path.join(routes, "." + name)
        with open(tmp, "w") as f:
            json.dump(spec, f)
        os.rename(tmp, os.path.join(routes, name))
        return Route(os.path.join(routes, name))

    def clear_routes(self):
        for name in os.listdir(self.path("routes")):
            if name.endswith(".json"):
                # A Route.remove() elsewhere may have taken it meanwhile.
                Route(self.path("routes", name)).remove()

    def requests(self, host=None, path=None, method=None, include_tls_errors=False):
        out = []
        for r in _read_jsonl(self.path("requests.jsonl")):
            if "tls_error" in r:
                if include_tls_errors:
                    out.append(r)
                continue
            if host and r["host"] != host:
                continue
            if path and r["path"] != path:
                continue
            if method and r["method"] != method:
                continue
            out.append(r)
        return out

    def tls_errors(self):
        return [r for r in _read_jsonl(self.path("requests.jsonl")) if "tls_error" in r]

    def wait_request(self, host=None, path=None, method=None, timeout=DEFAULT_TIMEOUT, after=0):
        """The first logged request matching the filters whose "seq" is
        greater than `after`."""
        def find():
            for r in self.requests(host, path, method):
                if r["seq"] > after:
                    return r
            return None
        return wait_for(f"a request {method or ''} {host or '*'}{path or ''}", find, timeout)

    def last_seq(self):
        reqs = _read_jsonl(self.path("requests.jsonl"))
        return reqs[-1]["seq"] if reqs and "seq" in reqs[-1] else 0

    def reports(self, pred=None):
        rs = _read_jsonl(self.path("reports.jsonl"))
        return [r for r in rs if pred is None or pred(r)]

    def wait_report(self, pred=None, timeout=DEFAULT_TIMEOUT, what="a page report", after=0):
        """The first report (a dict with time, host, origin, referer, data)
        after the first `after` reports for which pred(report) is true."""
        def find():
            for r in self.reports()[after:]:
                if pred is None or pred(r):
                    return r
            return None
        return wait_for(what, find, timeout)

    def wait_page_load(self, href_prefix="https://tech.quillon.example/", after=0,
                       timeout=DEFAULT_TIMEOUT):
        """The load report of the first page (one that includes /world.js)
        whose address starts with href_prefix, among the reports after the
        first `after`.  Its "data" holds href, title, native, pendingAuth
        and hasClipboard as the page saw them."""
        def loaded(r):
            d = r["data"]
            return (isinstance(d, dict) and d.get("kind") == "load"
                    and str(d.get("href", "")).startswith(href_prefix))
        return self.wait_report(loaded, timeout, f"a page load of {href_prefix}", after)

    # ---- releases on the download host -----------------------------------
    def set_manifest(self, manifest=None, **spec):
        """Serves `manifest` (a dict, or a str served as it is) as the
        release manifest; extra keys as for route()."""
        if isinstance(manifest, str):
            spec.setdefault("body", manifest)
            spec.setdefault("headers", {"Content-Type": "application/json"})
        elif manifest is not None:
            spec["json"] = manifest
        return self.route(DOWNLOADS_HOST, MANIFEST_PATH, **spec)

    def offer_release(self, version=None, size=DEMO_PACKAGE_SIZE, fmt="deb",
                      seed=None, architecture="x86_64", file_name=None, **package_spec):
        """Publishes a release: a package of `size` deterministic bytes at
        /native/stable/releases/<version>/linux/<file_name> and a manifest
        whose primary artifact names it with the right digest.  Extra keys
        shape the package's answer (see route()).  The version defaults to
        the release after the running one.  Returns a dict with url, path,
        sha256, size, seed, manifest."""
        version = version or newer_release()
        seed = seed or f"release-{version}"
        file_name = file_name or f"quillon-native-app_{version}_amd64.{fmt or 'bin'}"
        path = release_package_path(version, file_name)
        url = f"https://{DOWNLOADS_HOST}{path}"
        sha = package_sha256(size, seed)
        self.route(DOWNLOADS_HOST, path, package={"size": size, "seed": seed}, **package_spec)
        manifest = release_manifest(version, release_artifact(url, sha, fmt, architecture))
        self.set_manifest(manifest)
        return {"url": url, "path": path, "sha256": sha, "size": size, "seed": seed,
                "manifest": manifest}

    def install_demo(self):
        """The demo's answers: the release after the running one on the
        download host, a browser that completes every sign-in at once, and a
        pkexec that only records."""
        self.offer_release(newer_release(), DEMO_PACKAGE_SIZE, "deb")
        # The demo lands on the session page, where the clipboard bridge works.
        self.route("tech.quillon.example", "/", redirect="/session/")
        self.set_standin("xdg-open", demo_sign_in=True)
        self.set_standin("pkexec", passthrough=False, exit=0)

    # ---- stand-ins -------------------------------------------------------
    def set_standin(self, tool, **conf):
        """Sets what a stand-in does: exit, sleep, stdout, stderr,
        passthrough (pkexec), demo_sign_in (xdg-open)."""
        os.makedirs(self.path("standins"), exist_ok=True)
        tmp = self.path("standins", f".{tool}.json")
        with open(tmp, "w") as f:
            json.dump(conf, f)
        os.rename(tmp, self.path("standins", f"{tool}.json"))

    def remove_standin(self, tool):
        """Takes the stand-in off PATH; a program on PATH after it (the
        real one, if installed) answers instead."""
        os.unlink(self.path("bin", tool))

    def path_without(self, *names):
        """A PATH value (one new folder) that offers every program of the
        current PATH except `names`, for tests in which a program must fail
        to start (the real xdg-open and gio sit in /usr/bin beside tools the
        program still needs)."""
        folder = self.path("paths", f"without-{time.time_ns()}")
        os.makedirs(folder)
        for d in os.environ.get("PATH", "").split(os.pathsep):
            try:
                entries = os.listdir(d)
            except OSError:
                continue
            for name in entries:
                target = os.path.join(d, name)
                link = os.path.join(folder, name)
                if name in names or os.path.lexists(link):
                    continue
                if os.path.isfile(target) and os.access(target, os.X_OK):
                    os.symlink(target, link)
        return folder

    def records(self, tool=None):
        return [r for r in _read_jsonl(self.path("standins.jsonl"))
                if tool is None or r["tool"] == tool]

    def wait_record(self, tool, pred=None, timeout=DEFAULT_TIMEOUT, after=0):
        def find():
            for r in self.records(tool)[after:]:
                if pred is None or pred(r):
                    return r
            return None
        return wait_for(f"a call of {tool}", find, timeout)

    # ---- programs ----------------------------------------------------------
    def launch(self, args, env=None, extra_env=None, cwd=None, name=None, usr_bin=None):
        """Starts a program with the world's environment (or `env`), plus
        `extra_env` (a value of None removes the variable).  `usr_bin`
        changes /usr/bin as that program and what it starts see it (see
        usr_bin_view): {"dpkg": None, "rpm": w.path("bin", "rpm")} makes
        the machine one whose packages rpm installs."""
        e = dict(os.environ if env is None else env)
        for k, v in (extra_env or {}).items():
            if v is None:
                e.pop(k, None)
            else:
                e[k] = v
        name = name or os.path.basename(args[0])
        if usr_bin is not None:
            args = self.usr_bin_view(usr_bin) + list(args)
        return Program(self, args, e, cwd, name)

    def usr_bin_view(self, changes):
        """A command prefix that runs a program in a mount namespace of its
        own whose /usr/bin is the machine's with `changes` made: a name
        mapped to None is not there, a name mapped to a path is that file.
        The program keeps its process id (each step execs the next), and
        nothing outside it sees the change.  Every other entry is a link to
        the machine's own file, reached through a second mount of the real
        /usr/bin made inside that namespace."""
        base = self.path("usr-bin-views", str(time.time_ns()))
        original, view = os.path.join(base, "original"), os.path.join(base, "view")
        os.makedirs(original)
        os.makedirs(view)
        for name in os.listdir("/usr/bin"):
            if name not in changes:
                os.symlink(os.path.join(original, name), os.path.join(view, name))
        for name, target in changes.items():
            if target is not None:
                os.symlink(target, os.path.join(view, name))
        script = 'mount --bind /usr/bin "$1" && mount --bind "$2" /usr/bin && shift 2 && exec "$@"'
        return ["unshare", "--mount", "--propagation", "private", "/bin/sh", "-c", script, "sh", original, view]

    def start_proxy(self, user=None, password="", realm="Company proxy"):
        """Starts a recording CONNECT proxy on 127.0.0.1 (connect_proxy.py)
        and answers a Proxy once it takes connections.  With `user`, it asks
        for exactly those Basic credentials (407) before it opens a tunnel."""
        name = f"proxy-{time.time_ns()}"
        record, port_file = self.path("logs", name + ".jsonl"), self.path("logs", name + ".port")
        args = [os.path.join(os.path.dirname(os.path.abspath(__file__)), "connect_proxy.py"),
                "--record", record, "--port-file", port_file, "--realm", realm]
        if user is not None:
            args += ["--user", user, "--password", password]
        program = self.launch(["/usr/bin/python3", *args], name=name)

        def port():
            if not program.running():
                raise RuntimeError(f"the proxy ended at once: {program.stderr.strip()}")
            try:
                with open(port_file) as f:
                    return int(f.read())
            except FileNotFoundError:
                return None
        return Proxy(self, program, record, wait_for("the proxy to take connections", port))

    # ---- X11 ---------------------------------------------------------------
    def windows(self):
        """The top-level windows the window manager manages, in the order
        they were mapped.  The list comes from the root window in one query;
        a window that closes before its own properties are read is left out."""
        listing = _tool("xprop", "-root", "-notype", "_NET_CLIENT_LIST", check=False)
        ids = [int(h, 16) for h in re.findall(r"0x[0-9a-fA-F]+", listing)]
        return [w for w in map(_read_window, ids) if w is not None]

    def find_windows(self, title=None, pid=None):
        return [w for w in self.windows()
                if (title is None or w.title == title) and (pid is None or w.pid == pid)]

    def wait_window(self, title, pid=None, timeout=DEFAULT_TIMEOUT):
        found = wait_for(f"a window titled {title!r}",
                         lambda: self.find_windows(title, pid), timeout)
        return found[0]

    def wait_no_window(self, title, pid=None, timeout=DEFAULT_TIMEOUT):
        wait_for(f"no window titled {title!r}", lambda: not self.find_windows(title, pid), timeout)

    def screenshot(self, dest=None, window=None):
        """Saves a PNG of the screen, or of one window's area of it, and
        returns its path; None when that window has gone.  A window is cut
        out of a picture of the whole screen: `import` asked for a window
        that no longer exists waits for a pointer click instead of failing."""
        dest = dest or self.path("logs", f"screenshot-{time.time_ns()}.png")
        if window is None:
            _tool("import", "-silent", "-window", "root", dest)
            return dest
        area = window.geometry()
        if area is None:
            return None
        x, y, width, height = area
        left, top = max(x, 0), max(y, 0)
        width, height = width - (left - x), height - (top - y)
        _tool("import", "-silent", "-window", "root", "-crop", f"{width}x{height}+{left}+{top}",
              "+repage", dest)
        return dest

    # ---- the X11 CLIPBOARD selection (through the real xclip) ---------------
    @staticmethod
    def _xclip_out(target):
        r = subprocess.run(["xclip", "-selection", "clipboard", "-o", "-t", target],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TOOL_TIMEOUT)
        return r.stdout if r.returncode == 0 else None

    def clipboard_targets(self):
        """The targets the clipboard owner offers (empty when none)."""
        out = self._xclip_out("TARGETS")
        return out.decode().split() if out else []

    def clipboard_text(self):
        """The clipboard as UTF-8 text, or None when its owner offers no
        UTF8_STRING (asked first, since some owners answer any target)."""
        if "UTF8_STRING" not in self.clipboard_targets():
            return None
        out = self._xclip_out("UTF8_STRING")
        return out.decode("utf-8") if out is not None else None

    def clipboard_png(self):
        """The clipboard's image/png bytes, or None when not offered."""
        if "image/png" not in self.clipboard_targets():
            return None
        return self._xclip_out("image/png")

    @staticmethod
    def _xclip_in(target, data):
        # xclip stays in the background to serve the selection until another
        # program takes it; the world ends it at the latest.
        subprocess.run(["xclip", "-selection", "clipboard", "-t", target, "-i"], input=data,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=TOOL_TIMEOUT, check=True)

    def set_clipboard_text(self, text):
        self._xclip_in("UTF8_STRING", text.encode("utf-8"))

    def set_clipboard_png(self, png):
        self._xclip_in("image/png", png)

    # ---- the Wayland clipboard (through the real wl-clipboard) ---------------
    # A native Wayland client, on the compositor's own clipboard.  It needs
    # the keyboard focus for a moment, which the compositor worlds' seat can
    # give (keyboard.py).

    @staticmethod
    def wayland_clipboard_types():
        """The MIME types a Wayland client is offered (empty when none)."""
        r = subprocess.run(["wl-paste", "--list-types"], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, text=True, timeout=TOOL_TIMEOUT)
        return r.stdout.split() if r.returncode == 0 else []

    @staticmethod
    def wayland_clipboard(mime):
        """The clipboard's bytes in that MIME type as a Wayland client gets
        them, or None when they are not offered."""
        r = subprocess.run(["wl-paste", "--no-newline", "--type", mime], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, timeout=TOOL_TIMEOUT)
        return r.stdout if r.returncode == 0 else None

    @staticmethod
    def set_wayland_clipboard(data, mime):
        """A Wayland client takes the clipboard with `data` in that MIME type.
        wl-copy returns once it holds the clipboard and serves it from the
        background until another client takes it; the world ends it at the
        latest."""
        subprocess.run(["wl-copy", "--type", mime], input=data, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=TOOL_TIMEOUT, check=True)

    # ---- AT-SPI ------------------------------------------------------------
    # An accessible may go at any moment (a dialog answered, a menu closed, a
    # program ending); asking a gone one raises GLib.Error.  Listings skip
    # what has gone, and waits look again.

    def _atspi_windows(self, pid=None):
        """(process id, accessible) of every top-level accessible window."""
        Atspi, Gone = _atspi(), _atspi_gone()
        desktop = Atspi.get_desktop(0)
        found = []
        for i in range(desktop.get_child_count()):
            try:
                app = desktop.get_child_at_index(i)
                if app is None:
                    continue
                app_pid = app.get_process_id()
                if pid is not None and app_pid != pid:
                    continue
                app.clear_cache()
                count = app.get_child_count()
            except Gone:
                continue
            for j in range(count):
                try:
                    win = app.get_child_at_index(j)
                except Gone:
                    continue
                if win is not None:
                    found.append((app_pid, win))
        return found

    def accessible_windows(self, pid=None, name=None):
        """The top-level accessible windows of the program `pid` (every
        program when None) named `name` (any when None): on every display,
        Wayland's included, where there are no X11 windows to list."""
        Gone = _atspi_gone()
        found = []
        for _, acc in self._atspi_windows(pid):
            try:
                if name is None or acc.get_name() == name:
                    found.append(acc)
            except Gone:
                continue
        return found

    def wait_accessible_window(self, name, pid=None, timeout=DEFAULT_TIMEOUT):
        return wait_for(f"an accessible window named {name!r}",
                        lambda: self.accessible_windows(pid, name), timeout, poll=0.2)[0]

    def find_accessible(self, pid, role_name, name):
        """The first accessible in the windows of `pid` with that role name
        ("heading", "document web"…) and name, or None.  Page contents are
        there too: the web engine exports the page's accessibility tree."""
        Gone = _atspi_gone()

        def search(acc, depth):
            if acc.get_role_name() == role_name and acc.get_name() == name:
                return acc
            if depth == 0:
                return None
            for i in range(acc.get_child_count()):
                child = acc.get_child_at_index(i)
                found = search(child, depth - 1) if child is not None else None
                if found is not None:
                    return found
            return None
        for _, win in self._atspi_windows(pid):
            try:
                found = search(win, ACCESSIBLE_DEPTH)
            except Gone:
                continue
            if found is not None:
                return found
        return None

    def wait_accessible(self, pid, role_name, name, timeout=DEFAULT_TIMEOUT):
        return wait_for(f"an accessible {role_name} named {name!r}",
                        lambda: self.find_accessible(pid, role_name, name), timeout, poll=0.2)

    def dialogs(self, pid=None):
        """Every dialog or alert window, with its title: the X11 window's
        (AT-SPI gives GTK message dialogs a role name, not their title), or
        on Wayland the one in the title bar that GTK draws itself, whose
        label is then not among the dialog's labels.  A dialog that closes
        while it is read is left out."""
        Atspi, Gone = _atspi(), _atspi_gone()
        dialog_roles = {Atspi.Role.DIALOG, Atspi.Role.ALERT}
        x_windows = self.windows()
        out = []
        for app_pid, acc in self._atspi_windows(pid):
            try:
                if acc.get_role() not in dialog_roles:
                    continue
                if not acc.get_state_set().contains(Atspi.StateType.SHOWING):
                    continue
                labels, buttons = [], {}
                window = self._x_window_for(acc, app_pid, x_windows, Atspi)
                title_bar = None if window else self._drawn_title_bar(acc, Atspi)
                for i in range(acc.get_child_count()):
                    child = acc.get_child_at_index(i)
                    if child is not None and i != title_bar:
                        self._collect(child, labels, buttons, Atspi)
                if window:
                    title = window.title
                elif title_bar is not None:
                    title = self._labels_of(acc.get_child_at_index(title_bar), Atspi)[0]
                else:
                    title = acc.get_name()
            except Gone:
                continue
            out.append(Dialog(title, window, acc, labels, buttons))
        return out

    @staticmethod
    def _labels_of(acc, Atspi):
        labels, buttons = [], {}
        World._collect(acc, labels, buttons, Atspi)
        return labels if not buttons else []

    @staticmethod
    def _drawn_title_bar(acc, Atspi):
        """The index of the child that is the title bar GTK draws on Wayland
        (a dialog's first child, holding one label and nothing else), or
        None."""
        if acc.get_child_count() < 2:
            return None
        first = acc.get_child_at_index(0)
        if first is None or first.get_role() == Atspi.Role.LABEL:
            return None
        return 0 if len(World._labels_of(first, Atspi)) == 1 else None

    def wait_dialog(self, title=None, pid=None, timeout=DEFAULT_TIMEOUT):
        def find():
            for d in self.dialogs(pid):
                if title is None or d.title == title:
                    return d
            return None
        return wait_for(f"a dialog titled {title!r}", find, timeout, poll=0.2)

    def wait_no_dialog(self, title=None, pid=None, timeout=DEFAULT_TIMEOUT):
        wait_for(f"no dialog titled {title!r}",
                 lambda: not [d for d in self.dialogs(pid) if title is None or d.title == title],
                 timeout, poll=0.2)

    def activate_menu_item(self, pid, path, timeout=DEFAULT_TIMEOUT):
        """Clicks through the menus of the program `pid` to a menu item,
        found through AT-SPI, e.g. ["Software Updates", "Check for Updates…"].
        The program's window should be visible (not minimised).  Without an
        X display (a Wayland-only world) there is no pointer to click with:
        the item is then activated through its AT-SPI action, as a screen
        reader does, without opening the menus on the way (GTK then writes
        criticals about the closed menu to the program's standard error; the
        item still acts)."""
        Atspi, Gone = _atspi(), _atspi_gone()
        menu_roles = {Atspi.Role.MENU, Atspi.Role.MENU_ITEM, Atspi.Role.CHECK_MENU_ITEM,
                      Atspi.Role.RADIO_MENU_ITEM}
        if not os.environ.get("DISPLAY"):
            def activated():
                for _, win in self._atspi_windows(pid):
                    try:
                        item = self._find_menu_path(win, list(path), menu_roles)
                        if item is not None:
                            _do_action(item)
                            return True
                    except Gone:
                        continue
                return False
            wait_for(f"the menu item {' > '.join(path)!r}", activated, timeout, poll=0.2)
            return

        def find(prefix):
            def look():
                # The item and where it is on the screen, read together: a
                # menu that closes in between is looked for again.
                for _, win in self._atspi_windows(pid):
                    try:
                        item = self._find_menu_path(win, list(prefix), menu_roles)
                        if item is not None:
                            return item, item.get_extents(Atspi.CoordType.SCREEN)
                    except Gone:
                        continue
                return None
            return look

        def opened(item):
            try:
                return self._has_showing_child(item, Atspi)
            except Gone:
                return False
        # Click each menu on the way with the pointer, as a person would;
        # activating items through AT-SPI actions instead makes GTK open
        # menus without an input event and warn about it.
        for depth in range(1, len(path) + 1):
            item, ext = wait_for(f"the menu item {' > '.join(path[:depth])!r}", find(path[:depth]),
                                 timeout, poll=0.2)
            _tool("xdotool", "mousemove", "--sync", str(ext.x + ext.width // 2),
                  str(ext.y + ext.height // 2), "click", "1")
            if depth < len(path):
                wait_for(f"the menu {path[depth - 1]!r} to open", lambda: opened(item),
                         timeout, poll=0.1)

    @staticmethod
    def _has_showing_child(acc, Atspi):
        for i in range(acc.get_child_count()):
            child = acc.get_child_at_index(i)
            if child is not None and child.get_state_set().contains(Atspi.StateType.SHOWING):
                return True
        return False

    @staticmethod
    def _find_menu_path(acc, path, menu_roles):
        role, name = acc.get_role(), acc.get_name()
        if role in menu_roles and name.replace("_", "") == path[0]:
            if len(path) == 1:
                return acc
            path = path[1:]
        for i in range(acc.get_child_count()):
            child = acc.get_child_at_index(i)
            if child is not None:
                found = World._find_menu_path(child, path, menu_roles)
                if found is not None:
                    return found
        return None

    @staticmethod
    def _collect(acc, labels, buttons, Atspi):
        role = acc.get_role()
        if role == Atspi.Role.LABEL:
            labels.append(acc.get_name())
        elif role == Atspi.Role.PUSH_BUTTON:
            name = acc.get_name()
            buttons[name] = acc
            buttons.setdefault(name.replace("_", ""), acc)
        for i in range(acc.get_child_count()):
            child = acc.get_child_at_index(i)
            if child is not None:
                World._collect(child, labels, buttons, Atspi)

    @staticmethod
    def _x_window_for(acc, pid, x_windows, Atspi):
        """The X11 window of an accessible window: same process, nearest on
        the screen.  Windows that have closed since the listing are passed
        over."""
        mine = [w for w in x_windows if w.pid == pid]
        if len(mine) <= 1:
            return mine[0] if mine else None
        ext = acc.get_extents(Atspi.CoordType.SCREEN)
        best, best_distance = None, None
        for w in mine:
            area = w.geometry()
            if area is None:
                continue
            x, y, width, height = area
            distance = abs(x - ext.x) + abs(y - ext.y) + abs(width - ext.width) + abs(height - ext.height)
            if best is None or distance < best_distance:
                best, best_distance = w, distance
        return best
