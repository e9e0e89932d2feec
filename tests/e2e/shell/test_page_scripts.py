"""What pages see: the gated blocks of the page script on each kind of
host and in frames, and the command bridge's refusals."""

import unittest
import urllib.parse

import worldlib
from shellworld import SENTINEL, SIGN_IN_START, WORKSPACE, Session, page

NATIVE = {
    "authScheme": "quillon",
    "checkUrl": WORKSPACE + "/__native/check-for-updates",
    "version": worldlib.running_version(),
}
ACL = "Command {} not allowed by ACL"


def chain(*urls):
    """The first URL, carrying the rest as its `next` step."""
    url = urls[-1]
    for earlier in reversed(urls[:-1]):
        url = earlier + "?next=" + urllib.parse.quote(url, safe="")
    return url


STEP = page("""
  const next = new URLSearchParams(location.search).get('next');
  if (next) setTimeout(() => { location.href = next; }, 300);
""")

FRAMED = page(body='<iframe src="https://tech.quillon.example/e2e/inner"></iframe>')

INVOKE_FROM_HERE = page("""
  let answer;
  try { answer = 'resolved: ' + JSON.stringify(await window.__QUILLON_INVOKE__('clipboard_read', {})); }
  catch (error) { answer = String(error); }
  report({kind: 'invoke', where: location.href, top: window.top === window, answer});
""")


class PageScripts(unittest.TestCase):
    def setUp(self):
        self.world = worldlib.World()
        self.world.clear_routes()

    def test_each_kind_of_page_receives_only_its_blocks(self):
        for host in ("tech.quillon.example", "other.quillon.example", "quillon.example", "elsewhere.test"):
            self.world.route(host, "/e2e/step", body=STEP)
        self.world.route("elsewhere.test", "/e2e/framed", body=FRAMED)
        self.world.route("tech.quillon.example", "/e2e/inner", body=page())
        root = page("""
          report({kind: 'native', frozen: Object.isFrozen(window.__QUILLON_NATIVE__),
                  text: JSON.stringify(window.__QUILLON_NATIVE__)});
          setTimeout(() => { location.href = %r; }, 300);
        """ % chain("https://other.quillon.example/e2e/step", "https://quillon.example/e2e/step",
                    "https://elsewhere.test/e2e/step", "https://elsewhere.test/e2e/framed"))
        s = Session(self.world, root)
        try:
            s.window()
            native = s.report("native")["data"]
            self.assertTrue(native["frozen"])
            self.assertEqual(native["text"],
                             '{"authScheme":"quillon","checkUrl":"%s/__native/check-for-updates","version":"%s"}'
                             % (WORKSPACE, worldlib.running_version()))

            def load(prefix):
                return self.world.wait_report(
                        lambda r: r["data"].get("kind") == "load" and r["data"]["href"].startswith(prefix),
                        timeout=60, after=s.after_report, what=f"the load of {prefix}")["data"]

            expected = [
                (WORKSPACE + "/", NATIVE, True),
                ("https://other.quillon.example/e2e/step", NATIVE, False),
                ("https://quillon.example/e2e/step", None, False),
                ("https://elsewhere.test/e2e/step", None, False),
                # A workspace page inside another site's frame gets nothing.
                ("https://tech.quillon.example/e2e/inner", None, False),
            ]
            for prefix, native_object, clipboard in expected:
                seen = load(prefix)
                self.assertEqual(seen["native"], native_object, prefix)
                self.assertEqual(seen["hasClipboard"], clipboard, prefix)
                self.assertIsNone(seen["pendingAuth"], prefix)
        finally:
            s.end()

    def test_a_foreign_frame_cannot_borrow_a_session_pages_grants(self):
        self.world.route("elsewhere.test", "/e2e/invoke", body=INVOKE_FROM_HERE)
        self.world.route("other.quillon.example", "/e2e/invoke", body=INVOKE_FROM_HERE)
        session = page("""
          let answer;
          try { answer = 'resolved: ' + JSON.stringify(await window.__QUILLON_INVOKE__('clipboard_read', {})); }
          catch (error) { answer = String(error); }
          report({kind: 'invoke', where: location.href, top: true, answer});
        """, body='<iframe src="https://elsewhere.test/e2e/invoke"></iframe>'
                  '<iframe src="https://other.quillon.example/e2e/invoke"></iframe>')
        self.world.route("tech.quillon.example", "/session/e2e", body=session)
        s = Session(self.world, page("location.replace('/session/e2e');"))
        try:
            s.window()
            top = s.report("invoke", where=WORKSPACE + "/session/e2e")["data"]
            # The top-level session page passes the policy (what the command
            # then answers belongs to the clipboard module).
            self.assertNotEqual(top["answer"], ACL.format("clipboard_read"))
            for frame in ("https://elsewhere.test/e2e/invoke", "https://other.quillon.example/e2e/invoke"):
                seen = s.report("invoke", where=frame)["data"]
                self.assertFalse(seen["top"])
                self.assertEqual(seen["answer"], ACL.format("clipboard_read"), frame)
        finally:
            s.end()

    def test_unknown_commands_are_refused_with_the_policy_text(self):
        script = """
          document.querySelector('#blank').click();
          let odd;
          try { await window.__QUILLON_INVOKE__("'); alert(1); ('", {}); }
          catch (error) { odd = String(error); }
          report({kind: 'odd', answer: odd});
        """ + SENTINEL
        body = '<a id="blank" href="https://elsewhere.test/" target="_blank">elsewhere</a>'
        s = Session(self.world, page(script, body=body))
        try:
            s.window()
            self.assertEqual(s.report("odd")["data"]["answer"], ACL.format("'); alert(1); ('"))
            # A script's own click on a link for a new window opens nothing:
            # by the sentinel, the desktop was asked to open the sentinel's
            # address alone, and the page is where it was.
            self.assertEqual(s.sentinel()["href"], WORKSPACE + "/")
            self.assertEqual(s.opened(), [[SIGN_IN_START]])
            self.assertEqual(s.requests("elsewhere.test", "/"), [])
        finally:
            s.end()


if __name__ == "__main__":
    unittest.main()
