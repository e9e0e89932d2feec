"""The main window: the launch page, the hand-over to the workspace, the
reserved update address, and closing the window."""

import os
import subprocess
import unittest

import worldlib
from shellworld import LAYOUT, TITLE, WORKSPACE, Session, click, page, tiles

# Colours of the launch page (its background and its red "eyebrow" line).
PAGE_BACKGROUND = (0xF4, 0xF7, 0xFB)
EYEBROW_RED = (0xC4, 0x16, 0x1C)
# A workspace background that the launch page does not have.
WORKSPACE_BLUE = (0x12, 0x56, 0x9A)


def pixels(png_path):
    """The screenshot as a set of RGB triples (ImageMagick's text dump)."""
    out = subprocess.run(["convert", png_path, "-depth", "8", "-unique-colors", "txt:-"],
                         check=True, capture_output=True, text=True, timeout=30).stdout
    colours = set()
    for line in out.splitlines()[1:]:
        hexpart = line.split("#")[1][:6]
        colours.add(tuple(int(hexpart[i:i + 2], 16) for i in (0, 2, 4)))
    return colours


def has_colour(colours, wanted, tolerance=6):
    return any(all(abs(a - b) <= tolerance for a, b in zip(c, wanted)) for c in colours)


class MainWindow(unittest.TestCase):
    def setUp(self):
        self.world = worldlib.World()
        self.world.clear_routes()

    def test_the_launch_page_shows_while_the_workspace_is_held_back(self):
        # The workspace does not answer for a while: the window keeps showing
        # the launch page meanwhile.
        s = Session(self.world, page(), delay=40)
        try:
            win = s.window()
            self.world.wait_request("tech.quillon.example", "/", after=s.after_seq, timeout=40)
            # The page paints in its own time on a loaded machine: look again
            # until it shows (bounded), keeping the last screenshot to inspect.
            shot = self.world.path("logs", "launch-page.png")

            def painted():
                colours = pixels(self.world.screenshot(shot, window=win))
                return has_colour(colours, PAGE_BACKGROUND) and has_colour(colours, EYEBROW_RED)
            worldlib.wait_for("the launch page's background and red eyebrow line on screen", painted, timeout=30,
                              poll=0.5)
            # At the minimum size the page still shows in one column.
            subprocess.run(["xdotool", "windowsize", str(win.id), "390", "720"], check=True, timeout=15)
            shot = self.world.path("logs", "launch-page-minimum.png")
            worldlib.wait_for("the launch page at the minimum window size", painted, timeout=30, poll=0.5)
            # The window never shrinks below its minimum size. The window
            # manager deals with requests in order, so once it has granted a
            # later, larger one, it has answered the small one.
            with win.watch_sizes(self.world) as watch:
                subprocess.run(["xdotool", "windowsize", str(win.id), "200", "200"], check=True, timeout=15)
                subprocess.run(["xdotool", "windowsize", str(win.id), "400", "740"], check=True, timeout=15)
                given = watch.wait_size(400, 740, timeout=30)
            self.assertTrue(all(width >= 390 and height >= 720 for width, height in given), given)
        finally:
            s.end()

    def test_the_window_opens_at_its_size_and_hands_over_without_a_way_back(self):
        script = """
          report({kind: 'history', length: history.length});
          history.back();
          setTimeout(() => report({kind: 'after-back', href: location.href}), 2000);
        """
        s = Session(self.world, page(script, body="<style>body { background: #12569a; }</style>"))
        try:
            win = s.window()
            _, _, width, height = win.geometry()
            self.assertEqual((width, height), (1280, 860))
            load = s.report("load")
            self.assertEqual(load["data"]["href"], WORKSPACE + "/")
            # Once the workspace has drawn, the launch page above it goes.
            shot = self.world.path("logs", "workspace.png")

            def workspace_shown():
                colours = pixels(self.world.screenshot(shot, window=win))
                return has_colour(colours, WORKSPACE_BLUE) and not has_colour(colours, EYEBROW_RED)
            worldlib.wait_for("the workspace on screen in place of the launch page", workspace_shown, timeout=30,
                              poll=0.5)
            # The launch page never moved the window's view: the workspace is
            # its only entry.
            self.assertEqual(s.report("history")["data"]["length"], 1)
            self.assertEqual(s.report("after-back")["data"]["href"], WORKSPACE + "/")
            self.assertEqual(len(s.requests("tech.quillon.example", "/")), 1)
            self.assertEqual(s.close(), 0)
        finally:
            s.end()

    def test_a_click_reaches_the_workspace_while_the_launch_page_still_shows(self):
        # The workspace is ready for input but has not drawn yet: the rest of
        # its page is held back, and what has come so far is too little to
        # draw, so the launch page stays above it. A click made meanwhile goes
        # through the launch page to the workspace; the engine hands it to
        # the page once the page has drawn.
        head = f"""<!doctype html><html><head><meta charset="utf-8"><title>e2e</title>
<script src="/world.js"></script></head><body>
{tiles(("ping", "ping", {"onclick": "report({kind: 'ping'})"}))}
<script>
const report = (data) => window.worldReport(data);
{LAYOUT}
</script>"""
        held = 25
        s = Session(self.world, head + "<p>the rest</p></body></html>",
                    delay_body={"after": len(head.encode()), "seconds": held})
        try:
            win = s.window()
            layout = s.report("layout")["data"]
            shot = self.world.path("logs", "launch-page-above.png")

            def launch_page_shown():
                return has_colour(pixels(self.world.screenshot(shot, window=win)), EYEBROW_RED)
            worldlib.wait_for("the launch page on screen", launch_page_shown, timeout=held, poll=0.5)
            click(win, layout, "ping")
            # The launch page was still above the workspace after the click,
            # so the click was made through it.
            self.assertTrue(launch_page_shown())
            s.report("ping", timeout=held + 40)
        finally:
            s.end()

    def test_a_navigation_to_the_reserved_address_is_cancelled_and_the_page_stays(self):
        reserved = WORKSPACE + "/__native/check-for-updates"
        script = f"""
          location.href = {reserved!r};
          setTimeout(() => {{
            report({{kind: 'stayed', href: location.href}});
            location.href = {reserved + '?again=1'!r};
          }}, 2000);
        """
        s = Session(self.world, page(script))
        try:
            s.window()
            self.assertEqual(s.report("stayed")["data"]["href"], WORKSPACE + "/")
            # The same address with a query is an ordinary page.
            self.world.wait_request("tech.quillon.example", "/__native/check-for-updates", after=s.after_seq)
            served = s.requests("tech.quillon.example", "/__native/check-for-updates")
            self.assertEqual([r["query"] for r in served], ["again=1"])
            self.assertEqual(s.close(), 0)
        finally:
            s.end()

    def test_the_about_box_names_the_product_and_its_version(self):
        s = Session(self.world, page())
        try:
            s.window()
            s.report("load")
            self.world.activate_menu_item(s.app.pid, ["Help", "About Quillon"])
            about = self.world.wait_dialog("About Quillon", pid=s.app.pid)
            self.assertIn("Quillon", about.labels)
            self.assertIn(worldlib.running_version(), about.labels)
        finally:
            s.end()


if __name__ == "__main__":
    unittest.main()
