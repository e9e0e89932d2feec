"""The update flow on the real program: its dialogs read and answered
through the accessibility bus, the download host and the recording package
tools of the test world.  Each check is asked for through the reserved
workspace address, as the workspace does."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "shell"))

import worldlib  # noqa: E402
from shellworld import Session, page  # noqa: E402

# The page asks for a check once the test serves /go: the program's own
# automatic check runs a few seconds after start, and a request made while
# it runs is dropped, so the test lets that one finish first.
CHECK_PAGE = page(script="""
  const poll = setInterval(async () => {
    const answer = await fetch('/go', {cache: 'no-store'});
    if (answer.ok) { clearInterval(poll); location.href = '/__native/check-for-updates'; }
  }, 300);""")
# A manifest whose release is the running one.
UP_TO_DATE = {
    "appId": "quillon-native-app", "channel": "stable", "version": "0.1.49",
    "platforms": {"linux": {"primaryArtifact": {
        "versionedUrl": "https://downloads.quillon.example/native/stable/releases/0.1.49/linux/q.deb",
        "architecture": "x86_64", "sha256": "0" * 64, "format": "deb"}}}}
# Long enough for a loaded two-core machine to show a dialog.
DIALOG_SECONDS = 60


class UpdateDialogs(unittest.TestCase):
    def setUp(self):
        self.world = worldlib.World()
        self.world.clear_routes()
        self.session = None

    def tearDown(self):
        if self.session:
            self.session.end()
        self.world.set_standin("pkexec")

    def start(self):
        after = self.world.last_seq()
        self.session = Session(self.world, CHECK_PAGE)
        self.world.wait_request(worldlib.DOWNLOADS_HOST, worldlib.MANIFEST_PATH, timeout=DIALOG_SECONDS, after=after)
        time.sleep(2)  # the automatic check ends moments after its answer
        self.world.route("tech.quillon.example", "/go", body="go")
        return self.session

    def dialog(self, title):
        return self.world.wait_dialog(title, pid=self.session.app.pid, timeout=DIALOG_SECONDS)

    def test_reports_an_up_to_date_release(self):
        self.world.set_manifest(UP_TO_DATE)
        self.start()
        d = self.dialog("Quillon Updates")
        self.assertEqual(d.text, "Quillon 0.1.49 is up to date.")
        self.assertEqual(list(d.buttons), ["OK"])
        d.press("OK")
        manifest_requests = self.session.requests(worldlib.DOWNLOADS_HOST, worldlib.MANIFEST_PATH)
        self.assertTrue(manifest_requests)
        self.assertEqual(manifest_requests[0]["headers"].get("Cache-Control"), "no-cache")

    def test_stays_silent_when_the_automatic_check_finds_the_release_up_to_date(self):
        self.world.set_manifest(UP_TO_DATE)
        after = self.world.last_seq()
        self.session = Session(self.world, page())
        self.session.window()
        self.world.wait_request(worldlib.DOWNLOADS_HOST, worldlib.MANIFEST_PATH, timeout=DIALOG_SECONDS, after=after)
        # A dialog would follow the answer within moments; give it ample time.
        with self.assertRaises(worldlib.WaitTimeout):
            self.world.wait_dialog(None, pid=self.session.app.pid, timeout=8)

    def test_reports_an_unavailable_service(self):
        self.world.set_manifest({}, status=503)
        self.start()
        d = self.dialog("Could Not Check for Updates")
        self.assertEqual(d.text, "The update service is unavailable. Try again later.\n\nInstalled version: 0.1.49")

    def test_installs_an_accepted_deb_through_pkexec_and_offers_a_restart(self):
        release = self.world.offer_release("0.1.50", size=1 << 20, fmt="deb")
        self.start()
        offer = self.dialog("Quillon Update Available")
        self.assertEqual(offer.text, "Quillon 0.1.50 is available. You have 0.1.49.\n\n"
                                     "Would you like to install the update now?")
        self.assertEqual(sorted(offer.buttons), ["Install Update", "Later"])
        before = len(self.world.records("pkexec"))
        offer.press("Install Update")
        ready = self.dialog("Update Ready")
        self.assertEqual(ready.text, "Quillon 0.1.50 was installed successfully.\n\n"
                                     "Restart Quillon now to finish updating?")
        call = self.world.records("pkexec")[before]
        self.assertEqual(call["argv"][:2], ["dpkg", "-i"])
        self.assertEqual(call["files"][0]["sha256"], release["sha256"])
        self.assertFalse(os.path.exists(call["argv"][2]))  # deleted after the installation
        ready.press("Later")

    def test_reports_a_dismissed_authentication_prompt(self):
        self.world.offer_release("0.1.50", size=4096, fmt="deb")
        self.world.set_standin("pkexec", passthrough=False, exit=126)
        self.start()
        self.dialog("Quillon Update Available").press("Install Update")
        failed = self.dialog("Update Installation Failed")
        self.assertEqual(failed.text, "Could not complete update installation: Linux package installation failed "
                                      "with exit code 126\n\nYou can continue using the current version.")

    def test_reports_a_digest_mismatch(self):
        release = self.world.offer_release("0.1.50", size=4096, fmt="deb")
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
