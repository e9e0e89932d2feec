"""What the Wayland tests share: the program on a workspace page that runs
clipboard commands and navigations when the test asks, the launch page and
the update flow read through AT-SPI, which every display has."""

import base64
import os
import subprocess

from shellworld import TITLE, WORKSPACE, Session, WorldTest, page, png_rgba  # noqa: F401

HOST = "tech.quillon.example"
NEEDS_X11 = "The clipboard needs an X11 display (XWayland)"
# The MIME type of text on the Wayland clipboard, both ways.
WAYLAND_TEXT = "text/plain;charset=utf-8"
# Long enough for a loaded two-core machine to start the program and show a
# dialog.
DIALOG_SECONDS = 60

# The workspace page: it takes the newest command at /e2e/cmd once — a
# clipboard read or write, or a navigation — and reports each outcome, and
# reports every sign-in event with the pending result as it is then.
DRIVER = page("""
  const C = window.__QUILLON_CLIPBOARD__;
  window.addEventListener('quillon:native-auth', () => report({kind: 'auth-event',
      pending: window.__QUILLON_PENDING_AUTH__ === undefined ? null : window.__QUILLON_PENDING_AUTH__}));
  let done = 0;
  for (;;) {
    let cmd = {id: 0};
    try { cmd = await (await fetch('/e2e/cmd', {cache: 'no-store'})).json(); } catch (e) {}
    if (cmd.id > done) {
      done = cmd.id;
      if (cmd.op === 'navigate') {
        location.href = cmd.url;
        report({kind: 'navigated', id: cmd.id});
      } else {
        let result;
        try { result = {ok: true, value: await (cmd.op === 'read' ? C.read() : C.write(cmd.payload))}; }
        catch (e) { result = {ok: false, error: String(e)}; }
        report({kind: 'clipboard', id: cmd.id, ...result});
      }
    }
    await new Promise((r) => setTimeout(r, 100));
  }
""")


def running_version():
    """The version of the program under test, from the build (CTest sets it)."""
    return os.environ["QUILLON_VERSION"]


def newer_version():
    major, minor, patch = running_version().split(".")
    return f"{major}.{minor}.{int(patch) + 1}"


def rgba_of(png):
    """The pixels of any PNG, through ImageMagick."""
    return subprocess.run(["convert", "png:-", "-depth", "8", "rgba:-"], input=png, capture_output=True,
                          check=True, timeout=30).stdout


# A small image with every byte value in its pixels: 8 x 24 RGBA.
PIXELS = bytes(range(256)) * 3
PICTURE = png_rgba(8, 24, PIXELS)


# Where the DRIVER page is served: the clipboard commands are granted to
# session pages of the workspace only.
SESSION_PAGE = WORKSPACE + "/session/wayland"


class Workspace(Session):
    """One run of the program whose workspace moves on to the DRIVER page;
    `route` shapes the workspace's first answer."""

    def __init__(self, world, extra_env=None, **route):
        self.next_id = 0
        world.route(HOST, "/e2e/cmd", json={"id": 0})
        world.route(HOST, "/session/wayland", body=DRIVER)
        super().__init__(world, page(f"location.replace({SESSION_PAGE!r});"), extra_env=extra_env, **route)

    def loaded(self, timeout=DIALOG_SECONDS):
        """The DRIVER page's load report."""
        return self.report("load", href=SESSION_PAGE, timeout=timeout)["data"]

    def _ask(self, **cmd):
        self.next_id += 1
        self.world.route(HOST, "/e2e/cmd", json=dict(cmd, id=self.next_id))
        return self.next_id

    def clipboard(self, op, payload=None, timeout=40):
        """The page's clipboard call: {"ok": True, "value": …} or
        {"ok": False, "error": "…"}."""
        asked = self._ask(op=op, payload=payload)
        data = self.report("clipboard", id=asked, timeout=timeout)["data"]
        return {k: v for k, v in data.items() if k not in ("kind", "id")}

    def read(self):
        return self.clipboard("read")

    def write_text(self, text):
        return self.clipboard("write", {"kind": "text", "text": text})

    def write_png(self, png):
        return self.clipboard("write", {"kind": "image", "png": base64.b64encode(png).decode()})

    def navigate(self, url):
        self.report("navigated", id=self._ask(op="navigate", url=url))

    def stderr_lines(self):
        return self.app.stderr.splitlines()


def read_png(test, answer):
    """The PNG bytes of a read that must have given an image."""
    test.assertTrue(answer["ok"], answer)
    test.assertEqual(answer["value"]["kind"], "image", answer)
    return base64.b64decode(answer["value"]["png"], validate=True)


def check_the_launch_page_through_atspi(test, world, session):
    """The launch page, held on screen while the workspace does not answer,
    read from the web engine's accessibility tree: its document and its
    heading."""
    world.wait_request(HOST, "/", after=session.after_seq, timeout=DIALOG_SECONDS)
    world.wait_accessible(session.app.pid, "heading", "Opening technician workspace", timeout=DIALOG_SECONDS)
    test.assertIsNotNone(world.find_accessible(session.app.pid, "document web", TITLE))


def check_the_update_flow_through_atspi(test, world):
    """The start-up check offers the next release; the offer and the
    outcome are read and answered through AT-SPI, and the package reaches
    the package tool (the recording pkexec) with its digest.  Returns the
    offer's dialog."""
    release = world.offer_release(newer_version(), size=4096, fmt="deb")
    session = Session(world, page())
    try:
        pid = session.app.pid
        offer = world.wait_dialog("Quillon Update Available", pid=pid, timeout=DIALOG_SECONDS)
        test.assertEqual(offer.text, f"Quillon {newer_version()} is available. You have {running_version()}.\n\n"
                                     "Would you like to install the update now?")
        test.assertEqual(sorted(offer.buttons), ["Install Update", "Later"])
        before = len(world.records("pkexec"))
        offer.press("Install Update")
        ready = world.wait_dialog("Update Ready", pid=pid, timeout=DIALOG_SECONDS)
        test.assertEqual(ready.text, f"Quillon {newer_version()} was installed successfully.\n\n"
                                     "Restart Quillon now to finish updating?")
        test.assertEqual(sorted(ready.buttons), ["Later", "Restart Now"])
        call = world.records("pkexec")[before]
        test.assertEqual(call["argv"][:2], ["dpkg", "-i"])
        test.assertEqual(call["files"][0]["sha256"], release["sha256"])
        ready.press("Later")
        world.wait_no_dialog(pid=pid, timeout=DIALOG_SECONDS)
        test.assertTrue(session.app.running())
        return offer
    finally:
        session.end()
