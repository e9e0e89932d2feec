"""Shared steps of the window tests: launching the program on a workspace
page of the test's own, and pages that report what they see."""

import json
import os
import struct
import subprocess
import unittest
import zlib

import worldlib

WORKSPACE = "https://tech.quillon.example"
TITLE = "Quillon Technician"
# The bus name the running instance holds on the session bus.
SINGLE_INSTANCE_NAME = "com.brantwell.quillon.SingleInstance"


def bus_daemon(method, *args):
    """Asks the session bus itself (org.freedesktop.DBus) and answers what
    gdbus prints, for example "(false,)"."""
    answer = subprocess.run(
        ["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
         "--method", f"org.freedesktop.DBus.{method}", *args],
        capture_output=True, text=True, timeout=worldlib.TOOL_TIMEOUT, check=True)
    return answer.stdout.strip()


def single_instance_name_is_free():
    """Whether no process holds the single-instance name: a launch now
    would become the first instance."""
    return bus_daemon("NameHasOwner", SINGLE_INSTANCE_NAME) == "(false,)"


def state_file():
    """The program's state file (window sizes, zoom) in the world's home."""
    return os.path.join(os.environ["XDG_STATE_HOME"], "quillon-native-app", "state.json")


def forget_state():
    """Removes the state file, so that the next start is like the first:
    tests that share a world do not inherit each other's window size."""
    try:
        os.unlink(state_file())
    except FileNotFoundError:
        pass


def page(script="", body=""):
    """A page that reports its load (through /world.js) and runs `script`
    once loaded; `report(data)` sends one report."""
    return f"""{_page_start(body)}
window.addEventListener('load', () => {{ setTimeout(async () => {{ {script} }}, 0); }});
</script></body></html>"""


def _page_start(body):
    """A test page up to its own script: it loads /world.js, holds `body`,
    and opens a script with `report(data)` defined."""
    return f"""<!doctype html><html><head><meta charset="utf-8"><title>e2e</title>
<script src="/world.js"></script></head><body>{body}
<script>
const report = (data) => window.worldReport(data);"""


def check_page(asks=1):
    """A page that asks for an update check through the reserved workspace
    address each time the test serves a new text at /go (`asks` times, 50 ms
    apart), then reports {"kind": "asked", "text": ...}.  The program drops
    an ask made while another check runs (its own automatic one a few
    seconds after start, say)."""
    return page(script=f"""
  let asked = '';
  const ask = (left, text) => {{
    location.href = '/__native/check-for-updates';
    setTimeout(() => left > 1 ? ask(left - 1, text) : report({{kind: 'asked', text}}), left > 1 ? 50 : 0);
  }};
  setInterval(async () => {{
    const answer = await fetch('/go', {{cache: 'no-store'}});
    const text = answer.ok ? await answer.text() : '';
    if (text && text !== asked) {{ asked = text; ask({asks}, text); }}
  }}, 300);""")


CHECK_PAGE = check_page()


# The sign-in start address, which the window hands to the desktop's browser
# (the world's recording xdg-open) instead of loading it.
SIGN_IN_START = WORKSPACE + "/api/auth/supabase/native-start?scheme=quillon&e2e=sentinel"

# The page's part of a sentinel, for a test that must show that something
# the page asked for did not happen: put it after that ask in the page's
# script. Past one round trip to the server, the window has been asked about
# every navigation the page made before; the page then opens the sign-in
# start address in a frame of its own (which the window hands to the
# desktop's browser too, and which leaves the page's own navigations
# alone). The window decides navigations in the order they are asked, so
# once the browser has been called with that address (Session.sentinel),
# every earlier one has been decided, with whatever it started on the
# desktop; a navigation of the page that was let through has by then sent
# its request to the server. The page then reports where it is.
SENTINEL = f"""
  const settle = () => fetch('/e2e/settle', {{cache: 'no-store'}}).catch(() => {{}});
  await settle();
  const sentinel = document.createElement('iframe');
  sentinel.src = {json.dumps(SIGN_IN_START)};
  document.body.appendChild(sentinel);
  await settle();
  report({{kind: 'sentinel', href: location.href}});
"""


