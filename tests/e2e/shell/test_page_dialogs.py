"""The page's alert, confirm and prompt on the real program: each is a
message dialog of the main window, read and answered through AT-SPI and the
keyboard, and the page receives the answer the user gave."""

import json
import subprocess
import unittest

import worldlib
from shellworld import LAYOUT, TITLE, WORKSPACE, Session, click, page, tiles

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


def atspi():
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi
    return Atspi


def text_fields(acc, Atspi, found=None):
    found = [] if found is None else found
    if acc.get_role() in (Atspi.Role.TEXT, Atspi.Role.ENTRY):
        found.append(acc)
    for i in range(acc.get_child_count()):
        child = acc.get_child_at_index(i)
        if child is not None:
            text_fields(child, Atspi, found)
    return found


def field_text(acc, Atspi):
    return Atspi.Text.get_text(acc, 0, Atspi.Text.get_character_count(acc))


def labelled_by(acc, Atspi):
    names = []
    for relation in acc.get_relation_set():
        if relation.get_relation_type() == Atspi.RelationType.LABELLED_BY:
            names += [relation.get_target(i).get_name() for i in range(relation.get_n_targets())]
    return names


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
