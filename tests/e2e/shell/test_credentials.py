"""A server or a proxy that asks for a name and password before it sends
the workspace, on the real program: the launch page goes at once, the
question is a dialog of the window that AT-SPI reads and answers, the typed
name and password reach the server or the proxy, and Cancel shows the
server's own page for the refusal."""

import base64
import unittest

import worldlib
from shellworld import (LAYOUT, TRACED, Session, atspi, click, labelled_by, page, tiles, wait_launch_page_gone,
                        with_roles)

DIALOG = "Authentication Required"
NAME, PASSWORD = "tech", "parts-4-all"
GOOD = "Basic " + base64.b64encode(f"{NAME}:{PASSWORD}".encode()).decode()

# What the server sends with its refusal: a page of its own, with a way to
# ask again.
REFUSED = page(LAYOUT, body="<h1>Sign-in refused</h1>" + tiles(("again", "Try again", {"href": "/"})))
WORKSPACE_PAGE = page("report({kind: 'workspace'})")
ASKS = {"status": 401, "headers": {"WWW-Authenticate": 'Basic realm="Workspace"'}, "unless_header":
        {"Authorization": GOOD}}


class Credentials(unittest.TestCase):
    def setUp(self):
        self.world = worldlib.World()
        self.world.clear_routes()

    def question(self, s, main, earlier=()):
        """The credentials dialog of the program, a window of its own that
        is transient for and modal to the main window."""
        d = worldlib.wait_for("the credentials dialog in a window of its own", lambda: next(
            (d for d in self.world.dialogs(s.app.pid)
             if d.title == DIALOG and d.window is not None and d.window.id not in earlier), None),
            timeout=40, poll=0.2)
        self.assertEqual(d.window.property("WM_TRANSIENT_FOR"),
                         f"WM_TRANSIENT_FOR(WINDOW): window id # 0x{main.id:x}")
        worldlib.wait_for("the dialog to be modal", lambda: "_NET_WM_STATE_MODAL" in d.window.states())
        return d

    def answer(self, d, name, password):
        """Types into the dialog's fields through AT-SPI and signs in."""
        Atspi = atspi()
        roles = (Atspi.Role.TEXT, Atspi.Role.ENTRY, Atspi.Role.PASSWORD_TEXT)
        found = {name: field for field in with_roles(d._acc, roles) for name in labelled_by(field, Atspi)}
        self.assertEqual(sorted(found), ["Name", "Password"])
        self.assertEqual(found["Password"].get_role(), Atspi.Role.PASSWORD_TEXT)
        for label, text in (("Name", name), ("Password", password)):
            Atspi.EditableText.set_text_contents(found[label], text)
        d.press("Sign In")

    def test_a_site_that_asks_for_a_name_and_password_asks_in_a_dialog(self):
        self.world.route("tech.quillon.example", "/", body=WORKSPACE_PAGE)
        s = Session(self.world, REFUSED, extra_env=TRACED, **ASKS)
        try:
            main = s.window()
            d = self.question(s, main)
            wait_launch_page_gone(s.app)
            labels = [t for t in d.labels if t]
            self.assertEqual(labels[:2], ["tech.quillon.example asks for a name and password.",
                                          "The site says: \u201cWorkspace\u201d"])
            self.assertEqual(sorted(labels[2:]), ["Name", "Password"])
            self.assertEqual(sorted(set(d.buttons)), ["Cancel", "Sign In"])
            self.assertEqual(self.world.find_accessible(s.app.pid, "heading", "Opening technician workspace"), None)

            # Cancel: the window shows what the server sent with its refusal.
            d.press("Cancel")
            refused = s.report("layout")
            self.assertEqual(refused["data"]["rects"].keys(), {"again"})
            self.assertEqual(self.world.wait_accessible(s.app.pid, "heading", "Sign-in refused").get_name(),
                             "Sign-in refused")

            # Asked again: a wrong password is refused and asked for again,
            # then the right one opens the workspace.
            click(main, refused["data"], "again")
            d = self.question(s, main)
            self.answer(d, NAME, "wrong")
            d = self.question(s, main, earlier={d.window.id})
            self.assertIn("The name or password was not accepted. Try again.", d.labels)
            seq = self.world.last_seq()
            self.answer(d, NAME, PASSWORD)
            s.report("workspace")
            sent = [r for r in s.requests("tech.quillon.example", "/") if r["seq"] > seq]
            self.assertEqual([r["headers"].get("Authorization") for r in sent[:1]], [GOOD])
            self.assertEqual(sent[0]["status"], 200)
        finally:
            s.end()

    def test_a_proxy_that_asks_for_a_name_and_password_asks_in_a_dialog(self):
        proxy = self.world.start_proxy(user=NAME, password=PASSWORD)
        try:
            s = Session(self.world, WORKSPACE_PAGE, extra_env={**TRACED, "https_proxy": proxy.url})
            try:
                main = s.window()
                d = self.question(s, main)
                wait_launch_page_gone(s.app)
                self.assertEqual([t for t in d.labels if t][:2],
                                 [f"The proxy 127.0.0.1:{proxy.port} asks for a name and password.",
                                  "The proxy says: \u201cCompany proxy\u201d"])
                self.answer(d, NAME, PASSWORD)
                s.report("workspace")
                tunnel = proxy.wait_record("tech.quillon.example:443", status=200)
                self.assertEqual(tunnel["user"], NAME)
            finally:
                s.end()
        finally:
            proxy.stop()


if __name__ == "__main__":
    unittest.main()
