"""The page's alert, confirm and prompt on the real program: each is a
message dialog of the main window, read and answered through AT-SPI and the
keyboard, and the page receives the answer the user gave."""

import json
import subprocess
import unittest

import worldlib
from shellworld import LAYOUT, TITLE, WORKSPACE, Session, atspi, click, labelled_by, page, tiles, with_roles

# name, call, message, default text, buttons, what the user does, what the page gets
CASES = [
    ("alert", "alert", "Your notes were saved.", None, ["OK"], ("press", "OK"),
     {"type": "undefined", "answer": None}),
    ("confirm accepted", "confirm", "Discard the draft?", None, ["Cancel", "OK"], ("press", "OK"),
     {"type": "boolean", "answer": True}),
    ("confirm declined", "confirm", "Delete the ticket?", None, ["Cancel", "OK"], ("press", "Cancel"),
     {"type": "boolean", "answer": False}),
    ("confirm closed by the window manager", "confirm", "Close the case?", None, ["Cancel", "OK"],
     ("close",), {"type": "boolean", "answer": False}),
    ("awaited confirm", "awaited confirm", "Send the report now?", None, ["Cancel", "OK"], ("press", "OK"),
     {"type": "boolean", "answer": True}),
    ("prompt typed into", "prompt", "Which part was replaced?", "bracket", ["Cancel", "OK"],
     ("type", "hinge 4"), {"type": "string", "answer": "hinge 4"}),
    ("prompt with its default", "prompt", "How many units?", "1", ["Cancel", "OK"], ("press", "OK"),
     {"type": "string", "answer": "1"}),
    ("prompt without a default", "prompt", "Any remarks?", None, ["Cancel", "OK"], ("press", "OK"),
     {"type": "string", "answer": ""}),
    ("prompt cancelled", "prompt", "Serial number?", "SN-", ["Cancel", "OK"], ("press", "Cancel"),
     {"type": "object", "answer": None}),
]

ASK_IN_TURN = """
  for (const c of %s) {
    let answer;
    if (c.call === 'alert') answer = alert(c.message);
    else if (c.call === 'confirm') answer = confirm(c.message);
    else if (c.call === 'awaited confirm') answer = await confirm(c.message);
    else answer = c.fill === null ? prompt(c.message) : prompt(c.message, c.fill);
    report({kind: 'answer', name: c.name, type: typeof answer, answer: answer === undefined ? null : answer});
  }
"""


STOP = "Don't show more dialogs from this page"

# A page that asks four times in a row, then, with its dialogs stopped by
# then, three times more and reports the answers it got; then it goes on to
# the framed page.
REMINDERS = """
  for (let i = 1; i <= 4; i++) alert('Reminder ' + i);
  const answers = [confirm('Discard the notes?'), prompt('Which part?', 'hinge')];
  alert('Saved.');
  report({kind: 'stopped', answers});
  location.href = '/e2e/framed';
"""

# Its frames ask in turn: one of another site, then a sandboxed one, whose
# origin cannot be told; then the page asks forever.
FRAMED = """
  const next = (frame) => new Promise((done) => {
    window.addEventListener('message', function heard(event) {
      if (event.data === 'asked') { window.removeEventListener('message', heard); done(); }
    });
    document.body.appendChild(frame);
  });
  const other = document.createElement('iframe');
  other.src = 'https://other.quillon.example/e2e/frame';
  await next(other);
  const sandboxed = document.createElement('iframe');
  sandboxed.setAttribute('sandbox', 'allow-scripts allow-modals');
  sandboxed.srcdoc = "<script>alert('Update the part list.'); parent.postMessage('asked', '*');<" + "/script>";
  await next(sandboxed);
  for (let i = 1; ; i++) alert('Again ' + i);
"""

FRAME = """<!doctype html><html><head><meta charset="utf-8"><script src="/world.js"></script></head><body><script>
  const answer = prompt('Type your password to continue', '');
  window.worldReport({kind: 'frame-answer', answer});
  parent.postMessage('asked', '*');
</script></body></html>"""


