"""The update check of a program built to trust two signing keys (the test
build of this folder's CMakeLists.txt), with its dialogs read through the
accessibility bus.  The manifests are signed with the release tool, with the
build's test keys and with a key of the test's own that the build does not
trust."""

import json
import os
import subprocess
import tempfile
import unittest

import worldlib
from shellworld import CHECK_PAGE, Session

TOOL = os.environ["QUILLON_RELEASE_MANIFEST"]
KEYS = os.environ["QUILLON_TEST_KEYS"]
RUNNING = os.environ["QUILLON_VERSION"]
major, minor, patch = RUNNING.split(".")
NEWER = f"{major}.{minor}.{int(patch) + 1}"
SIGNATURE_PATH = worldlib.MANIFEST_PATH + ".sig"
INVALID = "The release service returned invalid update information."
# Long enough for a loaded two-core machine to show a dialog.
DIALOG_SECONDS = 60
# How long one ask waits for its check to fetch the manifest before the page
# asks again: an ask made while another check runs is dropped.
ASK_AGAIN_SECONDS = 3



def run(*cmd):
    result = subprocess.run(cmd, capture_output=True, text=True)
    if result.returncode != 0:
        raise AssertionError(f"{cmd} failed: {result.stdout}{result.stderr}")
    return result


class SignedUpdate(unittest.TestCase):
    def setUp(self):
        self.world = worldlib.World()
        self.world.clear_routes()
        self.dir = tempfile.mkdtemp(prefix="signed-update-", dir=self.world.path())
        self.asks = 0
        self.session = None
        # A key the build does not trust, made by the release tool.
        run(TOOL, "keygen", "--output-dir", os.path.join(self.dir, "keys"), "--name", "stranger")
        self.manifest_file = os.path.join(self.dir, "download-manifest.json")
        with open(self.manifest_file, "w") as f:
            json.dump(self.world.offer_release(NEWER, size=4096, fmt="deb")["manifest"], f, indent=2)

    def tearDown(self):
        if self.session:
            self.session.end()

    def publish_signed_with(self, key):
        """Signs the manifest file with the release tool and serves both
        files exactly as they are on disk."""
        run(TOOL, "sign", "--key", key, self.manifest_file)
        with open(self.manifest_file) as f:
            self.world.set_manifest(f.read())
        with open(self.manifest_file + ".sig") as f:
            self.world.route(worldlib.DOWNLOADS_HOST, SIGNATURE_PATH, body=f.read())

    def ask_for_a_check(self):
        """Has the page ask for a check until the program takes one up and
        fetches the manifest.  The program drops an ask while another check
        runs (its automatic one, or one whose dialog was just answered), so
        a dropped ask is repeated; an ask taken up keeps the checking flag
        set until its dialog is answered, so a repeated ask never starts a
        second check."""
        after = self.world.last_seq()

        def taken():
            self.asks += 1
            text = f"go {self.asks}"
            reports = len(self.world.reports())
            self.world.route("tech.quillon.example", "/go", body=text)
            self.world.wait_report(lambda r: r["data"] == {"kind": "asked", "text": text}, DIALOG_SECONDS,
                                   f"the page's report that it asked ({text})", after=reports)
            try:
                return worldlib.wait_for(
                    "the check to fetch the manifest",
                    lambda: any(r["seq"] > after
                                for r in self.world.requests(worldlib.DOWNLOADS_HOST, worldlib.MANIFEST_PATH)),
                    ASK_AGAIN_SECONDS, poll=0.2)
            except worldlib.WaitTimeout:
                return None
        worldlib.wait_for("the program to take up a check", taken, DIALOG_SECONDS, poll=0)

    def dialog(self, title):
        return self.world.wait_dialog(title, pid=self.session.app.pid, timeout=DIALOG_SECONDS)

    def test_offers_only_a_release_whose_manifest_a_trusted_key_signed(self):
        # Signed with a key the build does not trust: the automatic check at
        # start stays silent, the user's check says the information is invalid.
        self.publish_signed_with(os.path.join(self.dir, "keys", "stranger.key"))
        after = self.world.last_seq()
        self.session = Session(self.world, CHECK_PAGE)
        self.world.wait_request(worldlib.DOWNLOADS_HOST, SIGNATURE_PATH, timeout=DIALOG_SECONDS, after=after)
        self.ask_for_a_check()
        refused = self.dialog("Could Not Check for Updates")
        self.assertEqual(refused.text, f"{INVALID}\n\nInstalled version: {RUNNING}")
        # The automatic check ended before the user's was taken up; had it
        # shown a dialog, that dialog would still be open.
        self.assertEqual([d.title for d in self.world.dialogs(pid=self.session.app.pid)],
                         ["Could Not Check for Updates"])
        refused.press("OK")

        # Signed again with the successor key of a rotation: offered.
        self.publish_signed_with(os.path.join(KEYS, "successor.key"))
        self.ask_for_a_check()
        offer = self.dialog("Quillon Update Available")
        self.assertEqual(offer.text, f"Quillon {NEWER} is available. You have {RUNNING}.\n\n"
                                     "Would you like to install the update now?")
        offer.press("Later")

        # Every check asked for the signature beside the manifest, fresh.
        signatures = self.session.requests(worldlib.DOWNLOADS_HOST, SIGNATURE_PATH)
        self.assertGreaterEqual(len(signatures), 3)
        self.assertTrue(all(r["headers"].get("Cache-Control") == "no-cache" for r in signatures))


if __name__ == "__main__":
    unittest.main()
