"""The update flow on the real program: its dialogs read and answered
through the accessibility bus, the download host and the recording package
tools of the test world.  Each check is asked for through the reserved
workspace address, as the workspace does."""

import hashlib
import os
import signal
import subprocess
import sys
import time
import unittest
import unittest.mock

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "shell"))

import worldlib  # noqa: E402
from shellworld import CHECK_PAGE, Session, WorldTest, check_page  # noqa: E402

# The program's version (from the build), the release after it, and the one
# after that.
RUNNING = worldlib.running_version()
NEWER = worldlib.newer_release(RUNNING)
NEWEST = worldlib.newer_release(NEWER)
# A manifest whose release is the running one.
UP_TO_DATE = {
    "appId": "quillon-native-app", "channel": "stable", "version": RUNNING,
    "platforms": {"linux": {"primaryArtifact": {
        "versionedUrl": f"https://downloads.quillon.example/native/stable/releases/{RUNNING}/linux/q.deb",
        "architecture": "x86_64", "sha256": "0" * 64, "format": "deb"}}}}
# Long enough for a loaded two-core machine to show a dialog.
DIALOG_SECONDS = 60
# How long an ask waits for its check to fetch the manifest before the page
# asks again.  An ask that comes while a check runs is dropped, so this only
# decides how soon a dropped one is repeated.
ASK_AGAIN_SECONDS = 3


def ended(pid):
    """True once the process is gone or only a zombie is left of it."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(") ", 1)[1].startswith("Z")
    except FileNotFoundError:
        return True


SINGLE_INSTANCE_NAME = "com.brantwell.quillon.SingleInstance"


def bus_daemon(method, *args):
    answer = subprocess.run(
        ["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
         "--method", f"org.freedesktop.DBus.{method}", *args],
        capture_output=True, text=True, timeout=10)
    return answer.stdout.strip()


def name_is_free():
    return bus_daemon("NameHasOwner", SINGLE_INSTANCE_NAME) == "(false,)"


# Queues for the single-instance name behind its owner, as a launch made
# while the name is free would take it, then holds it for argv[1]
# milliseconds once it has it and lets it go.
QUEUED_FOR_THE_NAME = f"""
import sys
from gi.repository import Gio, GLib
loop = GLib.MainLoop()
def acquired(connection, name):
    print("acquired", flush=True)
    def let_go():
        Gio.bus_unown_name(owner)
        print("released", flush=True)
        loop.quit()
    GLib.timeout_add(int(sys.argv[1]), let_go)
owner = Gio.bus_own_name(Gio.BusType.SESSION, "{SINGLE_INSTANCE_NAME}", Gio.BusNameOwnerFlags.NONE, None, acquired,
                         None)
