"""A workspace that cannot be reached, over one start of the program: the
window says so in a panel of its own, in place of the engine's error text,
with "Try Again" (pressed as a screen reader does, and with F5 and Enter);
it comes back by itself when the desktop says the network is back, and from
time to time while there is one; a certificate that is not trusted is
refused, with no way past it.

The world's network starts without a default route, so the desktop's
network monitor (GIO's, reading the kernel's routes) says there is no
network, and the window tries again on its own only when the test adds one.
Until then each attempt is one the test asked for."""

import subprocess
import unittest

import worldlib
from shellworld import Session, launch_page_shown, page

HOST = "tech.quillon.example"
HEADING = "The workspace cannot be reached"
TRY_AGAIN = "Try Again"
CUT = f"The server {HOST} cut the connection."
NOTE_OFFLINE = "Quillon tries again as soon as the network is back."
NOTE_RETRYING = "Quillon keeps trying by itself."
UNTRUSTED = "The security certificate of localhost is not trusted, so Quillon did not connect to it."

# The workspace page, which reports its load.
WORKSPACE = page()


def panel_contents(button):
    """The role and name of each part of the panel that holds `button`."""
    panel = button.get_parent()
    return [(part.get_role_name(), part.get_name())
            for part in (panel.get_child_at_index(i) for i in range(panel.get_child_count()))]


class Unreachable(unittest.TestCase):
    def setUp(self):
        self.world = worldlib.World()
        self.world.clear_routes()

    def panel(self, s, line, note):
        """Waits for the panel to say `line` and `note`; answers its button."""
        pid = s.app.pid
        self.world.wait_accessible(pid, "label", line, timeout=40)
        self.world.wait_accessible(pid, "label", note, timeout=40)
        button = self.world.wait_accessible(pid, "push button", TRY_AGAIN)
        worldlib.wait_for("the panel to hold its heading, the reason, the note and one button",
                          lambda: panel_contents(button) == [("heading", HEADING), ("label", line), ("label", note),
                                                             ("push button", TRY_AGAIN)], timeout=20)
        return button

    def wait_panel_gone(self, s):
        worldlib.wait_for("the panel to go",
                          lambda: self.world.find_accessible(s.app.pid, "push button", TRY_AGAIN) is None)

    def wait_load(self, s, after, timeout=40):
        worldlib.wait_for("the workspace to load", lambda: len(s.reports("load")) > after, timeout=timeout)

    def key(self, win, keys):
        subprocess.run(["xdotool", "windowactivate", "--sync", str(win.id)], check=True, timeout=15)
        subprocess.run(["xdotool", "key", keys], check=True, timeout=15)

    def reload_onto(self, s, win, **route):
        """Routes the workspace's root with `route` and reloads the page with
        F5; answers the route."""
        self.wait_panel_gone(s)
        broken = self.world.route(HOST, "/", **route)
        self.key(win, "F5")
        return broken

    def test_the_panel_its_button_and_the_ways_back(self):
        w = self.world
        # The workspace's root cuts every connection from the start.
        s = Session(w, WORKSPACE, close_before_head=True)
        self.addCleanup(s.end)
        win = s.window()

        # -- The panel stands in for the engine's error text, with the launch
        # page gone for good.
        button = self.panel(s, CUT, NOTE_OFFLINE)
        self.assertFalse(launch_page_shown(w, win))
        self.assertEqual(s.reports("load"), [])

        # -- "Try Again", pressed as a screen reader does once the server
        # answers, brings the workspace.
        w.route(HOST, "/", body=WORKSPACE)
        worldlib.press(button)
        self.wait_load(s, 0)
        self.wait_panel_gone(s)

        # -- The network comes back: the page fails on F5, then F5 and Enter
        # on the panel each try again, and adding a default route (the
        # network monitor's "network-changed") brings the workspace back
        # without a press.
        cut = self.reload_onto(s, win, close_before_head=True)
        self.panel(s, CUT, NOTE_OFFLINE)
        for keys in ("F5", "Return"):
            seq = w.last_seq()
            self.key(win, keys)
            w.wait_request(HOST, "/", after=seq)
            self.world.wait_accessible(s.app.pid, "label", NOTE_OFFLINE, timeout=40)
        loads = len(s.reports("load"))
        cut.remove()
        subprocess.run(["ip", "route", "add", "default", "dev", "v0"], check=True, timeout=15)
        self.wait_load(s, loads)
        self.wait_panel_gone(s)

        # -- With a network, the window tries again by itself on its schedule
        # (the first attempt 5 s after the failure; on a slow machine the
        # test may see a later one, up to a minute apart).
        cut = self.reload_onto(s, win, close_before_head=True)
        self.panel(s, CUT, NOTE_RETRYING)
        loads = len(s.reports("load"))
        cut.remove()
        self.wait_load(s, loads, timeout=100)
        self.wait_panel_gone(s)

        # -- The workspace sends the window to a host its certificate does not
        # name: refused, with nothing to press but "Try Again", which starts
        # from the workspace's address again, not from where it was sent.
        redirect = self.reload_onto(s, win, redirect="https://localhost/")
        button = self.panel(s, UNTRUSTED, NOTE_RETRYING)
        self.assertFalse([r for r in w.requests(host="localhost")], "no request may reach the untrusted host")
        loads = len(s.reports("load"))
        redirect.remove()
        worldlib.press(button)
        self.wait_load(s, loads)
        self.wait_panel_gone(s)
        self.assertEqual(s.close(), 0)


if __name__ == "__main__":
    unittest.main()
