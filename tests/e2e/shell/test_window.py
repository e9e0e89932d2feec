"""The main window: the launch page, the hand-over to the workspace (or to
what the window's view shows when no workspace comes), the reserved update
address, and closing the window."""

import os
import subprocess
import unittest

import worldlib
from shellworld import (EYEBROW_RED, HELD_SECONDS, LAYOUT, PAGE_BACKGROUND, SENTINEL, TRACED, WORKSPACE,
                        WORKSPACE_BLUE, Session, click, drawn_late, forget_state, has_colour, launch_page_shown, page,
                        pixels, state_file, tiles, wait_launch_page_gone)


class MainWindow(unittest.TestCase):
    def setUp(self):
        self.world = worldlib.World()
        self.world.clear_routes()
        # A test that resizes the window must not change the size the next
        # one opens at.
        forget_state()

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

    def test_the_launch_page_goes_when_the_workspace_sends_nothing_to_show(self):
        # An answer without a page ends the load without a commit: nothing
        # more will come, so the window does not stay on the launch page.
        s = Session(self.world, "", extra_env=TRACED, status=204)
        try:
            win = s.window()
            self.world.wait_request("tech.quillon.example", "/", after=s.after_seq)
            wait_launch_page_gone(s.app)
            self.assertFalse(launch_page_shown(self.world, win))
        finally:
            s.end()

    def test_the_window_opens_at_its_size_and_hands_over_without_a_way_back(self):
        script = """
          report({kind: 'history', length: history.length});
          history.back();
        """ + SENTINEL
        # A damaged state file counts as none.
        os.makedirs(os.path.dirname(state_file()), exist_ok=True)
        with open(state_file(), "w") as f:
            f.write('{"windows": {"main": {"width": 900, "height": ')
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
            # Going back left nothing: the page is still there once the
            # window has decided the sentinel's navigation after it.
            self.assertEqual(s.sentinel()["href"], WORKSPACE + "/")
            self.assertEqual(len(s.requests("tech.quillon.example", "/")), 1)
            self.assertEqual(s.close(), 0)
        finally:
            s.end()

    def test_a_click_reaches_the_workspace_while_the_launch_page_still_shows(self):
        # A click made while the launch page still shows goes through it to
        # the workspace; the engine hands it to the page once the page has
        # drawn.
        root, route = drawn_late(body=tiles(("ping", "ping", {"onclick": "report({kind: 'ping'})"})), script=LAYOUT)
        s = Session(self.world, root, **route)
        try:
            win = s.window()
            layout = s.report("layout")["data"]
            worldlib.wait_for("the launch page on screen", lambda: launch_page_shown(self.world, win),
                              timeout=HELD_SECONDS, poll=0.5)
            click(win, layout, "ping")
            # The launch page was still above the workspace after the click,
            # so the click was made through it.
            self.assertTrue(launch_page_shown(self.world, win))
            s.report("ping", timeout=HELD_SECONDS + 40)
        finally:
            s.end()

    def test_a_navigation_to_the_reserved_address_is_cancelled_and_the_page_stays(self):
        reserved = WORKSPACE + "/__native/check-for-updates"
        script = f"location.href = {reserved!r};" + SENTINEL + f"location.href = {reserved + '?again=1'!r};"
        s = Session(self.world, page(script))
        try:
            s.window()
            self.assertEqual(s.sentinel()["href"], WORKSPACE + "/")
            # The same address with a query is an ordinary page, and the
            # only one that reached the server: a navigation the window had
            # let through would have asked before the sentinel's.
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
