"""The update's progress window on the real program, read and operated
through the accessibility bus: the download host of the test world serves
the package slowly, the recording pkexec can hold the installation, and each
test reads the window as a screen reader would (its title, its label, the
progress bar's value and states, its one button)."""

import os
import re
import sys
import time
import unittest

import worldlib
from shellworld import CHECK_PAGE, Session

# The release after the program's own (whose version comes from the build).
NEWER = worldlib.newer_release()

TITLE = "Quillon Update"
DOWNLOADING = f"Downloading Quillon {NEWER}\u2026"
INSTALLING = f"Installing Quillon {NEWER}\u2026"
# Long enough for a loaded two-core machine to show a window.
WINDOW_SECONDS = 60
# 4 MiB at 200 kB/s: about twenty seconds of download to watch and cancel.
PACKAGE_SIZE = 4 << 20
SLOW = 200_000

# The program's automatic check (a few seconds after start) makes the first
# offer; the page's checks (CHECK_PAGE) come only after it has ended, so
# none is dropped.

# Every run of the program here is preloaded with held_lookup.c, which holds
# back the lookups of the download host's name while the test's gate file
# exists, as a name server that does not answer would.  A stop must not wait
# for such a lookup: this bounds how long the test lets it take, far below
# the hold, which lasts until the test removes the gate.
STOP_SECONDS = 10


class ProgressReading:
    """One reading of the progress window through AT-SPI."""

    def __init__(self, dialog, Atspi):
        self.title = dialog.title
        self.labels = []
        self.bar = None              # (value, set of state names)
        self.buttons = {}            # name: set of state names
        self.window_states = self._states(dialog._acc, Atspi)
        self._button_accessibles = {}
        self._walk(dialog._acc, Atspi)

    @staticmethod
    def _states(acc, Atspi):
        return {Atspi.StateType(s).value_nick for s in acc.get_state_set().get_states()}

    def _walk(self, acc, Atspi):
        role = acc.get_role()
        if role == Atspi.Role.LABEL:
            self.labels.append(acc.get_name())
        elif role == Atspi.Role.PROGRESS_BAR:
            self.bar = (Atspi.Value.get_current_value(acc), self._states(acc, Atspi))
        elif role == Atspi.Role.PUSH_BUTTON:
            self.buttons[acc.get_name()] = self._states(acc, Atspi)
            self._button_accessibles[acc.get_name()] = acc
        for i in range(acc.get_child_count()):
            child = acc.get_child_at_index(i)
            if child is not None:
                self._walk(child, Atspi)

    def press(self, name):
        """Presses a button as a screen reader's user would, insensitive or
        not (the program must ignore an insensitive one)."""
        worldlib._do_action(self._button_accessibles[name])

    @property
    def heading(self):
        return self.labels[0] if self.labels else None

    @property
    def amount(self):
        return self.labels[1] if len(self.labels) > 1 else None

    def __repr__(self):
        return f"ProgressReading({self.title!r}, {self.labels!r}, bar={self.bar!r}, buttons={self.buttons!r})"


def megabytes(text):
    """The received and total megabytes of an amount line ("1.3 of 4.2 MB",
    or "1.3 MB" without a total; total None then), or None when the line
    reads otherwise."""
    m = re.fullmatch(r"(\d+\.\d) of (\d+\.\d) MB", text or "")
    if m:
        return float(m.group(1)), float(m.group(2))
    m = re.fullmatch(r"(\d+\.\d) MB", text or "")
    return (float(m.group(1)), None) if m else None


