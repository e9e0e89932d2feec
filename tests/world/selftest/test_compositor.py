"""Self-test of the compositor worlds, run inside one of each:

    tests/world/run-world --display wayland -- /usr/bin/python3 -m unittest -v test_compositor
    tests/world/run-world --display wayland-only -- /usr/bin/python3 -m unittest -v test_compositor
"""

import glob
import os
import subprocess
import sys
import unittest

import worldlib

HERE = os.path.dirname(os.path.abspath(__file__))
WITH_XWAYLAND = os.environ.get("QUILLON_WORLD_DISPLAY") == "wayland"


def xwayland_processes():
    """The argument vectors of the world's XWayland servers."""
    return [p.argv for p in worldlib.processes(lambda p: p.name == "Xwayland")]


def mount_type(path):
    """The file system type of the mount at exactly `path`, or None."""
    with open("/proc/self/mountinfo") as f:
        mounts = [line.split(" - ") for line in f]
    found = None
    for before, after in mounts:
        if before.split()[4] == path:
            found = after.split()[0]  # the last mount there is the one seen
    return found


class Compositor(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.w = worldlib.World()

    def test_the_session_variables_are_a_wayland_sessions(self):
        self.assertIn(os.environ["QUILLON_WORLD_DISPLAY"], ("wayland", "wayland-only"))
        self.assertEqual(os.environ["XDG_SESSION_TYPE"], "wayland")
        self.assertNotIn("GDK_BACKEND", os.environ)
        socket = os.path.join(os.environ["XDG_RUNTIME_DIR"], os.environ["WAYLAND_DISPLAY"])
        self.assertTrue(os.path.exists(socket), socket)
        if WITH_XWAYLAND:
            [xwayland] = xwayland_processes()
            self.assertEqual(xwayland[1], os.environ["DISPLAY"])
            self.assertEqual(glob.glob(os.path.join(os.environ["XDG_RUNTIME_DIR"], ".mutter-Xwaylandauth.*")),
                             [os.environ["XAUTHORITY"]])
        else:
            self.assertEqual(xwayland_processes(), [])
            self.assertNotIn("DISPLAY", os.environ)
            self.assertNotIn("XAUTHORITY", os.environ)

    @unittest.skipUnless(WITH_XWAYLAND, "XWayland only")
    def test_x11_clients_need_the_cookie_and_the_compositor_manages_their_windows(self):
        probe = ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]
        with_cookie = subprocess.run(probe, capture_output=True, text=True, timeout=20)
        self.assertEqual(with_cookie.returncode, 0, with_cookie.stderr)
        self.assertIn("window id", with_cookie.stdout)
        env = dict(os.environ)
        del env["XAUTHORITY"]
        without = subprocess.run(probe, capture_output=True, text=True, timeout=20, env=env)
        self.assertNotEqual(without.returncode, 0)
        self.assertIn("Authorization required", without.stderr)

    def test_a_gtk_dialog_opens_on_the_session_and_is_read_and_answered_through_atspi(self):
        app = self.w.launch([sys.executable, os.path.join(HERE, "dialog_app.py")])
        try:
            dialog = self.w.wait_dialog("World Dialog", pid=app.pid, timeout=30)
            # With XWayland GTK still prefers Wayland: the title is the one
            # GTK draws, and no X11 window belongs to the dialog.
            self.assertIsNone(dialog.window)
            self.assertEqual(dialog.text, "An update is available.\n\nWould you like to install the update now?")
            self.assertEqual(sorted(b for b in dialog.buttons if b), ["Install Update", "Later"])
            dialog.press("Later")
            self.assertEqual(app.wait(), 0, app.stderr)
            self.assertEqual(app.stdout.strip(), "later")
        finally:
            app.terminate()

    def test_the_seat_has_a_keyboard_so_wayland_clients_can_use_the_clipboard(self):
        self.w.set_wayland_clipboard("über ✓".encode(), "text/plain;charset=utf-8")
        self.assertIn("text/plain;charset=utf-8", self.w.wayland_clipboard_types())
        self.assertEqual(self.w.wayland_clipboard("text/plain;charset=utf-8"), "über ✓".encode())
        if WITH_XWAYLAND:
            # The compositor hands it on to X11 clients.
            worldlib.wait_for("the text on the X11 clipboard", lambda: self.w.clipboard_text() == "über ✓")

    def test_tmp_is_the_worlds_own_with_the_machines_entries_still_there(self):
        # The compositor's X display locks live in /tmp; there they stay in
        # the world instead of meeting the machine's.
        self.assertEqual(mount_type("/tmp"), "tmpfs")
        self.assertTrue(os.path.isdir(self.w.dir))
        self.assertTrue(os.path.isdir(os.path.join(self.w.dir, "logs")))
        locks = sorted(n for n in os.listdir("/tmp") if n.startswith(".X") and n.endswith("-lock"))
        if WITH_XWAYLAND:
            self.assertIn(f".X{os.environ['DISPLAY'][1:]}-lock", locks)
        else:
            self.assertEqual(locks, [])
        self.assertEqual(set(os.listdir("/tmp/.X11-unix")), {f"X{lock[2:-5]}" for lock in locks})


if __name__ == "__main__":
    unittest.main()