def text_fields(acc, Atspi):
    return with_roles(acc, (Atspi.Role.TEXT, Atspi.Role.ENTRY))


def field_text(acc, Atspi):
    return Atspi.Text.get_text(acc, 0, Atspi.Text.get_character_count(acc))


class PageDialogs(unittest.TestCase):
    def setUp(self):
        self.world = worldlib.World()
        self.world.clear_routes()

    def wait_page_dialog(self, s, main, message, earlier):
        """The program's dialog that shows `message`, once its own X window
        is managed: AT-SPI can show a dialog before the window manager lists
        its window, and an earlier dialog's window may still be listed on
        its way out (`earlier` holds their ids)."""
        def own_window(d):
            return (d.title == TITLE and message in d.labels and d.window is not None
                    and d.window.id != main.id and d.window.id not in earlier)
        d = worldlib.wait_for(f"a dialog saying {message!r} in a window of its own",
                              lambda: next((d for d in self.world.dialogs(s.app.pid) if own_window(d)), None),
                              timeout=40, poll=0.2)
        earlier.add(d.window.id)
        return d

    def test_each_page_dialog_asks_the_user_and_gives_the_page_the_answer(self):
        asked = [{"name": n, "call": call, "message": m, "fill": fill} for n, call, m, fill, *_ in CASES]
        s = Session(self.world, page(ASK_IN_TURN % json.dumps(asked)))
        try:
            main = s.window()
            Atspi = atspi()
            earlier = set()
            for name, call, message, fill, buttons, action, expected in CASES:
                with self.subTest(name):
                    d = self.wait_page_dialog(s, main, message, earlier)
                    self.assertEqual([t for t in d.labels if t], [message])
                    self.assertEqual(sorted(set(d.buttons)), sorted(buttons))
                    # Its own window: titled by the program, transient for
                    # and modal to the main window.
                    self.assertEqual(d.window.property("_NET_WM_NAME"),
                                     f'_NET_WM_NAME(UTF8_STRING) = "{TITLE}"')
                    self.assertEqual(d.window.property("WM_TRANSIENT_FOR"),
                                     f"WM_TRANSIENT_FOR(WINDOW): window id # 0x{main.id:x}")
                    worldlib.wait_for("the dialog to be modal",
                                      lambda: "_NET_WM_STATE_MODAL" in d.window.states())
                    fields = text_fields(d._acc, Atspi)
                    if call == "prompt":
                        self.assertEqual(len(fields), 1)
                        self.assertEqual(field_text(fields[0], Atspi), fill or "")
                        self.assertEqual(labelled_by(fields[0], Atspi), [message])
                    else:
                        self.assertEqual(fields, [])
                    self.act(d, action, fields, Atspi)
                    got = s.report("answer", name=name)["data"]
                    self.assertEqual({"type": got["type"], "answer": got["answer"]}, expected)
            # The page went on only once each dialog was answered, and it
            # stays the page it was.
            self.assertEqual([r["data"]["name"] for r in s.reports("answer")], [c[0] for c in CASES])
            self.assertEqual(len(s.reports("load")), 1)
        finally:
            s.end()

    def act(self, d, action, fields, Atspi):
        if action[0] == "press":
            d.press(action[1])
        elif action[0] == "close":
            d.window.close()
        else:
            # Typed on the keyboard into the focused field, over its text.
            field = fields[0]
            worldlib.wait_for("the text field to have the keyboard focus",
                              lambda: field.get_state_set().contains(Atspi.StateType.FOCUSED))
            subprocess.run(["xdotool", "key", "ctrl+a"], check=True, timeout=15)
            subprocess.run(["xdotool", "type", "--delay", "30", action[1]], check=True, timeout=30)
            worldlib.wait_for("the typed text in the field", lambda: field_text(field, Atspi) == action[1])
            d.press("OK")

    def test_a_page_that_asks_again_and_again_can_be_stopped_and_left(self):
        self.world.route("tech.quillon.example", "/e2e/framed", body=page(FRAMED))
        self.world.route("other.quillon.example", "/e2e/frame", body=FRAME)
        s = Session(self.world, page(REMINDERS))
        try:
            main = s.window()
            Atspi = atspi()
            earlier = set()
            # From the third dialog of a run the user may stop more.
            for i, (offered, stop) in enumerate([(False, False), (False, False), (True, False), (True, True)], 1):
                with self.subTest(f"reminder {i}"):
                    d = self.wait_page_dialog(s, main, f"Reminder {i}", earlier)
                    boxes = with_roles(d._acc, (Atspi.Role.CHECK_BOX,))
                    self.assertEqual([b.get_name() for b in boxes], [STOP] if offered else [])
                    if stop:
                        worldlib._do_action(boxes[0])
                        worldlib.wait_for("the box to be ticked",
                                          lambda: boxes[0].get_state_set().contains(Atspi.StateType.CHECKED))
                    d.press("OK")
            # Stopped: the page's next dialogs answer at once, as dismissed.
            self.assertEqual(s.report("stopped")["data"]["answers"], [False, None])

            # The next page's dialogs show again. A frame of another site
            # says where it is from; a frame whose origin cannot be told
            # says that much.
            d = self.wait_page_dialog(s, main, "Type your password to continue", earlier)
            self.assertEqual([t for t in d.labels if t],
                             ["An embedded page at other.quillon.example says:", "Type your password to continue"])
            [field] = text_fields(d._acc, Atspi)
            self.assertEqual(labelled_by(field, Atspi), ["Type your password to continue"])
            d.press("Cancel")
            self.assertIsNone(s.report("frame-answer")["data"]["answer"])
            d = self.wait_page_dialog(s, main, "Update the part list.", earlier)
            self.assertEqual([t for t in d.labels if t], ["An embedded page says:", "Update the part list."])
            d.press("OK")

            # A page that asks forever does not keep the window open: its
            # close button answers the dialog and ends the program.
            self.wait_page_dialog(s, main, "Again 1", earlier)
            main.close()
            self.assertEqual(s.app.wait(timeout=30), 0)
        finally:
            s.end()

    def test_leaving_a_page_that_asks_first_waits_for_the_users_choice(self):
        body = tiles(("ping", "ping", {"onclick": "report({kind: 'ping', href: location.href})"}),
                     ("away", "away", {"href": "/e2e/away"}))
        root = page(LAYOUT + """
          window.addEventListener('beforeunload', (event) => {
            event.preventDefault();
            event.returnValue = 'Unsaved notes, from the page';
          });
        """, body=body)
        self.world.route("tech.quillon.example", "/e2e/away", body=page())
        s = Session(self.world, root)
        try:
            main = s.window()
            layout = s.report("layout")["data"]
            click(main, layout, "ping")
            s.report("ping")
            earlier = set()
            for choice in ("Stay", "Leave"):
                with self.subTest(choice):
                    click(main, layout, "away")
                    d = self.wait_page_dialog(s, main, "Leave this page?", earlier)
                    # The page's own words are not shown, as in browsers.
                    self.assertEqual([t for t in d.labels if t],
                                     ["Leave this page?", "Changes you made may not be saved."])
                    self.assertEqual(sorted(set(d.buttons)), ["Leave", "Stay"])
                    d.press(choice)
                    if choice == "Stay":
                        after = len(self.world.reports())
                        click(main, layout, "ping")
                        seen = self.world.wait_report(lambda r: r["data"].get("kind") == "ping", after=after)
                        self.assertEqual(seen["data"]["href"], WORKSPACE + "/")
                    else:
                        self.world.wait_page_load(WORKSPACE + "/e2e/away", after=s.after_report)
        finally:
            s.end()


if __name__ == "__main__":
    unittest.main()
