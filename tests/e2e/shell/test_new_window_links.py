"""Links meant for a new window, clicked for real on the program: they open
with the desktop's default handler (the world's recording xdg-open), only
for web, mail and phone addresses and only from the user's own click, one
for each click however many the page asks for, and the page stays where it
is. A plain click still navigates in the window."""

import unittest

import worldlib
from shellworld import LAYOUT, WORKSPACE, Session, click, page, tiles, wait_standins_done

ELSEWHERE = "https://elsewhere.test"

# what, tile, mouse button, keys held, the URL the desktop is asked to open (None: dropped)
CASES = [
    ("a target=_blank link", "blank", 1, (), ELSEWHERE + "/blank"),
    ("a Ctrl-click on a link", "ctrl", 1, ("ctrl",), ELSEWHERE + "/ctrl"),
    ("a Shift-click on a link", "shift", 1, ("shift",), ELSEWHERE + "/shift"),
    ("a middle click on a link", "middle", 2, (), ELSEWHERE + "/middle"),
    ("window.open from a click", "open", 1, (), ELSEWHERE + "/window-open"),
    ("a mailto: link for a new window", "mailto", 1, (), "mailto:desk@quillon.example"),
    ("a tel: link with Ctrl held", "tel", 1, ("ctrl",), "tel:+15550100"),
    ("a javascript: link for a new window", "script", 1, (), None),
    ("a file: link for a new window", "file", 1, (), None),
    ("a file: link with Ctrl held", "file-ctrl", 1, ("ctrl",), None),
    ("a link of another scheme for a new window", "custom", 1, (), None),
    ("window.open of a file: URL from a click", "open-file", 1, (), None),
]

BODY = tiles(
    ("blank", "blank", {"href": ELSEWHERE + "/blank", "target": "_blank"}),
    ("ctrl", "ctrl", {"href": ELSEWHERE + "/ctrl"}),
    ("shift", "shift", {"href": ELSEWHERE + "/shift"}),
    ("middle", "middle", {"href": ELSEWHERE + "/middle"}),
    ("open", "open", {"onclick": f"report({{kind: 'opened', got: String(window.open('{ELSEWHERE}/window-open'))}})"}),
    ("mailto", "mailto", {"href": "mailto:desk@quillon.example", "target": "_blank"}),
    ("tel", "tel", {"href": "tel:+15550100"}),
    ("script", "script", {"href": "javascript:report({kind: 'script-ran'})", "target": "_blank"}),
    ("file", "file", {"href": "file:///etc/hostname", "target": "_blank"}),
    ("file-ctrl", "file ctrl", {"href": "file:///etc/hostname"}),
    ("custom", "custom", {"href": "quillon://auth/callback?code=links-1", "target": "_blank"}),
    ("open-file", "open file", {"onclick": "window.open('file:///etc/hostname')"}),
    ("sentinel", "sentinel", {"href": ELSEWHERE + "/sentinel"}),
    ("ping", "ping", {"onclick": "report({kind: 'ping', href: location.href})"}),
    ("plain", "plain", {"href": "/e2e/next"}),
    ("no-gesture", "scripted", {"href": ELSEWHERE + "/scripted", "target": "_blank"}),
    ("flood", "flood", {"onclick": "flood()"}),
)

# One click that asks for fifteen tabs: five target=_blank links clicked by
# the page, five window.open calls, and five more half a second later.
FLOOD_LINKS = "".join(f'<a class="flood" href="{ELSEWHERE}/flood-link-{i}" target="_blank">{i}</a>'
                      for i in range(1, 6))
FLOOD = f"""
<div hidden>{FLOOD_LINKS}</div>
<script>
function flood() {{
  for (const link of document.querySelectorAll('a.flood')) link.click();
  for (let i = 1; i <= 5; i++) window.open('{ELSEWHERE}/flood-open-' + i);
  setTimeout(() => {{
    for (let i = 1; i <= 5; i++) window.open('{ELSEWHERE}/flood-late-' + i);
    report({{kind: 'flooded'}});
  }}, 500);
}}
</script>"""

# Without the user's gesture nothing opens: a script's own window.open and
# its click on a target=_blank link.
WITHOUT_GESTURE = LAYOUT + f"""
  const opened = window.open('{ELSEWHERE}/no-gesture');
  document.querySelector('[data-click="no-gesture"]').click();
  report({{kind: 'scripted', opened: opened === null ? null : 'a window'}});
"""


class NewWindowLinks(unittest.TestCase):
    def setUp(self):
        self.world = worldlib.World()
        self.world.clear_routes()

    def opened_urls(self, after):
        return [r["argv"] for r in self.world.records("xdg-open")[after:]]

    def test_links_for_a_new_window_open_on_the_desktop_and_the_page_stays(self):
        self.world.route("tech.quillon.example", "/e2e/next", body=page())
        before = len(self.world.records("xdg-open"))
        s = Session(self.world, page(WITHOUT_GESTURE, body=BODY + FLOOD))
        try:
            win = s.window()
            layout = s.report("layout")["data"]
            self.assertIsNone(s.report("scripted")["data"]["opened"])
            for what, name, button, keys, url in CASES:
                with self.subTest(what):
                    count = len(self.world.records("xdg-open"))
                    click(win, layout, name, button=button, keys=keys)
                    if url is not None:
                        rec = self.world.wait_record("xdg-open", after=count)
                        self.assertEqual(rec["argv"], [url])
            # One click opens one tab, however many the page asks for.
            count = len(self.world.records("xdg-open"))
            after = len(self.world.reports())
            click(win, layout, "flood")
            self.world.wait_report(lambda r: r["data"].get("kind") == "flooded", after=after)
            self.assertEqual(self.world.wait_record("xdg-open", after=count)["argv"], [ELSEWHERE + "/flood-link-1"])
            # A last link that opens orders every earlier click before it;
            # once every stand-in started so far has ended, the record is whole.
            count = len(self.world.records("xdg-open"))
            click(win, layout, "sentinel", keys=("ctrl",))
            self.world.wait_record("xdg-open", after=count)
            wait_standins_done(self.world, "xdg-open")
            expected = [[url] for *_, url in CASES if url is not None] + [[ELSEWHERE + "/flood-link-1"],
                                                                           [ELSEWHERE + "/sentinel"]]
            self.assertEqual(sorted(self.opened_urls(before)), sorted(expected))
            for tool in ("gio", "gnome-open", "kde-open"):
                self.assertEqual(self.world.records(tool), [], tool)

            # The page never moved, and the window never loaded the links.
            click(win, layout, "ping")
            self.assertEqual(s.report("ping")["data"]["href"], WORKSPACE + "/")
            self.assertEqual(len(s.reports("load")), 1)
            self.assertEqual(s.reports("script-ran"), [])
            self.assertEqual(s.requests("elsewhere.test"), [])

            # A plain click navigates in the window, as it always did.
            click(win, layout, "plain")
            self.world.wait_page_load(WORKSPACE + "/e2e/next", after=s.after_report)
            wait_standins_done(self.world, "xdg-open")
            self.assertEqual(len(self.opened_urls(before)), len(expected))
        finally:
            s.end()


if __name__ == "__main__":
    unittest.main()
