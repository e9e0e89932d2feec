"""Self-test of the demo run (demo.py, as tools/run uses it), inside a world
started with --demo. A bare web view titled like the program stands in for
it, so the run's own logic is tested whatever state the program is in."""

import os
import re
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
WORLD_SOURCE = os.path.dirname(HERE)
# The demo run itself bounds every wait; this only guards the test.
DEMO_LIMIT_SECONDS = 200


class DemoRun(unittest.TestCase):
    def test_the_demo_tours_the_workspace_saves_a_painted_screenshot_and_ends(self):
        with tempfile.TemporaryDirectory() as out:
            r = subprocess.run(
                [sys.executable, "-Es", os.path.join(WORLD_SOURCE, "demo.py"),
                 "--app", os.path.join(WORLD_SOURCE, "webview.py"), "--output", out,
                 "--update-wait", "0", "--",
                 "https://tech.quillon.example/", "--title", "Quillon Technician"],
                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                timeout=DEMO_LIMIT_SECONDS)
            self.assertEqual(r.returncode, 0, r.stdout)
            self.assertIn("the workspace loaded: https://tech.quillon.example/session/?tour=1",
                          r.stdout)
            # Without the shell, the page's tour reaches its own error path.
            self.assertIn("clipboard write-text: failed: The clipboard bridge is not available "
                          "on this page.", r.stdout)
            self.assertIn("sign-in: not tried (the page has no authScheme)", r.stdout)
            shot_line = re.search(r"screenshot: (.*)", r.stdout).group(1)
            self.assertNotIn("not seen painted", shot_line)
            shot = shot_line.strip()
            self.assertEqual(shot, os.path.join(out, "demo-screenshot.png"))
            with open(shot, "rb") as f:
                self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
            # The run closed its program through the window manager.
            self.assertEqual(subprocess.run(["wmctrl", "-l"], stdout=subprocess.PIPE,
                                            text=True).stdout, "")


if __name__ == "__main__":
    unittest.main()
