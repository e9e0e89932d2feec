"""The update flow on the real program: its dialogs read and answered
through the accessibility bus, the download host and the recording package
tools of the test world.  Checks are asked for through the reserved
workspace address, as the workspace does, and through the menu."""

import hashlib
import os
import re
import signal
import time
import unittest
import unittest.mock

import worldlib
from shellworld import (CHECK_PAGE, SINGLE_INSTANCE_NAME, Session, WorldTest, bus_daemon, check_page,
                        single_instance_name_is_free)

# The program's version (from the build), the release after it, and the one
# after that.
RUNNING = worldlib.running_version()
NEWER = worldlib.newer_release(RUNNING)
NEWEST = worldlib.newer_release(NEWER)
# A manifest whose release is the running one.
UP_TO_DATE = worldlib.release_manifest(RUNNING, worldlib.release_artifact(
    f"https://{worldlib.DOWNLOADS_HOST}{worldlib.release_package_path(RUNNING, 'q.deb')}", "0" * 64))
# Long enough for a loaded two-core machine to show a dialog.
DIALOG_SECONDS = 60
# How long an ask waits for its check to fetch the manifest before the page
# asks again.  An ask that comes while a check runs is dropped, so this only
# decides how soon a dropped one is repeated.
ASK_AGAIN_SECONDS = 3
MENU_ITEM = ["Software Updates", "Check for Updates\u2026"]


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

    def start(self, root=CHECK_PAGE, before_asking=None, from_menu=False, usr_bin=None):
        """Starts the program (with /usr/bin changed as `usr_bin` says, see
        World.launch), waits for its automatic check to fetch the manifest,
        then has the page, or the menu, ask for a check (see ask_again).
        When the automatic check offers an update, the test goes on with
        that check's dialog: while it is open, every ask is dropped."""
        after = self.world.last_seq()
        self.session = Session(self.world, root, usr_bin=usr_bin)
        self.world.wait_request(worldlib.DOWNLOADS_HOST, worldlib.MANIFEST_PATH, timeout=DIALOG_SECONDS, after=after)
        if before_asking:
            before_asking()
        self.ask_again(1, unless_a_dialog_is_open=True, from_menu=from_menu)
        return self.session

    def start_with_offer(self, version, **package):
        """Starts the program, whose automatic check finds it up to date, then
        publishes `version` (see World.offer_release) for the page's check, so
        only that check offers the update."""
        self.world.set_manifest(UP_TO_DATE)
        release = {}
        self.start(before_asking=lambda: release.update(self.world.offer_release(version, **package)))
        return release

    def ask_again(self, n, unless_a_dialog_is_open=False, from_menu=False):
        """Has the page (or, `from_menu`, the menu item "Check for
        Updates…") ask for check number n (the first is start()'s) until
        the program takes it up and fetches the manifest, or, when asked
        to, until the program shows a dialog.  The program drops an ask
        while another check runs: the automatic one, or one whose dialog was
        just answered but has not ended yet.  Each ask of the page waits for
        the page's report that it asked; the program meets the ask's
        navigation before that report reaches the world, so an ask never
        arrives after the test has gone on to answer a dialog.  The menu
        item acts on the click itself, which is over when the click has
        been made."""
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
            if from_menu:
                self.world.activate_menu_item(self.session.app.pid, MENU_ITEM, timeout=DIALOG_SECONDS)
                return checked()
            reports = len(self.world.reports())
            self.world.route("tech.quillon.example", "/go", body=text)
            self.world.wait_report(lambda r: r["data"] == {"kind": "asked", "text": text}, DIALOG_SECONDS,
                                   f"the page's report that it asked ({text})", after=reports)
            return checked()

        def checked():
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

    def test_reports_an_up_to_date_release_to_a_check_from_the_menu(self):
        self.world.set_manifest(UP_TO_DATE)
        self.start(from_menu=True)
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
            ("answers that the service is unavailable", dict(status=503),
             "The update service is unavailable. Try again later."),
            ("redirects", dict(redirect="https://downloads.quillon.example/elsewhere.json", body="moved"), invalid),
            ("answers with text that is not JSON", dict(body="{not json", headers={"Content-Type": "application/json"}),
             invalid),
            ("closes the connection before answering", dict(close_before_head=True), unreachable),
            ("answers after more than 15 seconds", dict(json=UP_TO_DATE, delay=20), unreachable),
        ]
        # One program asks for one check after another. Each check is taken
        # up only once the one before has ended (ask_again), so a failed
        # check that kept its place would stop the next.
        self.world.set_manifest(UP_TO_DATE)
        for n, (what, answer, message) in enumerate(cases, start=1):
            with self.subTest(what):
                if n == 1:
                    self.start(before_asking=lambda: self.world.set_manifest(**answer))
                else:
                    self.world.set_manifest(**answer)
                    self.ask_again(n)
                d = self.dialog("Could Not Check for Updates")
                self.assertEqual(d.text, message + f"\n\nInstalled version: {RUNNING}")
                self.assertEqual(list(d.buttons), ["OK"])
                d.press("OK")
        self.world.set_manifest(UP_TO_DATE)
        self.ask_again(len(cases) + 1)
        self.dialog("Quillon Updates").press("OK")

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

    def test_installs_the_rpm_on_a_machine_whose_packages_rpm_installs(self):
        # The machine has rpm and no dpkg, as the program sees /usr/bin. The
        # release offers a Debian package first and an RPM package beside it,
        # as the release tool writes a manifest.
        rpm_path = worldlib.release_package_path(NEWER, f"quillon-native-app-{NEWER}-1.x86_64.rpm")
        deb_path = worldlib.release_package_path(NEWER, f"quillon-native-app_{NEWER}_amd64.deb")
        size, seed = 4096, f"rpm-{NEWER}"
        self.world.route(worldlib.DOWNLOADS_HOST, rpm_path, package={"size": size, "seed": seed})
        rpm = worldlib.release_artifact(f"https://{worldlib.DOWNLOADS_HOST}{rpm_path}",
                                        worldlib.package_sha256(size, seed), "rpm")
        deb = worldlib.release_artifact(f"https://{worldlib.DOWNLOADS_HOST}{deb_path}", "d" * 64, "deb")
        self.world.set_manifest(worldlib.release_manifest(NEWER, deb, [deb, rpm]))
        before = {tool: len(self.world.records(tool)) for tool in ("pkexec", "rpm", "dpkg")}
        self.start(usr_bin={"dpkg": None, "rpm": self.world.path("bin", "rpm")})
        offer = self.dialog("Quillon Update Available")
        self.assertEqual(offer.text, f"Quillon {NEWER} is available. You have {RUNNING}.\n\n"
                                     "Would you like to install the update now?")
        offer.press("Install Update")
        self.dialog("Update Ready").press("Later")
        call = self.world.records("pkexec")[before["pkexec"]]
        self.assertEqual(call["argv"][:2], ["rpm", "-U"])
        self.assertRegex(os.path.basename(call["argv"][2]), r"^quillon-update-[A-Za-z0-9]{16}\.rpm$")
        self.assertEqual(call["files"][0]["sha256"], rpm["sha256"])
        # pkexec ran the world's rpm, which found the package whole.
        self.assertEqual(self.world.records("rpm")[before["rpm"]]["files"][0]["sha256"], rpm["sha256"])
        self.assertEqual(self.world.records("dpkg")[before["dpkg"]:], [])
        self.assertEqual(self.session.requests(worldlib.DOWNLOADS_HOST, deb_path), [])
        self.assertEqual(self.update_files(), [])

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
            argv = worldlib.Process(fresh.pid).argv
            self.assertEqual(len(argv), 1, argv)
            self.assertTrue(argv[0].endswith("quillon-native-app"), argv)
        finally:
            # The fresh instance owns the single-instance name; left running,
            # it would take over the next test's launch.
            os.kill(fresh.pid, signal.SIGTERM)
            worldlib.wait_for("the restarted program to end", worldlib.Process(fresh.pid).ended, DIALOG_SECONDS)
            worldlib.wait_for("the single-instance name to be free", single_instance_name_is_free, DIALOG_SECONDS)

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
        self.assertFalse(single_instance_name_is_free())
        self.assertTrue(self.session.app.running())
        failed.press("OK")

    def test_no_package_is_left_behind_however_the_program_ends_during_an_update(self):
        def close_window():
            self.session.window().close()

        def send(number):
            return lambda: os.kill(self.session.app.pid, number)

        def close_window_then_terminate():
            # The program waits for the package tool with its window gone;
            # then the session ends (logging out) and asks it to terminate.
            close_window()
            self.world.wait_no_window("Quillon Technician", pid=self.session.app.pid)
            os.kill(self.session.app.pid, signal.SIGTERM)

        # (what happens, what ends the program, how the package is served,
        # whether the package tool gets on before the program ends). The
        # signals are those that ask a program to end: the session ending,
        # Ctrl-C in its terminal, the terminal closing.
        cases = [
            ("the window is closed during the download", close_window, dict(rate=16384), False),
            ("the program is asked to terminate during the download", send(signal.SIGTERM), dict(rate=16384), False),
            ("the program is interrupted during the download", send(signal.SIGINT), dict(rate=16384), False),
            ("the window is closed during the installation", close_window, {}, True),
            ("the program's terminal hangs up during the installation", send(signal.SIGHUP), {}, True),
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

    def test_each_failed_download_or_installation_is_reported_leaves_no_package_and_the_next_update_installs(self):
        def dismissed_prompt():
            self.world.set_standin("pkexec", passthrough=False, exit=126)
            return self.world.offer_release(NEWER, size=4096, fmt="deb")

        def cut_off():
            return self.world.offer_release(NEWER, size=1 << 20, fmt="deb", close_after=65536)

        def wrong_digest():
            release = self.world.offer_release(NEWER, size=4096, fmt="deb")
            release["manifest"]["platforms"]["linux"]["primaryArtifact"]["sha256"] = "F" * 64
            self.world.set_manifest(release["manifest"])
            return release

        retry = "\n\nPlease check your internet connection and try again."
        cases = [
            # (what goes wrong, the failure's title, its text as a pattern, given the release)
            ("the password prompt is dismissed", dismissed_prompt, "Update Installation Failed",
             lambda release: re.escape("Could not complete update installation: Linux package installation failed "
                                       "with exit code 126\n\nYou can continue using the current version.")),
            ("the connection breaks in the middle of the package", cut_off, "Update Download Failed",
             lambda release: re.escape("Could not download update: Error during download: ") + "[^\n]+"
             + re.escape(retry)),
            ("the package is not the one the manifest names", wrong_digest, "Update Download Failed",
             lambda release: re.escape("Could not download update: Integrity error: checksum mismatch (expected "
                                       + "F" * 64 + ", got " + release["sha256"] + ")" + retry)),
        ]
        # One program meets one failure after another: each failed update
        # must end, delete its package and leave the way open to the next.
        self.world.set_manifest(UP_TO_DATE)
        for n, (what, fault, title, text) in enumerate(cases, start=1):
            with self.subTest(what):
                release = {}
                if n == 1:
                    self.start(before_asking=lambda: release.update(fault()))
                else:
                    release.update(fault())
                    self.ask_again(n)
                self.dialog("Quillon Update Available").press("Install Update")
                failed = self.dialog(title)
                self.assertRegex(failed.text, "^" + text(release) + "$")
                self.assert_only_dialog(title)
                failed.press("OK")
                self.assertEqual(self.update_files(), [])
                self.world.set_standin("pkexec")
        self.expect_next_update_installs(len(cases) + 1)

    def test_links_planted_at_package_names_neither_block_the_update_nor_are_followed(self):
        release = self.start_with_offer(NEWER, size=4096, fmt="deb")
        offer = self.dialog("Quillon Update Available")
        # Another user plants links at names a package could take, of the
        # package names' own shape and one named by the clock as such files
        # once were, all pointing at one precious file.
        folder = self.temporary_folder()
        victim = os.path.join(folder, "precious")
        with open(victim, "w") as f:
            f.write("precious")
        stems = ["0000000000000000", "ZZZZZZZZZZZZZZZZ", "aB3dE5gH7jK9mN1p", str(time.time_ns() // 1_000_000)]
        links = [os.path.join(folder, f"quillon-update-{stem}.deb") for stem in stems]
        for link in links:
            os.symlink(victim, link)
        try:
            before = len(self.world.records("pkexec"))
            offer.press("Install Update")
            self.dialog("Update Ready").press("Later")
            call = self.world.records("pkexec")[before]
            self.assertEqual(call["files"][0]["sha256"], release["sha256"])
            self.assertRegex(os.path.basename(call["argv"][2]), r"^quillon-update-[A-Za-z0-9]{16}\.deb$")
            self.assertNotIn(call["argv"][2], links)
            with open(victim) as f:
                self.assertEqual(f.read(), "precious")
            # The planted links are someone else's: left as they were.
            self.assertEqual(self.update_files(), sorted(os.path.basename(link) for link in links))
            self.assertTrue(all(os.readlink(link) == victim for link in links))
        finally:
            for link in links:
                os.unlink(link)
            os.unlink(victim)
        self.assertEqual(self.update_files(), [])


if __name__ == "__main__":
    unittest.main()
