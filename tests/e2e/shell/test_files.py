"""Files in and out of the workspace, on one start of the program: an
attachment saved into the download folder under a name of its own, with a
notice that opens it or its folder; a download that breaks off and leaves
nothing; a file chosen for an upload; and the print dialog."""

import os
import subprocess
import unittest
import urllib.parse

import worldlib
from shellworld import LAYOUT, Session, click, page

REPORT_SIZE = 300_000
UPLOAD = "Meter readings, 14 March.\n"

# The page does what the test serves at /go (each new text once): follows a
# link to an attachment ("get:/path") or prints ("print"). It reports the
# file chosen in its upload field, every answer of window.print() and the
# keys it receives.
SCRIPT = LAYOUT + """
  let done = '';
  setInterval(async () => {
    const answer = await fetch('/go', {cache: 'no-store'});
    const text = answer.ok ? await answer.text() : '';
    if (!text || text === done) return;
    done = text;
    if (text.startsWith('get:')) location.href = text.slice(4);
    if (text.startsWith('print')) { window.print(); report({kind: 'printed', text}); }
  }, 200);
  document.addEventListener('keydown', (event) => report({kind: 'key', key: event.key}));
  document.querySelector('input').addEventListener('change', async (event) => {
    const file = event.target.files[0];
    report({kind: 'chosen', name: file.name, text: await file.text()});
  });
"""
BODY = ('<input type="file" data-click="upload" '
        'style="position:absolute;left:16px;top:10px;width:300px;height:60px">')


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True, timeout=30)


def find_showing(acc, role, name=None):
    """The first showing accessible under `acc` with that role name (and
    name), or None."""
    Atspi = worldlib.atspi()
    for i in range(acc.get_child_count()):
        child = acc.get_child_at_index(i)
        if child is None or not child.get_state_set().contains(Atspi.StateType.SHOWING):
            continue
        if child.get_role_name() == role and (name is None or child.get_name() == name):
            return child
        found = find_showing(child, role, name)
        if found is not None:
            return found
    return None


def opened_path(record):
    """The local path of the one file: URI a launcher was given."""
    (uri,) = record["argv"]
    parts = urllib.parse.urlsplit(uri)
    assert parts.scheme == "file" and not parts.netloc, uri
    return urllib.parse.unquote(parts.path)