loop.run()
"""


class UpdateDialogs(WorldTest):
    def tearDown(self):
        super().tearDown()
        self.world.set_standin("pkexec")

    def start(self, root=CHECK_PAGE, before_asking=None):
        """Starts the program, waits for its automatic check to fetch the
        manifest, then has the page ask for a check (see ask_again).  When
        the automatic check offers an update, the test goes on with that
        check's dialog: while it is open, every ask is dropped."""
        after = self.world.last_seq()
        self.session = Session(self.world, root)
        self.world.wait_request(worldlib.DOWNLOADS_HOST, worldlib.MANIFEST_PATH, timeout=DIALOG_SECONDS, after=after)
        if before_asking:
            before_asking()
        self.ask_again(1, unless_a_dialog_is_open=True)
        return self.session

    def start_with_offer(self, version, **package):
        """Starts the program, whose automatic check finds it up to date, then
        publishes `version` (see World.offer_release) for the page's check, so
        only that check offers the update."""
        self.world.set_manifest(UP_TO_DATE)
        release = {}
        self.start(before_asking=lambda: release.update(self.world.offer_release(version, **package)))
        return release

    def ask_again(self, n, unless_a_dialog_is_open=False):
        """Has the page ask for its check number n (the first is start()'s)
        until the program takes it up and fetches the manifest, or, when
        asked to, until the program shows a dialog.  The program drops an
        ask while another check runs: the automatic one, or one whose dialog
        was just answered but has not ended yet.  Each ask waits for the
        page's report that it asked; the program meets the ask's navigation
        before that report reaches the world, so an ask never arrives after
        the test has gone on to answer a dialog."""
        after = self.world.last_seq()
        tries = []

        def fetched_or_showing():
            fetched = [r for r in self.world.requests(worldlib.DOWNLOADS_HOST, worldlib.MANIFEST_PATH)
                       if r["seq"] > after]
            if fetched:
                return fetched[0]
            return unless_a_dialog_is_open and self.world.dialogs(pid=self.session.app.pid)

        def taken():
            text = f"go {n}.{len(tries)}"
            tries.append(text)
            reports = len(self.world.reports())
            self.world.route("tech.quillon.example", "/go", body=text)
            self.world.wait_report(lambda r: r["data"] == {"kind": "asked", "text": text}, DIALOG_SECONDS,
                                   f"the page's report that it asked ({text})", after=reports)
            try:
                return worldlib.wait_for("the check to fetch the manifest", fetched_or_showing, ASK_AGAIN_SECONDS,
                                         poll=0.2)
            except worldlib.WaitTimeout:
                return None
        return worldlib.wait_for(f"the program to take up check {n}", taken, DIALOG_SECONDS, poll=0)

    @staticmethod
    def temporary_folder():
        """The program's temporary folder: it runs with the world's TMPDIR."""
        return os.environ.get("TMPDIR") or "/tmp"

    def update_files(self):
        """The update packages in the program's temporary folder."""
        return sorted(name for name in os.listdir(self.temporary_folder()) if name.startswith("quillon-update-"))

    def dialog(self, title):
        return self.world.wait_dialog(title, pid=self.session.app.pid, timeout=DIALOG_SECONDS)

    def assert_only_dialog(self, title):
        """The program shows this dialog and nothing else: the progress
        window of the update has closed before it came."""
        self.assertEqual([d.title for d in self.world.dialogs(pid=self.session.app.pid)], [title])

    def test_reports_an_up_to_date_release(self):
        self.world.set_manifest(UP_TO_DATE)
        self.start()
        d = self.dialog("Quillon Updates")
        self.assertEqual(d.text, f"Quillon {RUNNING} is up to date.")
        self.assertEqual(list(d.buttons), ["OK"])
        d.press("OK")
        manifest_requests = self.session.requests(worldlib.DOWNLOADS_HOST, worldlib.MANIFEST_PATH)
        self.assertTrue(manifest_requests)
        self.assertEqual(manifest_requests[0]["headers"].get("Cache-Control"), "no-cache")

    def test_stays_silent_when_the_automatic_check_finds_the_release_up_to_date(self):
        self.world.set_manifest(UP_TO_DATE)
        # The page's check is taken up only once the automatic one has ended,
        # so any dialog of the automatic check would be on the screen by the
        # time the page's check shows its own.
        self.start(before_asking=lambda: self.world.set_manifest({}, status=503))
        self.dialog("Could Not Check for Updates")
        titles = [d.title for d in self.world.dialogs(pid=self.session.app.pid)]
        self.assertEqual(titles, ["Could Not Check for Updates"])

    def test_reports_an_unavailable_service(self):
        self.world.set_manifest({}, status=503)
        self.start()
        d = self.dialog("Could Not Check for Updates")
        self.assertEqual(d.text, f"The update service is unavailable. Try again later.\n\nInstalled version: {RUNNING}")

    def test_installs_an_accepted_deb_through_pkexec_and_offers_a_restart(self):
        release = self.world.offer_release(NEWER, size=1 << 20, fmt="deb")
        self.start()
        offer = self.dialog("Quillon Update Available")
        self.assertEqual(offer.text, f"Quillon {NEWER} is available. You have {RUNNING}.\n\n"
                                     "Would you like to install the update now?")
        self.assertEqual(sorted(offer.buttons), ["Install Update", "Later"])
        before = len(self.world.records("pkexec"))
        offer.press("Install Update")
        ready = self.dialog("Update Ready")
        self.assertEqual(ready.text, f"Quillon {NEWER} was installed successfully.\n\n"
                                     "Restart Quillon now to finish updating?")
        call = self.world.records("pkexec")[before]
        self.assertEqual(call["argv"][:2], ["dpkg", "-i"])
        self.assertEqual(call["files"][0]["sha256"], release["sha256"])
        self.assertFalse(os.path.exists(call["argv"][2]))  # deleted after the installation
        ready.press("Later")

    def test_reports_each_kind_of_failed_check_with_its_message(self):
        invalid = "The release service returned invalid update information."
        unreachable = "Could not check for updates. Check your connection and try again."
        cases = [
            # (what the download host does, the message shown)
            ("redirects", dict(redirect="https://downloads.quillon.example/elsewhere.json", body="moved"), invalid),
            ("answers with text that is not JSON", dict(body="{not json", headers={"Content-Type": "application/json"}),
             invalid),
            ("closes the connection before answering", dict(close_before_head=True), unreachable),
            ("answers after more than 15 seconds", dict(json=UP_TO_DATE, delay=20), unreachable),
        ]
        for what, answer, message in cases:
            with self.subTest(what):
                self.world.clear_routes()
                self.world.set_manifest(UP_TO_DATE)
                try:
                    self.start(before_asking=lambda: self.world.set_manifest(**answer))
                    d = self.dialog("Could Not Check for Updates")
                    self.assertEqual(d.text, message + f"\n\nInstalled version: {RUNNING}")
                    self.assertEqual(list(d.buttons), ["OK"])
                    d.press("OK")
                    # The failed check has ended: the next one is not refused
                    # as a second check under way.
                    self.world.set_manifest(UP_TO_DATE)
                    self.ask_again(2)
                    self.dialog("Quillon Updates").press("OK")
                finally:
                    # A program left running would take the next one's launch.
                    self.session.end()
                    self.session = None

    def test_two_quick_requests_give_one_dialog(self):
        self.world.set_manifest(UP_TO_DATE)
        # Each new text at /go makes the page ask twice, 50 ms apart, and
        # report once it has asked the second time.
        twice = check_page(asks=2)
        after = self.world.last_seq()
        self.start(root=twice)
        self.dialog("Quillon Updates").press("OK")
        # A second check from either pair would fetch the manifest too, and
        # show its dialog before the next pair's check is taken up.
        release = self.world.offer_release(NEWER, size=4096, fmt="deb")
        self.ask_again(2)
        offer = self.dialog("Quillon Update Available")
        titles = [d.title for d in self.world.dialogs(pid=self.session.app.pid)]
        self.assertEqual(titles, ["Quillon Update Available"])
        manifests = [r for r in self.world.requests(worldlib.DOWNLOADS_HOST, worldlib.MANIFEST_PATH)
                     if r["seq"] > after]
        # The automatic check's, the first pair's and the second pair's.
        self.assertEqual(len(manifests), 3, manifests)
        self.assertIn(release["manifest"]["version"], offer.text)
        offer.press("Later")

    def test_installs_directly_with_dpkg_when_running_as_root(self):
        release = self.world.offer_release(NEWER, size=4096, fmt="deb")
        pkexec_before, dpkg_before = len(self.world.records("pkexec")), len(self.world.records("dpkg"))
        with unittest.mock.patch.dict(os.environ, {"USER": "root"}):
            self.start()
        self.dialog("Quillon Update Available").press("Install Update")
        self.dialog("Update Ready").press("Later")
        self.assertEqual(len(self.world.records("pkexec")), pkexec_before)
        call = self.world.records("dpkg")[dpkg_before]
        self.assertEqual(call["argv"][:1], ["-i"])
        self.assertEqual(call["files"][0]["sha256"], release["sha256"])

    def test_restart_now_leaves_a_fresh_instance_started_without_arguments(self):
        self.world.offer_release(NEWER, size=4096, fmt="deb")
        self.start()
        self.dialog("Quillon Update Available").press("Install Update")
        old = self.session.app
        self.dialog("Update Ready").press("Restart Now")
        self.assertEqual(old.wait(timeout=DIALOG_SECONDS), 0)
        # The new process must own a window of its own: had it handed its
        # launch over to the ending instance, no window would be left.
        fresh = worldlib.wait_for(
            "the restarted program's window",
            lambda: [w for w in self.world.find_windows("Quillon Technician") if w.pid != old.pid],
            DIALOG_SECONDS)[0]
        try:
            with open(f"/proc/{fresh.pid}/cmdline", "rb") as f:
                argv = f.read().rstrip(b"\0").split(b"\0")
            self.assertEqual(len(argv), 1, argv)
            self.assertTrue(argv[0].endswith(b"quillon-native-app"), argv)
        finally:
            # The fresh instance owns the single-instance name; left running,
            # it would take over the next test's launch.
            os.kill(fresh.pid, signal.SIGTERM)
            worldlib.wait_for("the restarted program to end", lambda: ended(fresh.pid), DIALOG_SECONDS)
            worldlib.wait_for("the single-instance name to be free", name_is_free, DIALOG_SECONDS)

    def test_the_package_tool_starts_with_no_blocked_or_ignored_signals(self):
        self.start_with_offer(NEWER, size=4096, fmt="deb")
        before = len(self.world.records("pkexec"))
        self.dialog("Quillon Update Available").press("Install Update")
        self.dialog("Update Ready").press("Later")
        signals = self.world.records("pkexec")[before]["signals"]
        self.assertEqual(int(signals["blocked"], 16), 0, signals)
        # The recording stand-in is a Python program, which ignores these two
        # itself as it starts.
        pythons_own = (1 << (signal.SIGPIPE - 1)) | (1 << (signal.SIGXFSZ - 1))
        self.assertEqual(int(signals["ignored"], 16) & ~pythons_own, 0, signals)

    def test_a_restart_that_cannot_start_the_new_program_keeps_quillon_open(self):
        # The program runs as an AppImage, and the update puts a file that is
        # no program in its place, as a broken new AppImage would be.
        appimage = self.world.path("Quillon.AppImage")
        with open(appimage, "w") as f:
            f.write("the running version")
        with unittest.mock.patch.dict(os.environ, {"APPIMAGE": appimage}):
            release = self.start_with_offer(NEWER, size=4096, fmt="AppImage")
        self.dialog("Quillon Update Available").press("Install Update")
        ready = self.dialog("Update Ready")
        # Another process waits for the name, gets it the moment this one
        # gives it up for the restart, and holds it for a moment: the name
        # must come back all the same.
        queued = self.world.launch(["/usr/bin/python3", "-c", QUEUED_FOR_THE_NAME, "500"], name="queued-for-the-name")
        worldlib.wait_for("the other process to queue for the name",
                          lambda: bus_daemon("ListQueuedOwners", SINGLE_INSTANCE_NAME).count(":") == 2)
        ready.press("Restart Now")
        failed = self.dialog("Could Not Restart Quillon")
        self.assertEqual(queued.wait(timeout=DIALOG_SECONDS), 0)
        self.assertEqual(queued.stdout.split(), ["acquired", "released"])
        self.assertEqual(failed.text, f"Quillon {NEWER} was installed successfully, but Quillon could not restart "
                                      f"itself: {appimage}: Exec format error\n\n"
                                      "Close Quillon and start it again to finish updating.")
        self.assertEqual(list(failed.buttons), ["OK"])
        with open(appimage, "rb") as f:
            self.assertEqual(hashlib.sha256(f.read()).hexdigest(), release["sha256"])
        self.assertTrue(self.session.app.running())
        # The name is still this program's: a later launch hands over to it
        # and ends, where a first instance would open a window and stay.
        later = self.world.launch([os.environ["QUILLON_APP"]])
        self.assertEqual(later.wait(timeout=DIALOG_SECONDS), 0)
        self.assertFalse(name_is_free())
        self.assertTrue(self.session.app.running())
        failed.press("OK")

    def test_no_package_is_left_behind_however_the_program_ends_during_an_update(self):
        def close_window():
            self.session.window().close()

        def terminate():
            os.kill(self.session.app.pid, signal.SIGTERM)

        def close_window_then_terminate():
            # The program waits for the package tool with its window gone;
            # then the session ends (logging out) and asks it to terminate.
            close_window()
            self.world.wait_no_window("Quillon Technician", pid=self.session.app.pid)
            terminate()

        # (what happens, what ends the program, how the package is served,
        # whether the package tool gets on before the program ends)
        cases = [
            ("the window is closed during the download", close_window, dict(rate=16384), False),
            ("the program is asked to terminate during the download", terminate, dict(rate=16384), False),
            ("the window is closed during the installation", close_window, {}, True),
            ("the program is asked to terminate while it waits for the installation", close_window_then_terminate,
             {}, False),
        ]
        for what, end, package, tool_gets_on in cases:
            with self.subTest(what):
                self.world.clear_routes()
                installing = not package
                fifo = self.world.path("pkexec-go")
                if installing:
                    os.mkfifo(fifo)
                    self.world.set_standin("pkexec", wait_for=fifo)
                try:
                    release = self.start_with_offer(NEWER, size=1 << 20, fmt="deb", **package)
                    before = len(self.world.records("pkexec"))
                    self.dialog("Quillon Update Available").press("Install Update")
                    if installing:
                        self.world.wait_record("pkexec", after=before, timeout=DIALOG_SECONDS)
                    else:
                        worldlib.wait_for("the package download to begin", self.update_files, DIALOG_SECONDS)
                    end()
                    if tool_gets_on:
                        # The program waits for the package tool, which only
                        # now gets on, and finds the package still there.
                        self.world.wait_no_window("Quillon Technician", pid=self.session.app.pid)
                        with open(fifo, "w"):
                            pass
                    self.assertEqual(self.session.app.wait(timeout=DIALOG_SECONDS), 0)
                    self.assertEqual(self.update_files(), [])
                    if tool_gets_on:
                        dpkg = self.world.records("dpkg")[-1]
                        self.assertEqual(dpkg["files"][0]["sha256"], release["sha256"])
                finally:
                    self.session.end()
                    self.session = None
                    self.world.set_standin("pkexec")
                    if installing:
                        # A package tool still held goes on and ends.
                        try:
                            os.close(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))
                        except OSError:
                            pass  # nobody waits on it
                        os.unlink(fifo)

    def expect_next_update_installs(self, n):
        """Check number n offers a new release, which downloads and installs,
        and no package is left behind."""
        self.world.set_standin("pkexec")
        release = self.world.offer_release(NEWEST, size=1 << 20, fmt="deb")
        before = len(self.world.records("pkexec"))
        self.ask_again(n)
        self.dialog("Quillon Update Available").press("Install Update")
        self.dialog("Update Ready").press("Later")
        call = self.world.records("pkexec")[before]
        self.assertEqual(call["files"][0]["sha256"], release["sha256"])
        self.assertEqual(self.update_files(), [])

    def test_reports_a_dismissed_authentication_prompt(self):
        self.world.set_standin("pkexec", passthrough=False, exit=126)
        self.start_with_offer(NEWER, size=4096, fmt="deb")
        self.dialog("Quillon Update Available").press("Install Update")
        failed = self.dialog("Update Installation Failed")
        self.assertEqual(failed.text, "Could not complete update installation: Linux package installation failed "
                                      "with exit code 126\n\nYou can continue using the current version.")
        self.assert_only_dialog("Update Installation Failed")
        failed.press("OK")
        self.assertEqual(self.update_files(), [])
        self.expect_next_update_installs(2)

    def test_links_planted_at_clock_named_temporary_names_neither_block_the_update_nor_are_followed(self):
        release = self.start_with_offer(NEWER, size=4096, fmt="deb")
        offer = self.dialog("Quillon Update Available")
        # Another user plants a link at every name the clock in milliseconds
        # would give in the next minute, all pointing at one precious file.
        folder = self.temporary_folder()
        victim = os.path.join(folder, "precious")
        with open(victim, "w") as f:
            f.write("precious")
        now = time.time_ns() // 1_000_000
        links = [os.path.join(folder, f"quillon-update-{ms}.deb") for ms in range(now, now + 60_000)]
        for link in links:
            os.symlink(victim, link)
        try:
            before = len(self.world.records("pkexec"))
            offer.press("Install Update")
            self.dialog("Update Ready").press("Later")
            call = self.world.records("pkexec")[before]
            self.assertEqual(call["files"][0]["sha256"], release["sha256"])
            self.assertRegex(os.path.basename(call["argv"][2]), r"^quillon-update-[A-Za-z0-9]{16}\.deb$")
            with open(victim) as f:
                self.assertEqual(f.read(), "precious")
            self.assertEqual(len(self.update_files()), len(links))
            self.assertTrue(all(os.readlink(link) == victim for link in links))
        finally:
            for link in links:
                os.unlink(link)
            os.unlink(victim)
        self.assertEqual(self.update_files(), [])

    def test_a_download_cut_off_mid_body_leaves_no_package_behind_and_the_next_update_installs(self):
        self.start_with_offer(NEWER, size=1 << 20, fmt="deb", close_after=65536)
        self.dialog("Quillon Update Available").press("Install Update")
        failed = self.dialog("Update Download Failed")
        self.assertTrue(failed.text.startswith("Could not download update: Error during download: "), failed.text)
        self.assert_only_dialog("Update Download Failed")
        self.assertTrue(failed.text.endswith("\n\nPlease check your internet connection and try again."), failed.text)
        failed.press("OK")
        self.assertEqual(self.update_files(), [])
        self.expect_next_update_installs(2)

    def test_reports_a_digest_mismatch(self):
        release = self.world.offer_release(NEWER, size=4096, fmt="deb")
        manifest = release["manifest"]
        manifest["platforms"]["linux"]["primaryArtifact"]["sha256"] = "F" * 64
        self.world.set_manifest(manifest)
        self.start()
        self.dialog("Quillon Update Available").press("Install Update")
        failed = self.dialog("Update Download Failed")
        self.assertEqual(failed.text, "Could not download update: Integrity error: checksum mismatch (expected "
                         + "F" * 64 + ", got " + release["sha256"] + ")\n\n"
                         "Please check your internet connection and try again.")


if __name__ == "__main__":
    unittest.main()
