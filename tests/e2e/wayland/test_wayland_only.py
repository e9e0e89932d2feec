"""The program in a Wayland session without XWayland (run-world --display
wayland-only): there is no X display, so everything is read through AT-SPI
and the page's reports.  The window, the menu, the dialogs, sign-in and
updates work; the clipboard commands say what they need."""

import os
import subprocess
import unittest

from waylandworld import (DIALOG_SECONDS, NEEDS_X11, PICTURE, TITLE, WAYLAND_TEXT, Session, Workspace, WorldTest,
                          check_the_launch_page_through_atspi, check_the_update_flow_through_atspi, page,
                          running_version)

START = "https://tech.quillon.example/api/auth/supabase/native-start?provider=x&scheme=quillon&state=wl"


class WaylandOnly(WorldTest):
    def test_the_program_opens_its_window_on_wayland_and_shows_the_launch_page(self):
        self.assertEqual(os.environ["QUILLON_WORLD_DISPLAY"], "wayland-only")
        self.assertNotIn("DISPLAY", os.environ)
        self.assertNotIn("GDK_BACKEND", os.environ)
        # The workspace holds its answer back, so the launch page stays.
        self.session = Workspace(self.world, delay=DIALOG_SECONDS)
        self.world.wait_accessible_window(TITLE, pid=self.session.app.pid, timeout=DIALOG_SECONDS)
        self.assertIn(f'Quillon: display: Wayland "{os.environ["WAYLAND_DISPLAY"]}"; no X11 display is set',
                      self.session.stderr_lines())
        check_the_launch_page_through_atspi(self, self.world, self.session)

    def test_the_workspace_loads_and_every_clipboard_command_says_it_needs_an_x11_display(self):
        # A Wayland client holds the clipboard; the program cannot reach it.
        self.world.set_wayland_clipboard(b"from wayland", WAYLAND_TEXT)
        self.session = s = Workspace(self.world)
        self.assertTrue(s.loaded()["hasClipboard"])
        refused = {"ok": False, "error": NEEDS_X11}
        self.assertEqual(s.read(), refused)
        self.assertEqual(s.write_text("from the page"), refused)
        self.assertEqual(s.write_png(PICTURE), refused)
        # Arguments are still checked first, with their own messages.
        self.assertEqual(s.clipboard("write", {"kind": "html", "text": "x"}),
                         {"ok": False, "error": "invalid args `payload` for command `clipboard_write`: "
                                                "unknown variant `html`, expected `text` or `image`"})
        # The program keeps running, and the Wayland clipboard is untouched.
        self.assertEqual(s.read(), refused)
        self.assertTrue(s.app.running())
        self.assertEqual(self.world.wayland_clipboard(WAYLAND_TEXT), b"from wayland")

    def test_the_update_dialogs_are_read_and_answered_through_atspi(self):
        offer = check_the_update_flow_through_atspi(self, self.world)
        # GTK draws the dialog's title bar itself; there is no X11 window.
        self.assertIsNone(offer.window)

    def test_the_menu_opens_the_about_box(self):
        self.session = Session(self.world, page())
        self.world.wait_accessible_window(TITLE, pid=self.session.app.pid, timeout=DIALOG_SECONDS)
        self.world.activate_menu_item(self.session.app.pid, ["Help", "About Quillon"])
        about = self.world.wait_dialog("About Quillon", pid=self.session.app.pid, timeout=DIALOG_SECONDS)
        self.assertIn("Quillon", about.labels)
        self.assertIn(running_version(), about.labels)
        about.press("Close")
        self.world.wait_no_dialog("About Quillon", pid=self.session.app.pid)

    def test_a_sign_in_goes_to_the_browser_and_its_callback_reaches_the_page(self):
        self.session = s = Workspace(self.world)
        s.loaded()
        calls = len(self.world.records("xdg-open"))
        s.navigate(START)
        self.assertEqual(self.world.wait_record("xdg-open", after=calls)["argv"], [START])
        # The browser's callback starts the program again, which hands it to
        # the running one over the session bus.
        after = len(self.world.reports())
        later = subprocess.run([os.environ["QUILLON_APP"], "quillon://auth/callback?code=wayland-1"],
                               capture_output=True, timeout=DIALOG_SECONDS)
        self.assertEqual((later.returncode, later.stdout, later.stderr), (0, b"", b""))
        event = self.world.wait_report(lambda r: r["data"].get("kind") == "auth-event", after=after)
        self.assertEqual(event["data"]["pending"], {"code": "wayland-1"})


if __name__ == "__main__":
    unittest.main()