class Session:
    """One run of the program whose workspace answers "/" with `root`;
    `extra_env` and `usr_bin` change its environment and its /usr/bin as
    World.launch does."""

    def __init__(self, world, root, extra_env=None, usr_bin=None, **route):
        self.world = world
        self.after_seq = world.last_seq()
        self.after_report = len(world.reports())
        self.after_opened = len(world.records("xdg-open"))
        world.route("tech.quillon.example", "/", body=root, **route)
        self.app = world.launch([os.environ["QUILLON_APP"]], extra_env=extra_env, usr_bin=usr_bin)

    def window(self, timeout=60):
        return self.world.wait_window(TITLE, pid=self.app.pid, timeout=timeout)

    def report(self, kind, timeout=40, **match):
        def wanted(r):
            data = r["data"]
            return isinstance(data, dict) and data.get("kind") == kind and all(
                data.get(k) == v for k, v in match.items())
        return self.world.wait_report(wanted, timeout=timeout, what=f"a '{kind}' report {match}",
                                      after=self.after_report)

    def reports(self, kind):
        return [r for r in self.world.reports()[self.after_report:]
                if isinstance(r["data"], dict) and r["data"].get("kind") == kind]

    def opened(self):
        """The argument lists of the browser (xdg-open) calls so far."""
        return [r["argv"] for r in self.world.records("xdg-open")[self.after_opened:]]

    def sentinel(self, timeout=40):
        """Waits for the page's SENTINEL to reach the browser, and for every
        browser started before it to have ended (its call is then on the
        record); answers the page's report of where it then is."""
        self.world.wait_record("xdg-open", lambda r: r["argv"] == [SIGN_IN_START], timeout=timeout,
                               after=self.after_opened)
        wait_standins_done(self.world, "xdg-open")
        return self.report("sentinel", timeout=timeout)["data"]

    def requests(self, host=None, path=None):
        return [r for r in self.world.requests(host=host, path=path) if r.get("seq", 0) > self.after_seq]

    def close(self):
        """Closes the window as a user would and answers the exit status."""
        win = self.window()
        win.close()
        return self.app.wait(timeout=30)

    def end(self):
        if self.app.running():
            self.app.terminate()


class WorldTest(unittest.TestCase):
    """A test with the world, its routes cleared, and the program it
    started (self.session, a Session) ended afterwards."""

    def setUp(self):
        self.world = worldlib.World()
        self.world.clear_routes()
        self.session = None

    def tearDown(self):
        if self.session:
            self.session.end()


def dumps(value):
    return json.dumps(value)


