"""Fault drills on the real program in the test world: the session bus goes
away while it runs, the X display goes away, and a session page reads the
clipboard from an owner that misbehaves. Each world serves one kind of
drill, since the drill breaks a part of it."""

import os
import random
import signal
import subprocess
import tempfile
import unittest

import worldlib
from shellworld import Session, page, png_rgba

TITLE = "Quillon Technician"
PAGE = ('<!doctype html><html><head><meta charset="utf-8"><title>e2e</title>'
        '<script src="/world.js"></script></head><body>workspace</body></html>')
# How long the program may take to end once its display is gone.
DISPLAY_LOSS_EXIT_LIMIT = 30


def pids_of(name, *args):
    """The processes of this world (its own PID namespace) whose program is
    `name` and whose arguments include `args`."""
    return [p.pid for p in worldlib.processes(lambda p: p.name == name and all(a in p.argv for a in args))]


def kill_and_wait(pid):
    os.kill(pid, signal.SIGKILL)
    worldlib.wait_for(f"process {pid} to go", worldlib.Process(pid).ended, timeout=10)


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
            # The first program's connection closed with the old bus, before
            # the later program even started; had that ended the first one,
            # it would be gone by the time the later one shows its window.
            self.assertTrue(first.running(), "the program ended when the session bus went away")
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


# A session page that carries out the test's clipboard commands one by one:
# command n is served at /e2e/command as {"n", "op", "text"}, and its outcome
# comes back as a "done" report with the same n.
COMMANDS = page("""
  const C = window.__QUILLON_CLIPBOARD__;
  for (let n = 1; ; n += 1) {
    let command = null;
    while (!command) {
      try {
        const answer = await (await fetch('/e2e/command?' + Math.random())).json();
        if (answer.n === n) command = answer;
      } catch (e) {}
      if (!command) await new Promise((r) => setTimeout(r, 100));
    }
    let outcome;
    try {
      const value = command.op === 'read' ? await C.read() : await C.write({kind: 'text', text: command.text});
      outcome = {ok: true, value: value === undefined ? null : value};
    } catch (e) { outcome = {ok: false, error: String(e)}; }
    report({kind: 'done', n, ...outcome});
  }
""")
UNKNOWN = "Unknown error while interacting with the clipboard: "
NOT_AVAILABLE = ("The clipboard contents were not available in the requested format or the clipboard is empty.")


class ClipboardDrill(unittest.TestCase):
    def setUp(self):
        self.world = worldlib.World()
        self.world.clear_routes()
        self.world.route("tech.quillon.example", "/session/drill", body=COMMANDS)
        self.session = Session(self.world, page("location.replace('/session/drill');"))
        self.rogue = None

    def tearDown(self):
        if self.rogue and self.rogue.poll() is None:
            self.rogue.kill()
            self.rogue.wait()
        self.session.end()

    def call(self, n, op, text=None):
        self.world.route("tech.quillon.example", "/e2e/command", json={"n": n, "op": op, "text": text})
        return self.session.report("done", n=n, timeout=60)["data"]

    def take_clipboard(self, mode, *args):
        self.rogue = subprocess.Popen([os.environ["QUILLON_ROGUE_OWNER"], mode, *args], stdout=subprocess.PIPE)
        self.assertEqual(self.rogue.stdout.readline(), b"owner\n", "the rogue owner did not take the clipboard")

    def expect_next_calls_work(self, n):
        """The next read sees what another application offers, and the next
        write reaches other applications."""
        self.world.set_clipboard_text("after the drill")
        self.assertEqual(self.call(n, "read"),
                         {"kind": "done", "n": n, "ok": True, "value": {"kind": "text", "text": "after the drill"}})
        self.assertEqual(self.call(n + 1, "write", "written after the drill"),
                         {"kind": "done", "n": n + 1, "ok": True, "value": None})
        self.assertEqual(self.world.clipboard_text(), "written after the drill")

    def test_an_owner_killed_during_an_incremental_transfer_fails_the_page_read_and_the_next_calls_work(self):
        self.take_clipboard("die-mid-transfer")
        done = self.call(1, "read")
        # The owner got as far as the first piece and was killed there.
        self.assertEqual(self.rogue.wait(timeout=30), -signal.SIGKILL)
        self.assertFalse(done["ok"], done)
        # Its window goes with it, so the program sees an empty clipboard; had
        # it noticed only by its step limit, it would say so.
        self.assertTrue(done["error"] == NOT_AVAILABLE or done["error"].startswith(UNKNOWN), done)
        self.expect_next_calls_work(2)

    def test_an_owner_that_never_answers_fails_the_page_read_and_the_next_calls_work(self):
        self.take_clipboard("never-answer")
        done = self.call(1, "read")  # within the report's limit: the read did not hang
        self.assertEqual(done, {"kind": "done", "n": 1, "ok": False,
                                "error": UNKNOWN + "the application that holds the clipboard did not answer in time"})
        self.assertIsNone(self.rogue.poll(), "the silent owner should still hold the clipboard")
        self.expect_next_calls_work(2)

    def test_an_image_over_16_mib_beside_text_fails_the_page_read_with_the_image_limit(self):
        # An image always wins over the text beside it, also when it is too
        # large to take. Noise does not compress: 2400 x 1800 pixels, within
        # the pixel limits, make a PNG of about 17.3 MB.
        png = png_rgba(2400, 1800, random.Random(3).randbytes(2400 * 1800 * 4), level=1)
        self.assertGreater(len(png), 16 * 1024 * 1024)
        with tempfile.NamedTemporaryFile(suffix=".png") as image:
            image.write(png)
            image.flush()
            self.take_clipboard("image-beside-text", image.name)
            done = self.call(1, "read")
        self.assertEqual(done, {"kind": "done", "n": 1, "ok": False, "error": "Clipboard image exceeds 16 MiB"})
        self.expect_next_calls_work(2)


if __name__ == "__main__":
    unittest.main()
