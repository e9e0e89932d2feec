"""The web context on the real program, in one world: website data that
survives closing the window, a new start and the restart after an update,
kept where only its user can read it; the web content confined by the
engine's sandbox, out of sight of the user's files, for root and for an
ordinary user; and, where the system refuses the namespaces the sandbox
needs, a start without it that says why.

The journey (two starts and an update's restart) runs once for the class;
each test asserts one thing it showed."""

import os
import signal
import stat
import subprocess
import sys
import unittest

import worldlib
from shellworld import TITLE, page

APP = os.environ["QUILLON_APP"]
HERE = os.path.dirname(os.path.abspath(__file__))
HOST = "tech.quillon.example"
# The program's folders are named after its package.
PACKAGE = "quillon-native-app"
# Long enough for a loaded two-core machine to start the program or show a
# dialog.
WAIT_SECONDS = 60
# An ordinary user, for the starts in a user namespace of the test's own.
PLAIN_USER = 1000

# A session token the server sets (HttpOnly, so no page script can read
# it), a preference the page sets, both for a day; a cookie the page sets
# without an expiry; and a draft in the page's storage.
SERVER_COOKIE = "sid=http-123"
PAGE_COOKIE = "pref=page-456"
SESSION_COOKIE = "visit=session-1"
DRAFT = "kept-789"

STORE_PAGE = page(script=f"""
  document.cookie = '{PAGE_COOKIE}; max-age=86400; path=/; secure';
  document.cookie = '{SESSION_COOKIE}; path=/; secure';
  localStorage.setItem('draft', '{DRAFT}');
  report({{kind: 'stored', cookies: document.cookie}});""")
READ_PAGE = page(script="""
  report({kind: 'read', cookies: document.cookie, draft: localStorage.getItem('draft')});""")
SET_SERVER_COOKIE = {"Set-Cookie": f"{SERVER_COOKIE}; Max-Age=86400; Path=/; Secure; HttpOnly"}

UNCONFINED = "Quillon: the web content runs without its sandbox: "


def mode(path):
    """A file's permission bits in octal ("700"); None when there is no such
    file."""
    try:
        return f"{stat.S_IMODE(os.stat(path).st_mode):o}"
    except FileNotFoundError:
        return None


def cookies(request):
    """The cookies a request carried, as a set of "name=value"."""
    header = request["headers"].get("Cookie", "")
    return {c.strip() for c in header.split(";") if c.strip()}


def namespaces(process):
    return {kind: process.link(f"ns/{kind}") for kind in ("mnt", "pid", "net")}


def web_processes(pid):
    """The engine's web processes below the program `pid`."""
    return [p for p in worldlib.descendants(pid) if p.comm == "WebKitWebProces"]


