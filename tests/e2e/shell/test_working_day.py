"""A technician's day with the window, over three starts of the program:
the reload and zoom keys and Ctrl with the wheel (and a page that keeps one
of the keys for itself), the zoom and the window's size and maximized state
kept from one start to the next, and a page whose web process ends, once
and then again."""

import json
import os
import signal
import subprocess
import unittest

import worldlib
from shellworld import Session, page, state_file, web_processes

# The page reports its width in CSS pixels whenever it changes (a zoom
# changes it), every key that reaches it, and keeps Ctrl+minus for itself.
SCRIPT = """
  let width = innerWidth;
  report({kind: 'width', width});
  setInterval(() => { if (innerWidth !== width) { width = innerWidth; report({kind: 'width', width}); } }, 50);
  document.addEventListener('keydown', (event) => {
    const kept = event.ctrlKey && event.key === '-';
    if (kept) event.preventDefault();
    report({kind: 'key', key: event.key, kept});
  });
"""


def near(width, wanted):
    """Whether a page width is the one wanted, as the engine rounds it."""
    return abs(width - wanted) <= 1


class WorkingDay(unittest.TestCase):
    def setUp(self):
        self.world = worldlib.World()
        self.world.clear_routes()

    def start(self):
        session = Session(self.world, page(SCRIPT))
        self.addCleanup(session.end)
        win = session.window()
        subprocess.run(["xdotool", "windowactivate", "--sync", str(win.id)], check=True, timeout=15)
        return session, win

    def press(self, keys):
        """Presses `keys` (xdotool's names) in the active window."""
        subprocess.run(["xdotool", "key", keys], check=True, timeout=15)

    def loads(self, session):
        return len(session.reports("load"))

    def wait_load(self, session, after):
        worldlib.wait_for("the workspace to load again", lambda: self.loads(session) > after, timeout=40)

    def wait_width(self, session, width, after):
        """Waits for the page to report `width` CSS pixels (give or take the
        engine's rounding); answers the widths it reported meanwhile."""
        def reached():
            widths = [r["data"]["width"] for r in session.reports("width")[after:]]
            return widths if any(near(w, width) for w in widths) else None
        return worldlib.wait_for(f"the page to be {width} CSS pixels wide", reached, timeout=30)

    def state(self):
        with open(state_file()) as f:
            return json.load(f)

    def test_keys_zoom_window_state_and_a_crashed_page_over_three_starts(self):
        # -- First start: the keys.
        s, win = self.start()
        full = s.report("width")["data"]["width"]
        self.assertEqual(full, 1280)
        s.report("load")

        # F5, Ctrl+R and Ctrl+Shift+R reload; the last asks past the cache.
        for keys, fresh in (("F5", False), ("ctrl+r", False), ("ctrl+shift+r", True)):
            before, seq = self.loads(s), self.world.last_seq()
            self.press(keys)
            self.wait_load(s, before)
            request = self.world.wait_request("tech.quillon.example", "/", after=seq)
            headers = {k.lower(): v for k, v in request["headers"].items()}
            self.assertEqual(headers.get("cache-control") == "no-cache", fresh, (keys, headers))

        # Ctrl+plus zooms in, Ctrl+0 back to the page's own size.
        widths = len(s.reports("width"))
        self.press("ctrl+plus")
        self.wait_width(s, full / 1.1, widths)
        widths = len(s.reports("width"))
        self.press("ctrl+0")
        self.wait_width(s, full, widths)

        # So do Ctrl and the wheel, over the page.
        x, y, width, height = win.geometry()
        subprocess.run(["xdotool", "mousemove", "--sync", str(x + width // 2), str(y + height // 2)], check=True,
                       timeout=15)
        for wheel, zoom in (("4", 1.1), ("5", 1.0)):
            widths = len(s.reports("width"))
            subprocess.run(["xdotool", "keydown", "ctrl", "click", wheel, "keyup", "ctrl"], check=True, timeout=15)
            self.wait_width(s, full / zoom, widths)

        # The page keeps Ctrl+minus: it sees the key and nothing zooms out.
        # Ctrl+plus and Ctrl+equal after it zoom in two steps, to 1.2; had
        # Ctrl+minus zoomed out, they would end at 1.1.
        widths, keys = len(s.reports("width")), len(s.reports("key"))
        self.press("ctrl+minus")
        self.press("ctrl+plus")
        self.press("ctrl+equal")
        seen = self.wait_width(s, full / 1.2, widths)
        self.assertFalse([w for w in seen if w > full], f"Ctrl+minus must stay the page's: {seen}")
        minus = [r["data"] for r in s.reports("key")[keys:] if r["data"]["key"] == "-"]
        self.assertEqual(minus, [{"kind": "key", "key": "-", "kept": True}])

        # The window is made smaller, then closed.
        with win.watch_sizes(self.world) as watch:
            subprocess.run(["xdotool", "windowsize", str(win.id), "1000", "760"], check=True, timeout=15)
            watch.wait_size(1000, 760, timeout=30)
        self.assertEqual(s.close(), 0)
        kept = self.state()["windows"]["main"]
        self.assertEqual((kept["width"], kept["height"], kept["maximized"], kept["zoom"]), (1000, 760, False, 1.2))
        self.assertEqual(os.stat(state_file()).st_mode & 0o777, 0o600)
        self.assertEqual(os.stat(os.path.dirname(state_file())).st_mode & 0o777, 0o700)

        # -- Second start: the window's size and the zoom are back.
        s, win = self.start()
        self.assertEqual(win.geometry()[2:], (1000, 760))
        self.assertTrue(near(s.report("width")["data"]["width"], 1000 / 1.2))
        # Maximized from the program's own menu, then closed.
        self.world.activate_menu_item(s.app.pid, ["Window", "Maximize"])
        worldlib.wait_for("the window to be maximized",
                          lambda: "_NET_WM_STATE_MAXIMIZED_VERT" in win.property("_NET_WM_STATE"))
        self.assertEqual(s.close(), 0)
        kept = self.state()["windows"]["main"]
        # The size it had of its own stays for when it is unmaximized.
        self.assertEqual((kept["width"], kept["height"], kept["maximized"]), (1000, 760, True))

        # -- Third start: maximized again.
        s, win = self.start()
        worldlib.wait_for("the window to open maximized",
                          lambda: "_NET_WM_STATE_MAXIMIZED_VERT" in win.property("_NET_WM_STATE"))
        s.report("load")

        # The page's web process ends (as the kernel's out-of-memory killer
        # ends it): the page comes back by itself.
        before = self.loads(s)
        crashed = web_processes()
        self.assertEqual(len(crashed), 1, crashed)
        os.kill(crashed[0], signal.SIGKILL)
        self.wait_load(s, before)
        self.assertIsNone(self.world.find_accessible(s.app.pid, "push button", "Reload"))

        # It ends again within the minute: no second reload, but a panel in
        # the window that says so, whose button brings the page back.
        before = self.loads(s)
        crashed_again = [pid for pid in web_processes() if pid not in crashed]
        self.assertEqual(len(crashed_again), 1, crashed_again)
        os.kill(crashed_again[0], signal.SIGKILL)
        reload = self.world.wait_accessible(s.app.pid, "push button", "Reload", timeout=30)
        self.assertIsNotNone(self.world.find_accessible(s.app.pid, "heading", "The workspace stopped unexpectedly"))
        self.assertEqual(self.loads(s), before)
        worldlib.press(reload)
        self.wait_load(s, before)
        worldlib.wait_for("the panel to go", lambda: self.world.find_accessible(s.app.pid, "push button", "Reload")
                          is None)
        self.assertEqual(s.close(), 0)


if __name__ == "__main__":
    unittest.main()
