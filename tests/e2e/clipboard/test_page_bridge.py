"""A workspace page under /session/ reads and writes the desktop clipboard
through __QUILLON_CLIPBOARD__, with xclip on the other side; other pages
are refused."""

import base64
import subprocess
import unittest

import worldlib
from shellworld import Session, page, png_rgba

XCLIP = ["xclip", "-selection", "clipboard"]


def rgba_of(png):
    """The pixels of any PNG, through ImageMagick."""
    return subprocess.run(["convert", "png:-", "-depth", "8", "rgba:-"], input=png, capture_output=True,
                          check=True, timeout=30).stdout


def xclip_out(target=None):
    args = XCLIP + ["-o"] + (["-t", target] if target else [])
    return subprocess.run(args, capture_output=True, timeout=20).stdout


class XclipOffer:
    """xclip holding the clipboard with `data` until stopped."""

    def __init__(self, data, target=None):
        self.proc = subprocess.Popen(XCLIP + ["-quiet", "-i"] + (["-t", target] if target else []),
                                     stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.proc.stdin.write(data)
        self.proc.stdin.close()
        worldlib.wait_for("xclip to own the clipboard",
                          lambda: subprocess.run(XCLIP + ["-o", "-t", "TARGETS"], capture_output=True,
                                                 timeout=10).returncode == 0)

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


# What the session pages share: `attempt` settles a call as {ok, value} or
# {ok, error}; `step(n)` waits until the test routes /e2e/go to n.
STEPS = """
  const C = window.__QUILLON_CLIPBOARD__;
  const attempt = async (fn) => { try { return {ok: true, value: await fn()}; }
                                  catch (e) { return {ok: false, error: String(e)}; } };
  const step = async (n) => { for (;;) {
      const answer = await (await fetch('/e2e/go?' + Math.random())).text();
      if (answer.trim() === String(n)) return;
      await new Promise((r) => setTimeout(r, 100)); } };
"""

FLOW = page(STEPS + """
  report({kind: 'r1', ...await attempt(() => C.read())});
  report({kind: 'w2', ...await attempt(() => C.write({kind: 'text', text: 'α\\r\\nβ ✓'}))});
  await step(3);
  const image = await attempt(() => C.read());
  report({kind: 'r3', ...image});
  report({kind: 'w4', ...await attempt(() => C.write(image.value))});
  await step(5);
  const errors = [];
  // Base64 that is not exactly what the program takes, and an image payload
  // with more than its two keys, go the same way as every other payload.
  const valid = image.value.png;
  for (const p of [{kind: 'image', png: 'data:image/png;base64,iVBORw0KGgo='}, {kind: 'image', png: 'iVBORw0KGgo'},
                   {kind: 'image', png: valid.slice(0, 8) + '\\r\\n\\t ' + valid.slice(8)},
                   {kind: 'image', png: valid.slice(0, 8) + ' ' + valid.slice(8)},
                   {kind: 'image', png: valid, extra: 1},
                   {kind: 'text'}, {kind: 'text', text: 'x', extra: 1}, {kind: 'html', text: 'x'}])
    errors.push(await attempt(() => C.write(p)));
  // Bytes attached by hand: only the image write takes them, and only
  // with the bare image payload.
  const invoke = window.__QUILLON_INVOKE__;
  const bytes = new Uint8Array([137, 80, 78, 71]);
  errors.push(await attempt(() => invoke('clipboard_read', {}, bytes)));
  errors.push(await attempt(() => invoke('clipboard_write', {payload: {kind: 'image', png: valid}}, bytes)));
  errors.push(await attempt(() => invoke('clipboard_write', {payload: {kind: 'image'}}, [137, 80, 78, 71])));
  report({kind: 'e5', errors});
  const all = await Promise.all([0, 1, 2, 3, 4].map((i) => attempt(() => C.write({kind: 'text', text: 'c' + i}))));
  report({kind: 'c6', all});
  await step(6);
  const own = await (await fetch('/e2e/own-png')).text();
  report({kind: 'w6', ...await attempt(() => C.write({kind: 'image', png: own}))});
  const back = await attempt(() => C.read());
  report({kind: 'r6', ok: back.ok, same: back.ok && back.value.png === own});
  await step(7);
  report({kind: 'w7', ...await attempt(() => C.write({kind: 'text', text: ''}))});
  await step(8);
  location.href = '/session';
""")

REFUSED = page("""
  let answer;
  try { answer = 'resolved: ' + JSON.stringify(await window.__QUILLON_CLIPBOARD__.read()); }
  catch (e) { answer = String(e); }
  report({kind: 'refused', path: location.pathname, answer});
  const next = {'/session': '/sessions/x', '/sessions/x': '/?done'}[location.pathname];
  if (next) location.href = next;
""")

ACL = "Command clipboard_read not allowed by ACL"

# An RGBA PNG of another encoder's making (zlib's level 9, no filters).
OWN_PNG = png_rgba(8, 24, bytes(range(255, -1, -1)) * 3, level=9)

# The one limit for text in both directions, in bytes of UTF-8.
TEXT_LIMIT = 5 * 1024 * 1024
TEXT_TOO_LARGE = "Clipboard text exceeds 5 MiB"

# Text at the limit and a byte over it, both ways. ESC is the worst case for
# the bridge: the page's JSON.stringify sends it as six bytes ("\u001b").
# The page reports what it got in short, never the text itself.
TEXT_LIMITS = page(STEPS + """
  const LIMIT = %d;
  const brief = (r) => !r.ok ? r : {ok: true, payloadKind: r.value.kind, length: r.value.text.length,
                                    allEsc: r.value.text === '\\x1b'.repeat(r.value.text.length)};
  await step(1);
  const read = await attempt(() => C.read());
  report({kind: 'l1', ...brief(read)});
  report({kind: 'l2', ...await attempt(() => C.write(read.value))});
  await step(3);
  report({kind: 'l3', ...await attempt(() => C.write({kind: 'text', text: '\\x1b'.repeat(LIMIT + 1)}))});
  await step(4);
  report({kind: 'l4', ...brief(await attempt(() => C.read()))});
""" % TEXT_LIMIT)


# How any page may ask the program's script for the answer a ticket holds:
# the answer's text, or null when the program gives none.
ASK = """<script>
  const ask = (ticket) => new Promise((resolve) => {
    const carrier = document.createElement('span');
    carrier.setAttribute('data-ticket', ticket);
    carrier.addEventListener('quillon-bridge-answer',
                             () => resolve(carrier.hasAttribute('data-answer') ? carrier.textContent : null));
    window.dispatchEvent(new MouseEvent('quillon-bridge-ask', {relatedTarget: carrier}));
    if (!carrier.hasAttribute('data-taken')) resolve('no script took the ask');
  });
</script>"""

# A session page with a long text on the clipboard, whose answers take a
# ticket: script-like text, a line separator, characters outside the BMP.
LONG_ANSWERS = """
  const text = '\\u00e9\\u2713 "quoted" \\\\ <' + '/script><script>alert(1)<' + '/script>\\u2028\\ud83d\\ude00 ' +
               'x'.repeat(100000);
  const wrote = await attempt(() => C.write({kind: 'text', text}));
  const read = await attempt(() => C.read());
  report({kind: 'long', wrote, same: read.ok && read.value.kind === 'text' && read.value.text === text,
          webkit: typeof window.webkit});
  const request = async () => JSON.parse(await (await fetch('quillon-bridge://command.invalid/clipboard_read',
                                                              {method: 'POST', body: '{}'})).text());
  const first = await request();
  report({kind: 'ticket', answer: first});
  const tried = new Promise((resolve) => window.addEventListener('message', (event) => resolve(event.data)));
  document.querySelector('#foreign').contentWindow.postMessage(first.ticket, '*');
  report({kind: 'foreign', tried: await tried});
  const own = await ask(first.ticket);
  report({kind: 'own', same: own !== null && JSON.parse(own).value.text === text});
  report({kind: 'guess', answer: await ask('0123456789abcdef0123456789abcdef')});
  sessionStorage.setItem('ticket', (await request()).ticket);
  location.href = '/session/second';
"""


class PageBridge(unittest.TestCase):
    def setUp(self):
        self.world = worldlib.World()
        self.world.clear_routes()

    def go(self, n):
        self.world.route("tech.quillon.example", "/e2e/go", body=str(n))

    def test_a_session_page_moves_text_and_images_both_ways_and_meets_every_refusal(self):
        self.go(0)
        self.world.route("tech.quillon.example", "/e2e/own-png", body=base64.b64encode(OWN_PNG).decode())
        self.world.route("tech.quillon.example", "/session/e2e", body=FLOW)
        self.world.route("tech.quillon.example", "/session", body=REFUSED)
        self.world.route("tech.quillon.example", "/sessions/x", body=REFUSED)
        root = page("""
          if (location.search === '?done') {
            let answer;
            try { answer = 'resolved'; await window.__QUILLON_CLIPBOARD__.read(); } catch (e) { answer = String(e); }
            report({kind: 'refused', path: '/', answer});
          } else { location.href = '/session/e2e'; }
        """)
        offer = XclipOffer(b"from xclip\r\nline two")
        s = Session(self.world, root)
        try:
            r1 = s.report("r1")["data"]
            self.assertEqual(r1, {"kind": "r1", "ok": True, "value": {"kind": "text", "text": "from xclip\r\nline two"}})
            offer.stop()

            self.assertEqual(s.report("w2")["data"], {"kind": "w2", "ok": True, "value": None})
            self.assertEqual(xclip_out(), "α\r\nβ ✓".encode())

            pixels = bytes(range(256)) * 3  # 8 x 24 pixels
            offer = XclipOffer(png_rgba(8, 24, pixels), "image/png")
            self.go(3)
            r3 = s.report("r3")["data"]
            self.assertTrue(r3["ok"], r3)
            self.assertEqual(list(r3["value"]), ["kind", "png"])
            png = base64.b64decode(r3["value"]["png"], validate=True)
            self.assertEqual((png[24], png[25]), (8, 6), "bit depth 8, colour type 6")
            self.assertEqual(rgba_of(png), pixels)
            offer.stop()

            self.assertEqual(s.report("w4")["data"], {"kind": "w4", "ok": True, "value": None})
            self.assertEqual(rgba_of(xclip_out("image/png")), pixels)

            self.go(5)
            errors = [e.get("error", e) for e in s.report("e5")["data"]["errors"]]
            args = "invalid args `payload` for command `clipboard_write`: "
            self.assertEqual(errors, [
                "Invalid PNG encoding",
                "Invalid PNG encoding",
                "Invalid PNG encoding",
                "Invalid PNG encoding",
                args + "unknown field `extra`, expected `png`",
                args + "missing field `text`",
                args + "unknown field `extra`, expected `text`",
                args + "unknown variant `html`, expected `text` or `image`",
                "Command clipboard_read takes no attachment",
                args + 'an attachment comes only with the payload {"kind":"image"}',
                "invalid attachment for command clipboard_write",
            ])
            all_calls = s.report("c6")["data"]["all"]
            self.assertEqual(all_calls, [{"ok": True, "value": None}] * 5)
            self.assertIn(xclip_out(), [b"c0", b"c1", b"c2", b"c3", b"c4"])
            self.go(6)
            # An RGBA PNG the page wrote comes back as the page wrote it, to
            # the page and to other applications alike.
            self.assertEqual(s.report("w6")["data"], {"kind": "w6", "ok": True, "value": None})
            self.assertEqual(s.report("r6")["data"], {"kind": "r6", "ok": True, "same": True})
            self.assertEqual(xclip_out("image/png"), OWN_PNG)
            self.go(7)
            self.assertEqual(s.report("w7")["data"], {"kind": "w7", "ok": True, "value": None})
            self.assertEqual(xclip_out(), b"")

            self.go(8)
            for path in ("/session", "/sessions/x", "/"):
                refused = s.report("refused", path=path, timeout=60)["data"]
                self.assertEqual(refused["answer"], ACL, path)
        finally:
            s.end()

    def test_text_read_at_the_limit_can_be_written_back_and_a_byte_more_is_refused_both_ways(self):
        self.go(0)
        self.world.route("tech.quillon.example", "/session/limits", body=TEXT_LIMITS)
        at_limit = b"\x1b" * TEXT_LIMIT
        offer = XclipOffer(at_limit)
        s = Session(self.world, page("location.replace('/session/limits');"))
        try:
            self.go(1)
            self.assertEqual(s.report("l1", timeout=60)["data"],
                             {"kind": "l1", "ok": True, "payloadKind": "text", "length": TEXT_LIMIT, "allEsc": True})
            self.assertEqual(s.report("l2", timeout=60)["data"], {"kind": "l2", "ok": True, "value": None})
            offer.stop()
            self.assertTrue(xclip_out() == at_limit, "the text written back is not the text read")

            over = XclipOffer(at_limit + b"\x1b")
            self.go(3)
            self.assertEqual(s.report("l3", timeout=60)["data"], {"kind": "l3", "ok": False, "error": TEXT_TOO_LARGE})
            self.assertTrue(xclip_out() == at_limit + b"\x1b", "a refused write changed the clipboard")
            # The refused read comes last: xclip never notices that a reader
            # stopped an incremental transfer half-way, and answers no one
            # after that until it exits.
            self.go(4)
            self.assertEqual(s.report("l4", timeout=60)["data"], {"kind": "l4", "ok": False, "error": TEXT_TOO_LARGE})
            over.stop()
        finally:
            s.end()

    def test_frames_get_no_bridge_object_and_no_long_answer_by_a_ticket_they_were_not_issued(self):
        frame = page("""
          report({kind: 'frame', href: location.href, top: window.top === window,
                  defined: '__QUILLON_CLIPBOARD__' in window});
        """)
        self.world.route("tech.quillon.example", "/session/inner", body=frame)
        # The foreign frame tries a ticket the page passes on to it, as it
        # would try any ticket it came by.
        self.world.route("elsewhere.test", "/e2e/inner", body=page("""
          report({kind: 'frame', href: location.href, top: window.top === window,
                  defined: '__QUILLON_CLIPBOARD__' in window});
        """, body=ASK + """<script>
          window.addEventListener('message', async (event) => {
            const tried = {webkit: typeof window.webkit, answer: await ask(event.data)};
            event.source.postMessage(tried, '*');
          });
        </script>"""))
        self.world.route("tech.quillon.example", "/session/second", body=page("""
          report({kind: 'second', answer: await ask(sessionStorage.getItem('ticket'))});
        """, body=ASK))
        self.world.route("tech.quillon.example", "/session/framed", body=page(STEPS + """
          report({kind: 'frame', href: location.href, top: window.top === window,
                  defined: '__QUILLON_CLIPBOARD__' in window});
        """ + LONG_ANSWERS, body=ASK + (
            '<iframe src="/session/inner"></iframe><iframe id="foreign" src="https://elsewhere.test/e2e/inner">'
            '</iframe>')))
        s = Session(self.world, page("location.replace('/session/framed');"))
        try:
            expected = [("https://tech.quillon.example/session/framed", True, True),
                        ("https://tech.quillon.example/session/inner", False, False),
                        ("https://elsewhere.test/e2e/inner", False, False)]
            for href, top, defined in expected:
                seen = s.report("frame", href=href, timeout=60)["data"]
                self.assertEqual((seen["top"], seen["defined"]), (top, defined), href)

            # A long answer reaches the page as it was written, and the
            # bridge's own answer to the request is a ticket for it.
            self.assertEqual(s.report("long", timeout=60)["data"],
                             {"kind": "long", "wrote": {"ok": True, "value": None}, "same": True, "webkit": "undefined"})
            ticket = s.report("ticket")["data"]["answer"]
            self.assertEqual(list(ticket), ["ticket"])
            self.assertRegex(ticket["ticket"], "^[0-9a-f]{32}$")
            # A frame of another site that is handed the ticket has no
            # handler of its own, and the program's script in it fetches
            # nothing; the page that was issued the ticket still can.
            self.assertEqual(s.report("foreign")["data"]["tried"], {"webkit": "undefined", "answer": None})
            self.assertEqual(s.report("own")["data"], {"kind": "own", "same": True})
            self.assertEqual(s.report("guess")["data"]["answer"], None)
            # Nor does the next document in the window, of the same origin.
            self.assertEqual(s.report("second", timeout=60)["data"]["answer"], None)
        finally:
            s.end()

if __name__ == "__main__":
    unittest.main()
