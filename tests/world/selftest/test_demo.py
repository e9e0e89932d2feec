"""The demo run (demo.py, as tools/run uses it), inside a world started with
--demo: once with a bare web view titled like the program standing in for it,
so the run's own logic is tested whatever state the program is in, and once
with the real program ($QUILLON_APP)."""

import os
import re
import subprocess
import sys
import tempfile
import unittest

import worldlib

HERE = os.path.dirname(os.path.abspath(__file__))
WORLD_SOURCE = os.path.dirname(HERE)
# The demo run bounds each of its own waits; this only guards the test.
DEMO_LIMIT_SECONDS = 200


class DemoRun(unittest.TestCase):
    def run_demo(self, app, out, *program_args):
        """The run's output, after checking that it succeeded, saved a
        screenshot of the painted workspace and closed its program."""
        r = subprocess.run(
            [sys.executable, "-Es", os.path.join(WORLD_SOURCE, "demo.py"),
             "--app", app, "--output", out, "--update-wait", "0", "--", *program_args],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
            timeout=DEMO_LIMIT_SECONDS)
        self.assertEqual(r.returncode, 0, r.stdout)
        shot = re.search(r"screenshot: (.*)", r.stdout).group(1)
        self.assertEqual(shot, os.path.join(out, "demo-screenshot.png"), r.stdout)
        with open(shot, "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
        # The program was closed as a person would close it, and is gone.
        self.assertEqual(subprocess.run(["wmctrl", "-l"], stdout=subprocess.PIPE,
                                        text=True).stdout, "")
        return r.stdout

    def test_the_demo_tours_the_workspace_saves_a_painted_screenshot_and_ends(self):
        with tempfile.TemporaryDirectory() as out:
            stdout = self.run_demo(os.path.join(WORLD_SOURCE, "webview.py"), out,
                                   "https://tech.quillon.example/", "--title", "Quillon Technician")
        self.assertIn("the workspace loaded: https://tech.quillon.example/session/?tour=1\n", stdout)
        # Without the shell, the page's tour reaches its own error path.
        self.assertIn("clipboard write-text: failed: The clipboard bridge is not available "
                      "on this page.", stdout)
        self.assertIn("sign-in: not tried (the page has no authScheme)", stdout)

    def test_the_program_opens_on_the_demo_workspace_and_the_run_saves_its_screenshot(self):
        with tempfile.TemporaryDirectory() as out:
            stdout = self.run_demo(os.environ["QUILLON_APP"], out)
        self.assertIn("the workspace loaded: https://tech.quillon.example/session/?tour=1 "
                      f"(shell version {worldlib.running_version()})", stdout)


if __name__ == "__main__":
    unittest.main()