class UpdateProgress(unittest.TestCase):
    def setUp(self):
        self.world = worldlib.World()
        self.world.clear_routes()
        self.session = None
        self.fifo = None
        self.gate = self.world.path(f"held-lookup-{self.id().rsplit('.', 1)[-1]}")
        # Left by an earlier test that failed; not this test's business.
        self.earlier_files = set(self.update_files())

    def tearDown(self):
        self.release_lookups()
        if self.fifo:
            # An installation still held goes on, so the program can end.
            try:
                os.close(os.open(self.fifo, os.O_WRONLY | os.O_NONBLOCK))
            except OSError:
                pass  # nobody waits on it
        if self.session:
            self.session.end()
        self.world.set_standin("pkexec")
        if self.fifo:
            os.unlink(self.fifo)

    # ---- steps -------------------------------------------------------------
    def start(self, **package):
        """Publishes the newer release, its package answered as `package`
        says, and starts the program, whose automatic check offers it."""
        release = self.world.offer_release(NEWER, size=PACKAGE_SIZE, fmt="deb", **package)
        held = {"LD_PRELOAD": os.environ["QUILLON_HELD_LOOKUP_SHIM"],
                "QUILLON_HELD_LOOKUP_HOST": worldlib.DOWNLOADS_HOST, "QUILLON_HELD_LOOKUP_FILE": self.gate}
        if os.environ.get("ASAN_OPTIONS"):
            # The sanitizer's runtime then comes after the preloaded library.
            held["ASAN_OPTIONS"] = os.environ["ASAN_OPTIONS"] + ":verify_asan_link_order=0"
        self.session = Session(self.world, CHECK_PAGE, extra_env=held)
        return release

    def hold_lookups(self):
        """From now on the program's lookups of the download host wait until
        release_lookups(); answers how many had been held before."""
        with open(self.gate, "w"):
            pass
        return len(self.held_lookups())

    def held_lookups(self):
        try:
            with open(self.gate + ".log") as f:
                return f.read().split()
        except FileNotFoundError:
            return []

    def release_lookups(self):
        if os.path.exists(self.gate):
            os.unlink(self.gate)

    def ask_again(self, n):
        """Has the page ask for its check number n (a user-started check)."""
        self.world.route("tech.quillon.example", "/go", body=f"go {n}")

    def dialog(self, title):
        return self.world.wait_dialog(title, pid=self.session.app.pid, timeout=WINDOW_SECONDS)

    def dialog_titles(self):
        return [d.title for d in self.world.dialogs(pid=self.session.app.pid)]

    def read(self):
        """The progress window as it reads now; None when it is not open (or
        closes while it is read)."""
        Atspi, Gone = worldlib._atspi(), worldlib._atspi_gone()
        for d in self.world.dialogs(pid=self.session.app.pid):
            if d.title != TITLE:
                continue
            try:
                return ProgressReading(d, Atspi)
            except Gone:
                return None
        return None

    def wait_reading(self, what, pred):
        """The first reading of the open window for which pred holds."""
        def look():
            reading = self.read()
            return reading if reading is not None and pred(reading) else None
        return worldlib.wait_for(f"the progress window to show {what}", look, WINDOW_SECONDS, poll=0.1)

    def window(self):
        return self.world.wait_window(TITLE, pid=self.session.app.pid, timeout=WINDOW_SECONDS)

    @staticmethod
    def temporary_folder():
        return os.environ.get("TMPDIR") or "/tmp"

    def update_files(self):
        return sorted(name for name in os.listdir(self.temporary_folder())
                      if name.startswith("quillon-update-") and name not in getattr(self, "earlier_files", ()))

    def hold_installation(self):
        """Makes the recording pkexec wait until release_installation()."""
        self.fifo = self.world.path("pkexec-go")
        os.mkfifo(self.fifo)
        self.world.set_standin("pkexec", wait_for=self.fifo)

    def release_installation(self):
        with open(self.fifo, "w"):
            pass

    def assert_downloading_window(self, reading):
        """What the window offers while it downloads, whichever check
        opened it."""
        self.assertEqual(reading.title, TITLE)
        self.assertEqual(reading.heading, DOWNLOADING)
        self.assertEqual(list(reading.buttons), ["Cancel"])
        self.assertIn("sensitive", reading.buttons["Cancel"])
        self.assertIsNotNone(reading.bar, reading)
        # A window of its own: the workspace stays usable.
        self.assertNotIn("modal", reading.window_states)
        self.assertNotIn("_NET_WM_STATE_MODAL", self.window().states())

    # ---- tests -------------------------------------------------------------
    def test_follows_the_download_then_the_installation_and_closes_before_update_ready(self):
        release = self.start(rate=SLOW)
        self.hold_installation()
        before = len(self.world.records("pkexec"))
        self.dialog("Quillon Update Available").press("Install Update")

        # Rising amounts, each bar value matching its amount line.
        readings = []

        def three_rising_values():
            # The line and the bar are read one after the other, and the
            # window may change in between: a reading counts only when the
            # next one says the same.
            reading, again = self.read(), self.read()
            if reading is None or again is None or reading.bar is None or again.bar is None:
                return False
            if (reading.amount, reading.bar[0]) != (again.amount, again.bar[0]):
                return False
            amount = megabytes(reading.amount)
            if amount is None or amount[1] is None:
                return False
            value = reading.bar[0]
            if 0 < value < 1 and all(value != r.bar[0] for r in readings):
                readings.append(reading)
            return len(readings) >= 3
        worldlib.wait_for("three amounts on the way", three_rising_values, WINDOW_SECONDS, poll=0.1)
        self.world.screenshot(self.world.path("logs", "progress-window.png"), window=self.window())
        total = round(PACKAGE_SIZE / 1e6, 1)
        for reading in readings:
            self.assert_downloading_window(reading)
            received, announced = megabytes(reading.amount)
            self.assertEqual(announced, total, reading)
            # The line and the bar say the same, to the line's one decimal.
            self.assertAlmostEqual(received / total, reading.bar[0], delta=0.06 / total, msg=repr(reading))
            self.assertNotIn("indeterminate", reading.bar[1])
        values = [r.bar[0] for r in readings]
        self.assertEqual(values, sorted(values))

        # The installation: said so, the bar pulses, and nothing cancels it.
        self.world.wait_record("pkexec", after=before, timeout=WINDOW_SECONDS)
        installing = self.wait_reading("the installation", lambda r: r.heading == INSTALLING)
        self.assertEqual(installing.title, TITLE)
        self.assertIn("indeterminate", installing.bar[1])
        self.assertEqual(list(installing.buttons), ["Cancel"])
        self.assertNotIn("sensitive", installing.buttons["Cancel"])
        self.assertNotIn("enabled", installing.buttons["Cancel"])
        self.assertEqual(installing.amount or "", "")
        # Neither the window's close button nor the insensitive Cancel
        # interrupts it.
        self.window().close()
        installing.press("Cancel")
        self.release_installation()

        ready = self.dialog("Update Ready")
        # The window had gone before the dialog came.
        self.assertEqual(self.dialog_titles(), ["Update Ready"])
        self.assertEqual(ready.text, f"Quillon {NEWER} was installed successfully.\n\n"
                                     "Restart Quillon now to finish updating?")
        call = self.world.records("pkexec")[before]
        self.assertEqual(call["files"][0]["sha256"], release["sha256"])
        ready.press("Later")
        self.assertEqual(self.update_files(), [])

    def test_cancel_or_closing_the_window_stops_the_download_silently_and_a_later_check_works(self):
        release = self.start(rate=SLOW)

        def press_cancel(reading):
            reading.press("Cancel")

        def close_window(reading):
            self.assertTrue(self.window().close())

        # (how the user stops it, which check opened the window)
        cases = [("Cancel", press_cancel, "automatic"), ("the window's close button", close_window, "user-started")]
        for n, (how, stop, which) in enumerate(cases, start=1):
            with self.subTest(how=how, check=which):
                if n > 1:
                    self.ask_again(n)
                self.dialog("Quillon Update Available").press("Install Update")
                reading = self.wait_reading("some of the package", lambda r: (megabytes(r.amount) or (0,))[0] > 0)
                self.assert_downloading_window(reading)
                self.assertEqual(len(self.update_files()), 1)
                asked = time.monotonic()
                stop(reading)
                worldlib.wait_for("the package file to go", lambda: not self.update_files(), WINDOW_SECONDS,
                                  poll=0.01)
                stopped = time.monotonic() - asked
                self.world.wait_no_dialog(TITLE, pid=self.session.app.pid, timeout=WINDOW_SECONDS)
                print(f"[ figure ] {how}: the package file was gone {stopped * 1000:.0f} ms after the request",
                      file=sys.stderr)

        # A later check offers the release again, and nothing else was shown
        # meanwhile (a failure dialog for a cancelled download would be open
        # by now: it would have been shown before the check could start).
        self.ask_again(len(cases) + 1)
        offer = self.dialog("Quillon Update Available")
        self.assertEqual(self.dialog_titles(), ["Quillon Update Available"])
        # And it installs, at full speed now.
        self.world.route(worldlib.DOWNLOADS_HOST, release["path"],
                         package={"size": PACKAGE_SIZE, "seed": release["seed"]})
        before = len(self.world.records("pkexec"))
        offer.press("Install Update")
        self.dialog("Update Ready").press("Later")
        self.assertEqual(self.world.records("pkexec")[before]["files"][0]["sha256"], release["sha256"])
        self.assertEqual(self.update_files(), [])

    def test_cancel_and_closing_quillon_end_the_download_at_once_while_its_host_name_is_looked_up(self):
        self.start()
        # Cancel, while the download waits for the name of its host.
        offer = self.dialog("Quillon Update Available")
        before = self.hold_lookups()
        offer.press("Install Update")
        worldlib.wait_for("the download's lookup to be held", lambda: len(self.held_lookups()) > before,
                          WINDOW_SECONDS)
        reading = self.wait_reading("the download", lambda r: r.heading == DOWNLOADING)
        self.assert_downloading_window(reading)
        asked = time.monotonic()
        reading.press("Cancel")
        self.world.wait_no_dialog(TITLE, pid=self.session.app.pid, timeout=STOP_SECONDS)
        print(f"[ figure ] Cancel during a held lookup: the window was gone {(time.monotonic() - asked) * 1000:.0f} "
              "ms after the request", file=sys.stderr)
        self.assertEqual(self.update_files(), [])
        self.assertTrue(os.path.exists(self.gate))  # the lookup was still held

        # Closing Quillon, while the next download waits the same way.
        self.release_lookups()
        self.ask_again(2)
        offer = self.dialog("Quillon Update Available")
        before = self.hold_lookups()
        offer.press("Install Update")
        worldlib.wait_for("the download's lookup to be held", lambda: len(self.held_lookups()) > before,
                          WINDOW_SECONDS)
        self.wait_reading("the download", lambda r: r.heading == DOWNLOADING)
        asked = time.monotonic()
        self.assertTrue(self.session.window().close())
        self.assertEqual(self.session.app.wait(timeout=STOP_SECONDS), 0)
        print(f"[ figure ] closing Quillon during a held lookup: it ended {(time.monotonic() - asked) * 1000:.0f} "
              "ms after the request", file=sys.stderr)
        self.assertEqual(self.update_files(), [])
        self.assertTrue(os.path.exists(self.gate))

    def test_pulses_and_shows_the_amount_alone_when_the_server_sends_no_length(self):
        self.start(rate=SLOW, chunked=True)
        self.dialog("Quillon Update Available").press("Install Update")
        first = self.wait_reading("an amount", lambda r: (megabytes(r.amount) or (0,))[0] > 0)
        self.assert_downloading_window(first)
        self.assertIsNone(megabytes(first.amount)[1], first)
        self.assertIn("indeterminate", first.bar[1])
        later = self.wait_reading("a larger amount",
                                  lambda r: (megabytes(r.amount) or (0,))[0] > megabytes(first.amount)[0])
        self.assertIsNone(megabytes(later.amount)[1], later)
        self.assertIn("indeterminate", later.bar[1])
        later.press("Cancel")
        self.world.wait_no_dialog(TITLE, pid=self.session.app.pid, timeout=WINDOW_SECONDS)
        worldlib.wait_for("the package file to go", lambda: not self.update_files(), WINDOW_SECONDS)


if __name__ == "__main__":
    unittest.main()