class WebContext(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        w = cls.world = worldlib.World()
        w.clear_routes()
        cls.env = cls.fresh_folders("journey")
        cls.data = os.path.join(cls.env["XDG_DATA_HOME"], PACKAGE)
        cls.cache = os.path.join(cls.env["XDG_CACHE_HOME"], PACKAGE)
        cls.cookie_store = os.path.join(cls.data, "cookies.sqlite")
        # The data folder as the engine made it before the program named its
        # folders: open to everyone. The cache folder is not there yet.
        os.makedirs(cls.data)
        os.chmod(cls.data, 0o755)
        # What no web page may see: a key and a keyring of the user's.
        cls.secrets = [os.path.join(cls.env["HOME"], ".ssh", "id_ed25519"),
                       os.path.join(cls.env["XDG_DATA_HOME"], "keyrings", "login.keyring")]
        for secret in cls.secrets:
            os.makedirs(os.path.dirname(secret))
            with open(secret, "w") as f:
                f.write("secret\n")
        cls.seen = {}
        cls.store_then_close()
        cls.start_again_then_restart_for_an_update()

    @classmethod
    def fresh_folders(cls, name):
        base = cls.world.path("home", name)
        env = {var: os.path.join(base, var.lower()) for var in
               ("HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME")}
        for folder in env.values():
            os.makedirs(folder)
        return env

    @classmethod
    def launch(cls, root, **route):
        """Starts the program on a workspace whose root answers `root`;
        answers the program and its first request for the workspace."""
        w = cls.world
        w.route(HOST, "/", body=root, **route)
        after = w.last_seq()
        app = w.launch([APP], extra_env=cls.env)
        return app, w.wait_request(HOST, "/", after=after, timeout=WAIT_SECONDS)

    @classmethod
    def report(cls, kind, after):
        return cls.world.wait_report(lambda r: isinstance(r["data"], dict) and r["data"].get("kind") == kind,
                                     timeout=WAIT_SECONDS, what=f"a '{kind}' report", after=after)["data"]

    @classmethod
    def store_then_close(cls):
        w = cls.world
        reports = len(w.reports())
        app, _ = cls.launch(STORE_PAGE, headers=SET_SERVER_COOKIE)
        window = w.wait_window(TITLE, pid=app.pid, timeout=WAIT_SECONDS)
        cls.seen["stored"] = cls.report("stored", reports)
        cls.seen["modes"] = {"data": mode(cls.data), "cache": mode(cls.cache), "cookie store": mode(cls.cookie_store)}
        web = worldlib.wait_for("the web process", lambda: web_processes(app.pid))
        cls.seen["namespaces"] = (namespaces(worldlib.Process(app.pid)), namespaces(web[0]))
        cls.seen["visible"] = {path: (os.path.exists(path), os.path.exists(f"/proc/{web[0].pid}/root{path}"))
                               for path in cls.secrets + [cls.cookie_store]}
        # Closed as a user closes it, straight after the page stored.
        window.close()
        cls.seen["first exit"] = app.wait(WAIT_SECONDS)

    @classmethod
    def start_again_then_restart_for_an_update(cls):
        w = cls.world
        # The start-up check offers the next release; the test installs it
        # (the recording pkexec and dpkg) and restarts.
        w.offer_release(worldlib.newer_release(), size=4096, fmt="deb")
        reports = len(w.reports())
        app, first = cls.launch(READ_PAGE)
        cls.seen["second start"] = cookies(first)
        cls.seen["read"] = cls.report("read", reports)
        w.wait_dialog("Quillon Update Available", pid=app.pid, timeout=WAIT_SECONDS).press("Install Update")
        ready = w.wait_dialog("Update Ready", pid=app.pid, timeout=WAIT_SECONDS)
        after = w.last_seq()
        ready.press("Restart Now")
        cls.seen["restart exit"] = app.wait(WAIT_SECONDS)
        fresh = worldlib.wait_for("the restarted program's window",
                                  lambda: [win for win in w.find_windows(TITLE) if win.pid != app.pid],
                                  WAIT_SECONDS)[0]
        try:
            cls.seen["after restart"] = cookies(w.wait_request(HOST, "/", after=after, timeout=WAIT_SECONDS))
        finally:
            # The restarted program is not the test's child; it goes before
            # the next start.
            os.kill(fresh.pid, signal.SIGTERM)
            w.wait_no_window(TITLE, pid=fresh.pid, timeout=WAIT_SECONDS)

    def test_cookies_with_an_expiry_and_the_page_s_storage_come_back_at_the_next_start(self):
        self.assertEqual(self.seen["stored"]["cookies"], f"{PAGE_COOKIE}; {SESSION_COOKIE}")
        self.assertEqual(self.seen["first exit"], 0)
        # The very first request of the new start carries both kept cookies.
        self.assertEqual(self.seen["second start"], {SERVER_COOKIE, PAGE_COOKIE})
        self.assertEqual(self.seen["read"], {"kind": "read", "cookies": PAGE_COOKIE, "draft": DRAFT})

    def test_a_cookie_without_an_expiry_ends_with_the_program(self):
        self.assertNotIn(SESSION_COOKIE, self.seen["second start"])
        self.assertNotIn(SESSION_COOKIE, self.seen["read"]["cookies"])

    def test_the_restart_after_an_update_keeps_the_session(self):
        self.assertEqual(self.seen["restart exit"], 0)
        self.assertEqual(self.seen["after restart"], {SERVER_COOKIE, PAGE_COOKIE})

    def test_the_data_and_cache_folders_and_the_cookie_store_are_private(self):
        # The data folder existed open to everyone and was tightened; the
        # cache folder was made private.
        self.assertEqual(self.seen["modes"], {"data": "700", "cache": "700", "cookie store": "600"})

    def test_the_web_content_runs_in_namespaces_of_its_own_and_cannot_see_the_user_s_files(self):
        program, web = self.seen["namespaces"]
        for kind in program:
            self.assertNotEqual(program[kind], web[kind], kind)
        for path, (ours, its) in self.seen["visible"].items():
            self.assertEqual((ours, its), (True, False), path)

    def test_an_ordinary_user_s_web_content_is_confined_unless_the_system_refuses_and_then_the_program_says_why(self):
        # (the system refuses namespaces, what the program says)
        cases = [(False, []),
                 (True, [UNCONFINED + "the system refuses to make the namespaces it needs ("])]
        for refuse, said in cases:
            with self.subTest(refuse=refuse):
                app = self.start_as_plain_user(refuse)
                try:
                    # The workspace loads either way.
                    self.assertEqual(self.report("read", self.reports_before)["kind"], "read")
                    lines = [line for line in app.stderr.splitlines() if line.startswith(UNCONFINED)]
                    self.assertEqual(len(lines), len(said), app.stderr)
                    for line, start in zip(lines, said):
                        self.assertTrue(line.startswith(start), line)
                    web = worldlib.wait_for("the web process", lambda: web_processes(app.pid))
                    confined = namespaces(web[0])["mnt"] != namespaces(worldlib.Process(app.pid))["mnt"]
                    self.assertEqual(confined, not refuse)
                finally:
                    app.terminate()

    def start_as_plain_user(self, refuse):
        """Starts the program as an ordinary user in a user namespace of its
        own (in_user_namespace.py), with folders of its own, on READ_PAGE."""
        w = self.world
        env = self.fresh_folders(f"plain-user-{refuse}")
        env["XDG_RUNTIME_DIR"] = os.path.join(os.path.dirname(env["HOME"]), "run")
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
        for folder, _, _ in os.walk(os.path.dirname(env["HOME"])):
            os.chown(folder, PLAIN_USER, PLAIN_USER)
        # The way to its folders.
        for folder in (w.path(), w.path("home")):
            os.chmod(folder, stat.S_IMODE(os.stat(folder).st_mode) | 0o011)
        w.route(HOST, "/", body=READ_PAGE)
        self.reports_before = len(w.reports())
        helper = [sys.executable, os.path.join(HERE, "in_user_namespace.py")]
        if refuse:
            helper.append("--refuse-namespaces")
        return w.launch(helper + [str(PLAIN_USER), APP], extra_env=env)

if __name__ == "__main__":
    unittest.main()
