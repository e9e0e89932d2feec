"""Fault drills on the real program in the test world: the session bus goes
away while it runs, and the X display goes away. Each world serves one drill,
since the drill breaks a part of it."""

import os
import signal
import subprocess
import time
import unittest

import worldlib

TITLE = "Quillon Technician"
PAGE = ('<!doctype html><html><head><meta charset="utf-8"><title>e2e</title>'
        '<script src="/world.js"></script></head><body>workspace</body></html>')
# How long the program may take to end once its display is gone.
DISPLAY_LOSS_EXIT_LIMIT = 30


def cmdline(pid):
    """A process's arguments; empty once it has gone (or is a zombie)."""
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return [a.decode(errors="replace") for a in f.read().split(b"\0") if a]
    except OSError:
        return []


def pids_of(name, *args):
    """The processes of this world (its own PID namespace) whose program is
    `name` and whose arguments include `args`."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        argv = cmdline(entry)
        if argv and os.path.basename(argv[0]) == name and all(a in argv for a in args):
            found.append(int(entry))
    return found


def kill_and_wait(pid):
    os.kill(pid, signal.SIGKILL)
    worldlib.wait_for(f"process {pid} to go", lambda: not cmdline(pid), timeout=10)


class Drill(unittest.TestCase):
    def setUp(self):
        self.world = worldlib.World()
        self.world.route("tech.quillon.example", "/", body=PAGE)
        self.apps = []

    def tearDown(self):
        for app in self.apps:
            app.terminate()

    def launch(self):
        app = self.world.launch([os.environ["QUILLON_APP"]])
        self.apps.append(app)
        return app


class SessionBusDrill(Drill):
    def test_a_launch_after_the_session_bus_was_restarted_starts_as_a_first_instance(self):
        first = self.launch()
        self.world.wait_window(TITLE, pid=first.pid, timeout=90)

        buses = pids_of("dbus-daemon", "--session")
        self.assertEqual(len(buses), 1, buses)
        kill_and_wait(buses[0])
        time.sleep(2)
        self.assertTrue(first.running(), "the program ended when the session bus went away")

        # A new session bus at the same address, as after a restart of the
        # desktop's bus: nobody owns the program's name there.
        address = os.environ["DBUS_SESSION_BUS_ADDRESS"]
        self.assertTrue(address.startswith("unix:path="), address)
        path = address[len("unix:path="):].split(",")[0]
        if os.path.exists(path):
            os.unlink(path)
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", f"--address={address}",
                                "--print-address=1"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        try:
            self.assertTrue(bus.stdout.readline().strip(), "the new session bus did not start")
            later = self.launch()
            # A first instance opens a window of its own and keeps running.
            self.world.wait_window(TITLE, pid=later.pid, timeout=90)
            self.assertTrue(later.running())
            self.assertTrue(first.running())
        finally:
            for app in self.apps:
                app.terminate()
            bus.kill()
            bus.wait()
            bus.stdout.close()


class DisplayDrill(Drill):
    def test_the_program_ends_without_hanging_when_the_display_goes_away(self):
        app = self.launch()
        self.world.wait_window(TITLE, pid=app.pid, timeout=90)
        servers = pids_of("Xvfb")
        self.assertEqual(len(servers), 1, servers)
        kill_and_wait(servers[0])

        status = app.wait(timeout=DISPLAY_LOSS_EXIT_LIMIT)  # raises when it hangs
        self.assertGreaterEqual(status, 0, "the program crashed instead of ending")
        # The web engine's helper processes end with it.
        worldlib.wait_for("the web engine's processes to end",
                          lambda: not pids_of("WebKitWebProcess") and not pids_of("WebKitNetworkProcess"),
                          timeout=DISPLAY_LOSS_EXIT_LIMIT)


if __name__ == "__main__":
    unittest.main()
