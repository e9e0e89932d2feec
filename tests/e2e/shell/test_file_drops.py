"""A file dragged from another program onto the window, for real: where
the page does not take drops, the workspace stays; the page's own drop zone
still receives the file."""

import json
import os
import pathlib
import subprocess
import unittest

import worldlib
from shellworld import (HELD_SECONDS, LAYOUT, WORKSPACE, Session, click, drawn_late, launch_page_shown, page,
                        page_point)

HERE = os.path.dirname(os.path.abspath(__file__))
NOTES = "Field notes, not yet sent.\n"
# Mouse steps from the source onto the target, as a hand moves.
STEPS = 30
# Drags tried before giving up: under load a first drag sometimes reaches
# nothing.
ATTEMPTS = 3

ZONES = """
<div data-click="zone" style="position:absolute;left:16px;top:10px;width:300px;height:200px;background:#cde">
  drop zone</div>
<div data-click="plain" style="position:absolute;left:16px;top:230px;width:300px;height:200px;background:#eee">
  no drops here</div>
<button data-click="ping" style="position:absolute;left:16px;top:450px;width:300px;height:30px"
  onclick="report({kind: 'ping', href: location.href})">ping</button>
"""

# Every zone reports the first dragenter of each drag (the drag has reached
# the page); only the drop zone takes the drop and reports the file.
PAGE_SCRIPT = LAYOUT + """
  window.addEventListener('pagehide', () => report({kind: 'left'}));
  for (const el of document.querySelectorAll('[data-click]')) {
    el.addEventListener('dragenter', () => report({kind: 'dragenter', zone: el.dataset.click}));
  }
  const zone = document.querySelector('[data-click="zone"]');
  zone.addEventListener('dragover', (event) => event.preventDefault());
  zone.addEventListener('drop', async (event) => {
    event.preventDefault();
    const files = [];
    for (const file of event.dataTransfer.files) files.push({name: file.name, text: await file.text()});
    const types = Array.from(event.dataTransfer.types);
    report({kind: 'drop', types, data: types.map((type) => event.dataTransfer.getData(type)), files});
  });
"""


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True, timeout=15)


class FileDrops(unittest.TestCase):
    def setUp(self):
        self.world = worldlib.World()
        self.world.clear_routes()
        self.file = self.world.path("tmp", "notes.txt")
        with open(self.file, "w") as f:
            f.write(NOTES)
        self.log = self.world.path("drag-source.jsonl")
        open(self.log, "w").close()
        self.source = self.world.launch(["/usr/bin/python3", os.path.join(HERE, "drag_source.py"),
                                         self.file, self.log])

    def tearDown(self):
        self.source.terminate()

    def events(self):
        with open(self.log) as f:
            return [json.loads(line)["event"] for line in f if line.strip()]

    def drag_onto(self, s, source_win, win, layout, zone):
        """Drags the file from the source's button onto a zone of the page and
        drops it once the page has seen the drag arrive."""
        sx, sy, sw, sh = source_win.geometry()
        start = (sx + sw // 2, sy + sh // 2)
        end = page_point(win, layout, zone)
        for _ in range(ATTEMPTS):
            ends = self.events().count("end")
            entered = len(s.reports("dragenter"))
            xdotool("mousemove", "--sync", str(start[0]), str(start[1]))
            xdotool("mousedown", "1")
            for i in range(1, STEPS + 1):
                x = start[0] + (end[0] - start[0]) * i // STEPS
                y = start[1] + (end[1] - start[1]) * i // STEPS
                xdotool("mousemove", "--sync", str(x), str(y))
            try:
                worldlib.wait_for(f"the drag to reach {zone}",
                                  lambda: any(r["data"]["zone"] == zone for r in s.reports("dragenter")[entered:]),
                                  timeout=10)
                reached = True
            except worldlib.WaitTimeout:
                reached = False
            xdotool("mouseup", "1")
            worldlib.wait_for("the drag to end", lambda: self.events().count("end") > ends)
            if reached:
                return
        left = "the page was left" if s.reports("left") else "the page is still there"
        self.fail(f"no drag reached {zone} in {ATTEMPTS} attempts; {left}")

    def test_a_dropped_file_never_replaces_the_workspace_and_drop_zones_still_get_it(self):
        s = Session(self.world, page(PAGE_SCRIPT, body=ZONES))
        try:
            win = s.window()
            source_win = self.world.wait_window("Drag Source", pid=self.source.pid)
            # Out of the way of the page's zones.
            xdotool("windowmove", "--sync", str(source_win.id), "1300", "600")
            layout = s.report("layout")["data"]

            self.drag_onto(s, source_win, win, layout, "plain")
            self.assertIn("data", self.events())  # the window took the dropped file's address
            # The page is still there: its drop zone receives the next file.
            self.drag_onto(s, source_win, win, layout, "zone")
            drop = s.report("drop")["data"]
            self.assertIn("text/uri-list", drop["types"])
            self.assertTrue(any(pathlib.Path(self.file).as_uri() in data for data in drop["data"]), drop)
            # This engine names a dropped file to the page but, since a
            # security fix, gives it neither the file nor its address as a
            # URI list; where it gives the file, it is the one dropped.
            self.assertIn(drop["files"], ([], [{"name": "notes.txt", "text": NOTES}]))

            click(win, layout, "ping")
            self.assertEqual(s.report("ping")["data"]["href"], WORKSPACE + "/")
            self.assertEqual(s.reports("left"), [])
            self.assertEqual(len(s.reports("load")), 1)
        finally:
            s.end()

    def test_a_file_dropped_through_the_launch_page_reaches_the_workspace(self):
        # A file dropped while the launch page still shows goes through it to
        # the workspace's drop zone.
        root, route = drawn_late(body=ZONES, script=PAGE_SCRIPT)
        s = Session(self.world, root, **route)
        try:
            win = s.window()
            source_win = self.world.wait_window("Drag Source", pid=self.source.pid)
            xdotool("windowmove", "--sync", str(source_win.id), "1300", "600")
            layout = s.report("layout")["data"]
            worldlib.wait_for("the launch page on screen", lambda: launch_page_shown(self.world, win),
                              timeout=HELD_SECONDS, poll=0.5)
            self.drag_onto(s, source_win, win, layout, "zone")
            # The launch page was still above the workspace after the drop.
            self.assertTrue(launch_page_shown(self.world, win))
            drop = s.report("drop", timeout=HELD_SECONDS + 40)["data"]
            self.assertIn("text/uri-list", drop["types"])
        finally:
            s.end()


if __name__ == "__main__":
    unittest.main()
