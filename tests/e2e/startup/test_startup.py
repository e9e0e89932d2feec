"""The start and the end of the real program: the phase trace that
QUILLON_TRACE_STARTUP=1 prints; the scheme's desktop registration, which
runs once the window's start is over (the workspace has loaded, or 5 s have
passed) and which nothing waits for; a start that cannot go on, which ends
with status 101; and the termination signals, which end the program the way
closing its window does."""
import os
import shutil
import signal
import stat
import subprocess
import unittest

import worldlib
from shellworld import TITLE, single_instance_name_is_free

APP = os.environ["QUILLON_APP"]
HOST = "tech.quillon.example"
TRACE_PREFIX = "quillon-startup: "
FAILURE_LINE = ("Could not register Quillon deep-link scheme: "
                "update-desktop-database: No such file or directory")

# The phases of one start, in the order they must happen: one chain up to
# the window, then the two views that load side by side, the launch page
# above the workspace. The launch page's load and first frame are left out:
# once the workspace has drawn, the window does not wait for them for long.
START_PHASES = [
    "launcher started",
    "single instance settled",
    "application library loaded",
    "configuration built",
    "display open",
    "web context ready",
    "components initialised",
    "event loop running",
    "launch page requested",
    "main window set up",
]
CHAINS = [
    START_PHASES + ["workspace navigation started", "workspace committed", "workspace loaded"],
    START_PHASES + ["launch page committed"],
    ["workspace committed", "workspace drawn", "workspace shown"],
]
ALL_PHASES = sorted({phase for chain in CHAINS for phase in chain})
REGISTRATION_PHASES = ["desktop registration started", "desktop registration finished"]
# How long the window's start may take before the registration runs anyway;
# its clock starts after the event loop runs.
START_LIMIT_MS = 5000
# libEGL's list of GL drivers, and the files of the software GL driver.
EGL_DRIVER_LIST = "__EGL_VENDOR_LIBRARY_FILENAMES"
MESA_EGL_DRIVER = "/usr/share/glvnd/egl_vendor.d/50_mesa.json"
GL_DRIVER_FILES = ("libEGL_mesa", "swrast_dri", "libLLVM")
# A library preloaded into the program that logs every change of the
# environment made while the process has more than one thread
# (environment_watch.cpp).
ENVIRONMENT_WATCH = os.environ["QUILLON_ENVIRONMENT_WATCH"]


def web_processes(pid):
    """The engine's web processes started by the program `pid` (below
    bubblewrap's processes when the engine's sandbox is on)."""
    return [p for p in worldlib.descendants(pid) if p.comm == "WebKitWebProces"]


def trace_lines(stderr):
    """[(milliseconds, phase)] of the trace lines, in the order printed."""
    out = []
    for line in stderr.splitlines():
        if line.startswith(TRACE_PREFIX):
            ms, phase = line[len(TRACE_PREFIX):].split(" ms ", 1)
            out.append((float(ms), phase))
    return out


