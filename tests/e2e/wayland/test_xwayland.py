"""The program in a Wayland session with XWayland (run-world --display
wayland): it opens its window on XWayland, so the window and the clipboard
share one X server, and the compositor carries that clipboard to native
Wayland clients both ways."""

import os
import unittest

import worldlib
from waylandworld import (DIALOG_SECONDS, PICTURE, PIXELS, TITLE, WAYLAND_TEXT, Workspace, WorldTest,
                          check_the_launch_page_through_atspi, check_the_update_flow_through_atspi, read_png,
                          rgba_of)
OK = {"ok": True, "value": None}


def xwayland_display():
    """The display that the world's XWayland serves (its first argument)."""
    servers = worldlib.processes(lambda p: p.name == "Xwayland")
    return servers[0].argv[1] if servers else None


class WithXWayland(WorldTest):
    def test_the_window_is_an_x11_client_of_xwayland_and_shows_the_launch_page(self):
        self.assertEqual(os.environ["QUILLON_WORLD_DISPLAY"], "wayland")
        self.assertNotIn("GDK_BACKEND", os.environ)
        self.assertEqual(xwayland_display(), os.environ["DISPLAY"])
        # The workspace holds its answer back, so the launch page stays.
        self.session = Workspace(self.world, delay=DIALOG_SECONDS)
        # A window of the program's process in XWayland's client list, which
        # the compositor keeps as the X11 window manager.
        win = self.world.wait_window(TITLE, pid=self.session.app.pid, timeout=DIALOG_SECONDS)
        self.assertTrue(win.exists())
        self.assertIn(f'Quillon: display: X11 "{os.environ["DISPLAY"]}", before Wayland '
                      f'"{os.environ["WAYLAND_DISPLAY"]}", so that the window and the clipboard share one X server',
                      self.session.stderr_lines())
        check_the_launch_page_through_atspi(self, self.world, self.session)

    def test_a_gdk_backend_the_user_set_decides_and_the_clipboard_still_works(self):
        self.session = s = Workspace(self.world, extra_env={"GDK_BACKEND": "wayland"})
        s.loaded()
        self.world.wait_accessible_window(TITLE, pid=s.app.pid, timeout=DIALOG_SECONDS)
        self.assertIn(f'Quillon: display: Wayland "{os.environ["WAYLAND_DISPLAY"]}", as GDK_BACKEND="wayland" asks',
                      s.stderr_lines())
        self.assertEqual(self.world.find_windows(TITLE, pid=s.app.pid), [])
        # The clipboard core still reaches XWayland.
        self.assertEqual(s.write_text("chosen by the user"), OK)
        self.assertEqual(self.world.clipboard_text(), "chosen by the user")

    def test_the_workspace_loads_and_text_and_images_cross_with_xclip_both_ways(self):
        self.session = s = Workspace(self.world)
        load = s.loaded()
        self.assertEqual(load["title"], "e2e")
        self.assertTrue(load["hasClipboard"])

        self.world.set_clipboard_text("from xclip\r\nline ✓")
        worldlib.wait_for("xclip to offer text", lambda: "UTF8_STRING" in self.world.clipboard_targets())
        self.assertEqual(s.read(), {"ok": True, "value": {"kind": "text", "text": "from xclip\r\nline ✓"}})

        self.assertEqual(s.write_text("from the page ✓"), OK)
        self.assertEqual(self.world.clipboard_text(), "from the page ✓")

        self.world.set_clipboard_png(PICTURE)
        worldlib.wait_for("xclip to offer the image", lambda: "image/png" in self.world.clipboard_targets())
        self.assertEqual(rgba_of(read_png(self, s.read())), PIXELS)

        self.assertEqual(s.write_text("between"), OK)
        self.assertEqual(s.write_png(PICTURE), OK)
        self.assertEqual(rgba_of(self.world.clipboard_png()), PIXELS)

    def test_text_and_images_cross_with_a_native_wayland_client_both_ways(self):
        self.session = s = Workspace(self.world)
        s.loaded()

        self.assertEqual(s.write_text("to wayland ✓"), OK)
        worldlib.wait_for("the page's text on the Wayland clipboard",
                          lambda: self.world.wayland_clipboard(WAYLAND_TEXT) == "to wayland ✓".encode())

        self.world.set_wayland_clipboard("from wayland ✓".encode(), WAYLAND_TEXT)
        worldlib.wait_for("the Wayland client's text on the X11 clipboard",
                          lambda: self.world.clipboard_text() == "from wayland ✓")
        self.assertEqual(s.read(), {"ok": True, "value": {"kind": "text", "text": "from wayland ✓"}})

        self.assertEqual(s.write_png(PICTURE), OK)
        png = worldlib.wait_for("the page's image on the Wayland clipboard",
                                lambda: "image/png" in self.world.wayland_clipboard_types()
                                and self.world.wayland_clipboard("image/png"))
        self.assertEqual(rgba_of(png), PIXELS)

        self.world.set_wayland_clipboard(PICTURE, "image/png")
        worldlib.wait_for("the Wayland client's image on the X11 clipboard",
                          lambda: "image/png" in self.world.clipboard_targets())
        self.assertEqual(rgba_of(read_png(self, s.read())), PIXELS)

    def test_the_update_dialogs_are_x11_windows_read_and_answered_through_atspi(self):
        offer = check_the_update_flow_through_atspi(self, self.world)
        self.assertIsNotNone(offer.window, "the dialog has no X11 window")


if __name__ == "__main__":
    unittest.main()
