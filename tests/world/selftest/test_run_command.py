"""The run command's demo with the real program, inside a world started with
--demo: the program opens its window on the demo workspace, and the run
saves a screenshot of the painted page and ends the program."""

import os
import re
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
WORLD_SOURCE = os.path.dirname(HERE)
# The demo run bounds each of its own waits; this only guards the test.
DEMO_LIMIT_SECONDS = 200


class RunCommand(unittest.TestCase):
    def test_the_program_opens_on_the_demo_workspace_and_the_run_saves_its_screenshot(self):
        app = os.environ["QUILLON_APP"]
        with tempfile.TemporaryDirectory() as out:
            r = subprocess.run(
                [sys.executable, "-Es", os.path.join(WORLD_SOURCE, "demo.py"),
                 "--app", app, "--output", out, "--update-wait", "0"],
                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                timeout=DEMO_LIMIT_SECONDS)
            self.assertEqual(r.returncode, 0, r.stdout)
            self.assertIn("the workspace loaded: https://tech.quillon.example/session/?tour=1 "
                          "(shell version 0.1.49)", r.stdout)
            shot_line = re.search(r"screenshot: (.*)", r.stdout).group(1)
            self.assertEqual(shot_line, os.path.join(out, "demo-screenshot.png"), r.stdout)
            with open(shot_line, "rb") as f:
                self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
        # The program was closed as a person would close it, and is gone.
        self.assertEqual(subprocess.run(["wmctrl", "-l"], stdout=subprocess.PIPE,
                                        text=True).stdout, "")


if __name__ == "__main__":
    unittest.main()