class StartUp(unittest.TestCase):
    def setUp(self):
        self.w = worldlib.World()
        self.w.clear_routes()
        self.app = None

    def tearDown(self):
        if self.app:
            self.app.terminate()
            # The next test's program must become the first instance.
            self.w.wait_no_window(TITLE, pid=self.app.pid)

    def start(self, extra_env=None):
        """Starts the program with fresh data and configuration folders, so
        that no earlier registration counts, and waits for the workspace's
        load."""
        after = len(self.w.reports())
        self.app = self.w.launch([APP], extra_env=dict(extra_env or {}, **self.fresh_folders()))
        self.window = self.w.wait_window(TITLE, pid=self.app.pid, timeout=60)
        return self.w.wait_report(lambda r: r["host"] == HOST and r["data"].get("kind") == "load",
                                  after=after, timeout=60)

    def watching_the_environment(self, log):
        """The variables that preload the environment watch into the
        program, logging to `log`. An AddressSanitizer build wants its own
        runtime first among the preloaded libraries; the watch is not
        instrumented, so the order does not matter to it."""
        env = {"LD_PRELOAD": ENVIRONMENT_WATCH, "QUILLON_ENVIRONMENT_WATCH_LOG": log}
        if os.environ.get("ASAN_OPTIONS"):
            env["ASAN_OPTIONS"] = os.environ["ASAN_OPTIONS"] + ":verify_asan_link_order=0"
        return env

    def fresh_folders(self):
        """New data and configuration folders for one start."""
        self.starts = getattr(self, "starts", 0) + 1
        base = self.w.path("home", f"{self.id().rsplit('.', 1)[-1]}-{self.starts}")
        self.folders = {"XDG_DATA_HOME": os.path.join(base, "data"), "XDG_CONFIG_HOME": os.path.join(base, "config")}
        for folder in self.folders.values():
            os.makedirs(folder)
        return self.folders

    def default_handler(self):
        """The scheme's default handler in this start's mimeapps.list, where
        xdg-mime writes it ("" when none). Read from the file: xdg-mime's
        own query skips an entry whose Exec path is quoted."""
        try:
            with open(os.path.join(self.folders["XDG_CONFIG_HOME"], "mimeapps.list")) as f:
                lines = f.read().splitlines()
        except FileNotFoundError:
            return ""
        prefix = "x-scheme-handler/quillon="
        return next((line[len(prefix):].rstrip(";") for line in lines if line.startswith(prefix)), "")

    def holding_tool(self, name, case=""):
        """A stand-in for the desktop program `name`, first on PATH: it
        records that it started, waits until the returned FIFO is opened
        for writing and closed, records that it ended and exits 0.  Each
        `case` of a test gets one of its own."""
        test = self.id().rsplit(".", 1)[-1] + case
        bin_dir = self.w.path("held", test, "bin")
        os.makedirs(bin_dir)
        fifo = self.w.path("held", test, f"{name}.release")
        os.mkfifo(fifo)
        marks = self.w.path("held", test, f"{name}.marks")
        script = os.path.join(bin_dir, name)
        with open(script, "w") as f:
            f.write(f"#!/bin/sh\necho started >> '{marks}'\ncat '{fifo}' > /dev/null\n"
                    f"echo ended >> '{marks}'\n")
        os.chmod(script, os.stat(script).st_mode | stat.S_IXUSR)

        def read_marks():
            try:
                with open(marks) as f:
                    return f.read().split()
            except FileNotFoundError:
                return []
        return bin_dir, fifo, read_marks

    def test_the_trace_names_every_start_phase_in_order_with_rising_times(self):
        self.start(extra_env={"QUILLON_TRACE_STARTUP": "1"})
        wanted = set(ALL_PHASES + REGISTRATION_PHASES)
        worldlib.wait_for("every start phase in the trace",
                          lambda: wanted <= {p for _, p in trace_lines(self.app.stderr)})
        lines = trace_lines(self.app.stderr)
        phases = [p for _, p in lines]
        # Each phase is printed once, and the times rise line by line.
        self.assertEqual(len(phases), len(set(phases)), phases)
        times = [ms for ms, _ in lines]
        self.assertEqual(times, sorted(times))
        self.assertGreater(times[0], 0)
        for chain in CHAINS:
            self.assertEqual([p for p in phases if p in chain], chain)
        # The registration starts once the window's start is over: after the
        # workspace's load, or, on a machine too slow for that, once the
        # start has taken its limit.
        at = dict((p, ms) for ms, p in lines)
        registration = phases.index("desktop registration started")
        self.assertTrue(registration > phases.index("workspace loaded")
                        or at["desktop registration started"] >= at["event loop running"] + START_LIMIT_MS, lines)

    def test_the_program_loads_no_gl_driver_and_its_web_process_gets_the_session_s_driver_list(self):
        # The views draw without the GPU, so the program itself needs no GL
        # driver; the web process draws, and sees the list the session set.
        # The list is settled before the program's first thread starts: it
        # changes no environment variable while other threads could read one.
        # The first GTK program on a new display probes GL once to choose its
        # visuals and keeps the answer on the root window (GDK_VISUALS), as
        # it is on any desktop in use; the display starts that way here
        # whichever tests ran before.
        subprocess.run(["/usr/bin/python3", "-c",
                        "import gi; gi.require_version('Gtk', '3.0'); from gi.repository import Gtk"],
                       check=True, timeout=60)
        for session in (None, MESA_EGL_DRIVER):
            with self.subTest(session=session):
                changes = self.w.path("home", f"environment-changes-{session is not None}")
                self.start(extra_env={EGL_DRIVER_LIST: session, **self.watching_the_environment(changes)})
                web = worldlib.wait_for("the web process", lambda: web_processes(self.app.pid))
                environ = web[0].read("environ")
                self.assertIsNotNone(environ)
                variables = dict(v.split(b"=", 1) for v in environ.split(b"\0") if b"=" in v)
                self.assertEqual(variables.get(EGL_DRIVER_LIST.encode()),
                                 None if session is None else session.encode())
                maps = worldlib.Process(self.app.pid).read("maps").decode()
                self.assertEqual([f for f in GL_DRIVER_FILES if f in maps], [])
                self.assertIn(os.path.basename(ENVIRONMENT_WATCH), maps)
                self.app.terminate()
                self.w.wait_no_window(TITLE, pid=self.app.pid)
                if os.path.exists(changes):
                    with open(changes) as f:
                        self.fail(f"the environment changed while other threads ran:\n{f.read()}")

    def test_without_the_variable_set_to_1_nothing_is_traced_and_each_termination_signal_ends_the_program(self):
        # Each start ends with another of the signals that ask a program to
        # end (the session ending, Ctrl-C, a closed terminal). The program
        # ends as when its window is closed, through its way out, with
        # status 0, where the signal's own action would end it at once
        # with the signal's number (what the update tests' way out leaves
        # behind is checked there).
        for value, sent in ((None, signal.SIGTERM), ("0", signal.SIGINT), ("yes", signal.SIGHUP)):
            with self.subTest(QUILLON_TRACE_STARTUP=value, signal=sent.name):
                self.start(extra_env={"QUILLON_TRACE_STARTUP": value})
                self.assertEqual(trace_lines(self.app.stderr), [])
                os.kill(self.app.pid, sent)
                self.assertEqual(self.app.wait(timeout=30), 0, self.app.stderr)
                self.w.wait_no_window(TITLE, pid=self.app.pid)
                worldlib.wait_for("the single-instance name to be given back", single_instance_name_is_free, timeout=10)

    def test_the_registration_runs_after_the_start_and_the_program_goes_on_while_it_is_held(self):
        bin_dir, fifo, marks = self.holding_tool("update-desktop-database")
        self.start(extra_env={"PATH": bin_dir + os.pathsep + os.environ["PATH"]})
        worldlib.wait_for("the registration's first program to start", lambda: marks() == ["started"])
        # It is held, and the program carries on: a later launch is handed
        # over and raises the window.
        self.assertEqual(self.default_handler(), "")
        self.window.minimize()
        worldlib.wait_for("the window minimised", self.window.is_minimized)
        later = self.w.launch([APP], extra_env=self.folders)
        self.assertEqual(later.wait(30), 0)
        worldlib.wait_for("the window raised", lambda: not self.window.is_minimized())
        self.assertEqual(marks(), ["started"])
        # Once it ends, the registration goes on to make the entry the default.
        with open(fifo, "w"):
            pass
        worldlib.wait_for("the held program to end", lambda: marks() == ["started", "ended"])
        worldlib.wait_for("the entry to become the default handler",
                          lambda: self.default_handler() == "quillon-native-app-handler.desktop")
        self.assertNotIn("Could not register", self.app.stderr)

    def test_the_registration_does_not_wait_for_a_workspace_that_does_not_answer(self):
        bin_dir, _, marks = self.holding_tool("update-desktop-database")
        self.w.route(HOST, "/", body="<!doctype html><title>late</title>", delay=60)
        after, reports = self.w.last_seq(), len(self.w.reports())
        self.app = self.w.launch([APP], extra_env={"PATH": bin_dir + os.pathsep + os.environ["PATH"],
                                                   "QUILLON_TRACE_STARTUP": "1", **self.fresh_folders()})
        self.w.wait_request(HOST, "/", after=after, timeout=60)
        worldlib.wait_for("the registration's first program to start", lambda: marks() == ["started"], timeout=30)
        # The workspace has not answered yet: its page never reported.
        self.assertEqual([r for r in self.w.reports()[reports:] if r["host"] == HOST], [])
        # The registration waited for the start's limit.
        at = dict((p, ms) for ms, p in trace_lines(self.app.stderr))
        self.assertNotIn("workspace loaded", at)
        self.assertGreaterEqual(at["desktop registration started"], at["event loop running"] + START_LIMIT_MS, at)

    def test_a_start_that_cannot_go_on_ends_with_status_101_and_says_why(self):
        # The machine's edge: a display that no server answers, and an
        # installation whose application library is missing (the launcher
        # alone, copied to a folder of its own).
        alone = self.w.path("launcher-alone")
        os.makedirs(alone)
        shutil.copy2(APP, alone)
        cases = [
            ("no display answers", [APP], {"DISPLAY": ":77", "GDK_BACKEND": None, "WAYLAND_DISPLAY": None},
             'quillon-native-app: error while running Quillon native app shell: cannot open the display X11 ":77"'),
            ("the application library is missing", [os.path.join(alone, os.path.basename(APP))], {},
             "quillon-native-app: error while running Quillon native app shell: cannot find libquillon-app.so"),
        ]
        for what, args, env, line in cases:
            with self.subTest(what):
                program = self.w.launch(args, extra_env=dict(env, **self.fresh_folders()))
                self.assertEqual(program.wait(timeout=60), 101, program.stderr)
                self.assertIn(line, program.stderr.splitlines())
                self.assertEqual(self.w.find_windows(pid=program.pid), [])

    def test_a_window_closed_before_its_start_is_over_still_registers_the_scheme_on_the_way_out(self):
        # The workspace does not answer, so the start is not over when the
        # window is closed at once; the registration's first program is held.
        self.w.route(HOST, "/", body="<!doctype html><title>late</title>", delay=60)
        # (how the wait on the way out ends, and whether the registration
        # then ends as it should)
        cases = [("the registration ends", False), ("the session asks the program to terminate", True)]
        for what, terminated in cases:
            with self.subTest(what):
                bin_dir, fifo, marks = self.holding_tool("update-desktop-database", case=f"-{int(terminated)}")
                try:
                    self.app = self.w.launch([APP], extra_env={"PATH": bin_dir + os.pathsep + os.environ["PATH"],
                                                               **self.fresh_folders()})
                    self.w.wait_window(TITLE, pid=self.app.pid, timeout=60).close()
                    self.w.wait_no_window(TITLE, pid=self.app.pid)
                    worldlib.wait_for("the registration's first program to start", lambda: marks() == ["started"],
                                      timeout=30)
                    # The program has closed its window and waits for it.
                    self.assertTrue(self.app.running())
                    if terminated:
                        self.app.proc.terminate()
                        self.assertEqual(self.app.wait(30), 0)
                        self.assertEqual(marks(), ["started"])
                        continue
                    with open(fifo, "w"):
                        pass
                    self.assertEqual(self.app.wait(30), 0)
                    self.assertEqual(marks(), ["started", "ended"])
                    self.assertEqual(self.default_handler(), "quillon-native-app-handler.desktop")
                finally:
                    try:
                        os.close(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))
                    except OSError:
                        pass  # nobody waits on it

    def test_an_empty_desktop_entry_is_written_anew(self):
        # What a write cut off half-way used to leave.
        folders = self.fresh_folders()
        entry = os.path.join(folders["XDG_DATA_HOME"], "applications", "quillon-native-app-handler.desktop")
        os.makedirs(os.path.dirname(entry))
        open(entry, "w").close()
        after = len(self.w.reports())
        self.app = self.w.launch([APP], extra_env=folders)
        self.w.wait_report(lambda r: r["host"] == HOST and r["data"].get("kind") == "load", after=after, timeout=60)
        worldlib.wait_for("the entry to become the default handler",
                          lambda: self.default_handler() == "quillon-native-app-handler.desktop")
        with open(entry) as f:
            lines = f.read().splitlines()
        self.assertEqual(lines[:1], ["[Desktop Entry]"])
        self.assertIn("MimeType=x-scheme-handler/quillon", lines)
        self.assertIn(f'Exec="{os.path.realpath(APP)}" %u', lines)

    def test_a_registration_program_that_cannot_start_prints_its_line_and_the_workspace_still_loads(self):
        # Only the world's stand-ins on PATH: the desktop's programs are missing.
        self.start(extra_env={"PATH": self.w.path("bin")})
        worldlib.wait_for("the registration's failure line", lambda: FAILURE_LINE in self.app.stderr.splitlines())
        self.assertEqual(self.app.stderr.count("Could not register"), 1)
        self.assertTrue(self.app.running())
        # The desktop entry itself was written before the program was missed.
        entry = os.path.join(self.folders["XDG_DATA_HOME"], "applications", "quillon-native-app-handler.desktop")
        self.assertTrue(os.path.isfile(entry))


if __name__ == "__main__":
    unittest.main()