class Files(unittest.TestCase):
    def setUp(self):
        self.world = worldlib.World()
        self.world.clear_routes()
        self.downloads = os.path.join(os.environ["HOME"], "Downloads")

    def ask(self, text):
        self.world.route("tech.quillon.example", "/go", body=text)

    def notice(self, session, text):
        return self.world.wait_accessible(session.app.pid, "label", text, timeout=30)

    def button(self, session, name):
        found = self.world.find_accessible(session.app.pid, "push button", name)
        self.assertIsNotNone(found, name)
        return found

    def test_downloads_uploads_and_printing(self):
        # The user's own file has the name the server suggests; the server's
        # path parts and leading dot are dropped.
        os.makedirs(self.downloads)
        mine = os.path.join(self.downloads, "report.pdf")
        with open(mine, "w") as f:
            f.write("the technician's own report")
        self.world.route("tech.quillon.example", "/files/report", package={"size": REPORT_SIZE, "seed": "r"},
                         headers={"Content-Disposition": 'attachment; filename="../../.report.pdf"'})
        self.world.route("tech.quillon.example", "/files/broken", package={"size": REPORT_SIZE, "seed": "b"},
                         close_after=REPORT_SIZE // 3,
                         headers={"Content-Disposition": 'attachment; filename="broken.pdf"'})
        s = Session(self.world, page(SCRIPT, body=BODY))
        self.addCleanup(s.end)
        win = s.window()
        layout = s.report("layout")["data"]

        # Twice the same attachment: two new names, each file whole, the
        # user's own file untouched, the workspace still shown.
        for n, text in ((1, "get:/files/report"), (2, "get:/files/report?again")):
            self.ask(text)
            self.notice(s, f"“report ({n}).pdf” was saved in Downloads.")
            with open(os.path.join(self.downloads, f"report ({n}).pdf"), "rb") as f:
                self.assertEqual(f.read(), worldlib.package_bytes(REPORT_SIZE, "r"))
        with open(mine) as f:
            self.assertEqual(f.read(), "the technician's own report")
        self.assertEqual(sorted(os.listdir(self.downloads)), ["report (1).pdf", "report (2).pdf", "report.pdf"])
        self.assertEqual(len(s.reports("load")), 1)

        # The notices open the file and its folder through the desktop's
        # launcher, as links are opened, and close.
        n = len(self.world.records("xdg-open"))
        worldlib.press(self.button(s, "Open"))
        self.assertIn(opened_path(self.world.wait_record("xdg-open", after=n)),
                      [os.path.join(self.downloads, name) for name in ("report (1).pdf", "report (2).pdf")])
        worldlib.press(self.button(s, "Show in Folder"))
        self.assertEqual(opened_path(self.world.wait_record("xdg-open", after=n + 1)), self.downloads)
        worldlib.wait_for("the notices to close", lambda: self.world.find_accessible(s.app.pid, "push button", "Open")
                          is None)

        # A transfer that breaks off is told with its reason, and leaves
        # nothing behind.
        self.ask("get:/files/broken")
        self.notice(s, "“broken.pdf” could not be downloaded: Connection terminated unexpectedly")
        # Closed with a click on its own button, which a screen reader
        # names; the page has the keyboard again.
        close = self.button(s, "Close")
        area = close.get_extents(worldlib.atspi().CoordType.SCREEN)
        x, y = area.x + area.width // 2, area.y + area.height // 2
        xdotool("mousemove", "--sync", str(x + 20), str(y + 20))
        xdotool("mousemove", "--sync", str(x), str(y))
        xdotool("click", "1")
        worldlib.wait_for("the notice to close", lambda: self.world.find_accessible(s.app.pid, "push button",
                                                                                    "Close") is None)
        xdotool("key", "k")
        self.assertEqual(s.report("key")["data"]["key"], "k")
        worldlib.wait_for("the broken download's files to go",
                          lambda: sorted(os.listdir(self.downloads)) == ["report (1).pdf", "report (2).pdf",
                                                                         "report.pdf"])

        # An upload: the program's file chooser opens for the page's field
        # and hands the page the file chosen there. The chooser opens on
        # recent files; the user goes to the home folder (Alt+Home), where
        # the file is, and names it in the location field (Ctrl+L), here
        # through the field's accessible text so that no key is lost.
        upload = os.path.join(os.environ["HOME"], "readings.txt")
        with open(upload, "w") as f:
            f.write(UPLOAD)
        click(win, layout, "upload")
        chooser = self.world.wait_accessible_window("Select File", pid=s.app.pid)
        self.assertEqual(chooser.get_role_name(), "file chooser")
        picker = self.world.wait_window("Select File", pid=s.app.pid)
        xdotool("windowactivate", "--sync", str(picker.id))
        xdotool("key", "alt+Home")
        worldlib.wait_for("the home folder in the chooser", lambda: find_showing(chooser, "table cell", "readings.txt"))
        xdotool("key", "ctrl+l")
        location = worldlib.wait_for("the chooser's location field", lambda: find_showing(chooser, "text"))
        Atspi = worldlib.atspi()
        Atspi.EditableText.set_text_contents(location, upload)
        worldlib.wait_for("the path in the field", lambda: Atspi.Text.get_text(location, 0, -1) == upload)
        xdotool("key", "Return")
        chosen = s.report("chosen")["data"]
        self.assertEqual((chosen["name"], chosen["text"]), ("readings.txt", UPLOAD))

        # Printing: the print dialog opens for window.print(); the page
        # goes on once it is answered.
        self.ask("print")
        dialog = self.world.wait_dialog("Print", pid=s.app.pid)
        self.assertIn("Cancel", dialog.buttons)
        self.assertIn("Print", dialog.buttons)
        dialog.press("Cancel")
        s.report("printed")
        self.assertEqual(s.close(), 0)


if __name__ == "__main__":
    unittest.main()
