"""The sign-in hand-off on the real program: the scheme's desktop entry, a
callback given at start, callbacks handed over by later launches, and start
pages sent to the system browser."""
import json
import os
import subprocess
import time
import unittest

import worldlib

APP = os.path.realpath(os.environ["QUILLON_APP"])
TITLE = "Quillon Technician"
HOST = "tech.quillon.example"
START = ("https://tech.quillon.example/api/auth/supabase/native-start"
         "?provider=x&scheme=quillon&state=a%20b#frag")
HERE = os.path.dirname(os.path.abspath(__file__))
LAUNCHERS = ("xdg-open", "gio", "gnome-open", "kde-open")


class SignIn(unittest.TestCase):
    def setUp(self):
        self.w = worldlib.World()
        self.w.clear_routes()
        with open(os.path.join(HERE, "workspace.html")) as f:
            self.w.route(HOST, "/", body=f.read(), headers={"Content-Type": "text/html; charset=utf-8"})
        self.cmd_id = int(time.time() * 1000)
        self.w.route(HOST, "/__cmd", json={"id": 0})
        self.app = None

    def tearDown(self):
        if self.app:
            self.app.terminate()
            # The next test's program must become the first instance.
            self.w.wait_no_window(TITLE, pid=self.app.pid)

    # ---- helpers ------------------------------------------------------------
    def start(self, *args, extra_env=None):
        after = len(self.w.reports())
        self.app = self.w.launch([APP, *args], extra_env=extra_env)
        self.window = self.w.wait_window(TITLE, pid=self.app.pid)
        return self.w.wait_report(lambda r: self.is_load(r), after=after, timeout=30)

    @staticmethod
    def is_load(r):
        return r["host"] == HOST and r["data"].get("kind") == "load"

    def command(self, **cmd):
        self.cmd_id += 1
        self.w.route(HOST, "/__cmd", json=dict(cmd, id=self.cmd_id))
        return self.cmd_id

    def ping(self):
        after = len(self.w.reports())
        cmd = self.command(ping=True)
        return self.w.wait_report(lambda r: r["data"].get("kind") == "pong" and r["data"]["id"] == cmd,
                                  after=after)

    def later_launch(self, *args):
        began = time.monotonic()
        done = subprocess.run([APP, *args], capture_output=True, timeout=20)
        return done, time.monotonic() - began

    def auth_events(self, after):
        return [r["data"]["pending"] for r in self.w.reports()[after:] if r["data"].get("kind") == "auth-event"]

    def wait_auth_event(self, after):
        return self.w.wait_report(lambda r: r["data"].get("kind") == "auth-event", after=after)["data"]["pending"]

    def auth_events_until(self, code, after):
        """The page's sign-in events after the first `after` reports, up to
        the one that a later launch with a callback carrying `code` causes.
        Hand-overs reach the page one at a time in the order they came, so
        whatever an earlier launch was still to deliver has arrived by then."""
        done, _ = self.later_launch(f"quillon://auth/callback?code={code}")
        self.assertEqual(done.returncode, 0)
        self.w.wait_report(lambda r: r["data"].get("kind") == "auth-event"
                           and r["data"]["pending"] == {"code": code}, after=after)
        return self.auth_events(after)

    # ---- tests --------------------------------------------------------------
    def test_registers_the_scheme_with_a_new_desktop_entry_and_as_default_handler(self):
        self.start()

        def default_handler():
            query = subprocess.run(["xdg-mime", "query", "default", "x-scheme-handler/quillon"],
                                   capture_output=True, text=True, timeout=20)
            return query.stdout.strip() == "quillon-native-app-handler.desktop"
        # The registration runs beside the start-up; xdg-mime is its last step.
        worldlib.wait_for("the entry to become the default handler", default_handler)
        entry = os.path.join(os.environ["XDG_DATA_HOME"], "applications", "quillon-native-app-handler.desktop")
        with open(entry) as f:
            self.assertEqual(f.read(), "[Desktop Entry]\nType=Application\nName=Quillon\n"
                                       f"Exec=\"{APP}\" %u\nTerminal=false\n"
                                       "MimeType=x-scheme-handler/quillon\nNoDisplay=true\n")

    def test_a_callback_given_at_start_reaches_the_first_page_once_per_session(self):
        before = len(self.w.reports())
        first = self.start("quillon://auth/callback?code=cold-1")
        self.assertEqual(first["data"]["pendingAuth"], {"code": "cold-1"})
        after = len(self.w.reports())
        self.command(reload=True)
        again = self.w.wait_report(self.is_load, after=after)
        self.assertIsNone(again["data"]["pendingAuth"])
        self.assertEqual(self.auth_events(before), [])

    def test_a_later_launch_with_a_callback_hands_it_over_and_the_page_hears_it_once(self):
        self.start()
        self.window.minimize()
        worldlib.wait_for("the window minimised", self.window.is_minimized)
        after = len(self.w.reports())
        done, _ = self.later_launch("quillon://auth/callback?code=warm-1")
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""))
        self.assertEqual(self.wait_auth_event(after), {"code": "warm-1"})
        worldlib.wait_for("the window raised", lambda: not self.window.is_minimized())
        self.assertEqual(len(self.w.find_windows(TITLE)), 1)
        self.assertEqual(self.auth_events_until("warm-2", after), [{"code": "warm-1"}, {"code": "warm-2"}])

    def test_a_handed_over_callback_without_a_valid_code_tells_the_page_it_failed(self):
        self.start()
        after = len(self.w.reports())
        done, _ = self.later_launch("quillon://auth/callback?state=s&code=not+valid")
        self.assertEqual(done.returncode, 0)
        self.assertEqual(self.wait_auth_event(after), {"error": "auth-callback-failed"})

    def test_a_later_launch_with_two_arguments_only_raises_the_window(self):
        self.start()
        self.window.minimize()
        worldlib.wait_for("the window minimised", self.window.is_minimized)
        after = len(self.w.reports())
        done, _ = self.later_launch("quillon://auth/callback?code=two-1", "--extra")
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""))
        worldlib.wait_for("the window raised", lambda: not self.window.is_minimized())
        self.assertEqual(self.auth_events_until("two-2", after), [{"code": "two-2"}])

    def test_a_start_page_opens_in_the_system_browser_and_never_in_the_window(self):
        load = self.start()
        seq = self.w.last_seq()
        calls = len(self.w.records("xdg-open"))
        reports = len(self.w.reports())
        self.command(navigate=START)
        record = self.w.wait_record("xdg-open", after=calls)
        self.assertEqual(self.auth_events(reports), [])
        self.assertEqual(record["argv"], [START])
        pong = self.ping()
        self.assertEqual(pong["data"]["href"], load["data"]["href"])
        self.assertEqual([r for r in self.w.reports()[reports:] if self.is_load(r)], [])
        self.assertEqual([r for r in self.w.requests(path="/api/auth/supabase/native-start") if r["seq"] > seq], [])

    def test_a_start_page_that_no_browser_can_open_is_reported_to_the_page_then_on_stderr(self):
        self.start(extra_env={"PATH": self.w.path_without(*LAUNCHERS)})
        calls = len(self.w.records())
        after = len(self.w.reports())
        self.command(navigate=START)
        self.assertEqual(self.wait_auth_event(after), {"error": "browser-open-failed"})
        worldlib.wait_for("the message on standard error",
                          lambda: "Could not open the system browser for sign-in: " in self.app.stderr)
        self.assertEqual([r for r in self.w.records()[calls:] if r["tool"] in LAUNCHERS], [])

    def test_a_bus_call_of_other_types_is_refused_and_the_program_carries_on(self):
        self.start()
        refused = subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=com.brantwell.quillon.SingleInstance",
             "/com/brantwell/quillon/SingleInstance", "org.SingleInstance.DBus.ExecuteCallback",
             "string:quillon://auth/callback?code=x", "string:/"],
            capture_output=True, text=True, timeout=20)
        self.assertNotEqual(refused.returncode, 0)
        self.assertIn("org.freedesktop.DBus.Error.InvalidArgs", refused.stderr)
        self.assertTrue(self.app.running())
        after = len(self.w.reports())
        done, _ = self.later_launch("quillon://auth/callback?code=after-1")
        self.assertEqual(done.returncode, 0)
        self.assertEqual(self.wait_auth_event(after), {"code": "after-1"})


if __name__ == "__main__":
    unittest.main()