def png_rgba(width, height, pixels, level=6):
    """An RGBA PNG of our own making (no filters), for clipboard owners to
    offer; `level` is zlib's."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + pixels[y * width * 4:(y + 1) * width * 4] for y in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, level))
            + chunk(b"IEND", b""))


# ---- the screen ------------------------------------------------------------

# Colours of the launch page (its background and its red "eyebrow" line).
PAGE_BACKGROUND = (0xF4, 0xF7, 0xFB)
EYEBROW_RED = (0xC4, 0x16, 0x1C)
# A workspace background that the launch page does not have.
WORKSPACE_BLUE = (0x12, 0x56, 0x9A)


def pixels(png_path):
    """The screenshot as a set of RGB triples (ImageMagick's text dump)."""
    out = subprocess.run(["convert", png_path, "-depth", "8", "-unique-colors", "txt:-"],
                         check=True, capture_output=True, text=True, timeout=30).stdout
    colours = set()
    for line in out.splitlines()[1:]:
        hexpart = line.split("#")[1][:6]
        colours.add(tuple(int(hexpart[i:i + 2], 16) for i in (0, 2, 4)))
    return colours


def has_colour(colours, wanted, tolerance=6):
    return any(all(abs(a - b) <= tolerance for a, b in zip(c, wanted)) for c in colours)


# The environment that makes the program print its start-up phases.
TRACED = {"QUILLON_TRACE_STARTUP": "1"}


def wait_launch_page_gone(app, timeout=10):
    """Waits until the program, started with TRACED, says that the launch
    page has gone and the window's view shows."""
    worldlib.wait_for("the launch page to go", lambda: " ms workspace shown" in app.stderr, timeout, poll=0.2)


def launch_page_shown(world, win):
    """Whether the launch page's red eyebrow line is on the window now."""
    return has_colour(pixels(world.screenshot(world.path("logs", "launch-page-above.png"), window=win)), EYEBROW_RED)


# How long drawn_late's page holds back its rest.
HELD_SECONDS = 25


def drawn_late(body, script):
    """A workspace page that takes input but cannot draw for HELD_SECONDS:
    its body and `script` (run as soon as they arrive) come at once, the
    rest of the page is held back, and what has come is too little for the
    engine to draw, so the launch page stays above it meanwhile.  Answers
    the page and the route keywords for Session."""
    head = f"""{_page_start(body)}
{script}
</script>"""
    return (head + "<p>the rest</p></body></html>",
            {"delay_body": {"after": len(head.encode()), "seconds": HELD_SECONDS}})


# ---- accessibles ------------------------------------------------------------

def atspi():
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi
    return Atspi


def with_roles(acc, roles):
    """`acc` and its descendants whose role is one of `roles`, in tree
    order."""
    found = [acc] if acc.get_role() in roles else []
    for i in range(acc.get_child_count()):
        child = acc.get_child_at_index(i)
        if child is not None:
            found += with_roles(child, roles)
    return found


def labelled_by(acc, Atspi):
    """The names of the labels that name `acc` for screen readers."""
    names = []
    for relation in acc.get_relation_set():
        if relation.get_relation_type() == Atspi.RelationType.LABELLED_BY:
            names += [relation.get_target(i).get_name() for i in range(relation.get_n_targets())]
    return names


# ---- pointer input onto page elements ---------------------------------------

# Reports where each element with a data-click attribute is, and the size of
# the view, once the page has loaded: {"kind": "layout", ...}.
LAYOUT = """
  const rects = {};
  for (const el of document.querySelectorAll('[data-click]')) {
    const r = el.getBoundingClientRect();
    rects[el.dataset.click] = [r.left, r.top, r.width, r.height];
  }
  report({kind: 'layout', inner: [window.innerWidth, window.innerHeight], rects});
"""


def tile(name, inner, href=None, target=None, onclick=None, top=None):
    """One large, absolutely placed link (or a button when there is no href)
    that `click` can find by `name`."""
    style = f"position:absolute;left:16px;top:{top}px;width:260px;height:30px;display:block"
    if href is None:
        return f'<button data-click="{name}" style="{style}" onclick="{onclick}">{inner}</button>'
    target_attr = f' target="{target}"' if target else ""
    return f'<a data-click="{name}" href="{href}"{target_attr} style="{style}">{inner}</a>'


def tiles(*entries):
    """Tiles in a column: each entry is (name, inner, keyword arguments)."""
    return "".join(tile(name, inner, top=10 + 36 * i, **kw) for i, (name, inner, kw) in enumerate(entries))


def _xdotool(*args):
    subprocess.run(["xdotool", *args], check=True, timeout=15)


def page_point(win, layout, name):
    """The screen point in the middle of a page element."""
    x0, y0, _, height = win.geometry()
    _, inner_height = layout["inner"]
    left, top, width, tall = layout["rects"][name]
    # The view fills the window below the menu bar.
    return int(x0 + left + width / 2), int(y0 + height - inner_height + top + tall / 2)


def click(win, layout, name, button=1, keys=()):
    """Clicks the middle of a page element as a person would: the pointer
    comes from a little way off (the engine ignores a click before the
    pointer has moved over a fresh page), keys are held around the click."""
    x, y = page_point(win, layout, name)
    _xdotool("mousemove", "--sync", str(x + 25), str(y + 25))
    _xdotool("mousemove", "--sync", str(x), str(y))
    for key in keys:
        _xdotool("keydown", key)
    try:
        _xdotool("click", str(button))
    finally:
        for key in reversed(keys):
            _xdotool("keyup", key)


def running_standins(world, tool):
    """Processes that run the world's stand-in for `tool` right now."""
    path = world.path("bin", tool)
    return [p.pid for p in worldlib.processes(lambda p: path in p.argv)]


def web_processes():
    """The engine's web content processes (not the sandbox around one): the
    program under test is the only one in the world that starts any."""
    return [p.pid for p in worldlib.processes(lambda p: p.name == "WebKitWebProcess")]


def wait_standins_done(world, tool):
    """Waits until every started copy of the stand-in has ended, so its
    record is written: a program started before is then on the record."""
    worldlib.wait_for(f"every {tool} stand-in to end", lambda: not running_standins(world, tool))
