"""Shared steps of the window tests: launching the program on a workspace
page of the test's own, and pages that report what they see."""

import json
import os
import struct
import zlib

import worldlib

WORKSPACE = "https://tech.quillon.example"
TITLE = "Quillon Technician"


def page(script="", body=""):
    """A page that reports its load (through /world.js) and runs `script`
    once loaded; `report(data)` sends one report."""
    return f"""<!doctype html><html><head><meta charset="utf-8"><title>e2e</title>
<script src="/world.js"></script></head><body>{body}
<script>
const report = (data) => window.worldReport(data);
window.addEventListener('load', () => {{ setTimeout(async () => {{ {script} }}, 0); }});
</script></body></html>"""


class Session:
    """One run of the program whose workspace answers "/" with `root`."""

    def __init__(self, world, root, **route):
        self.world = world
        self.after_seq = world.last_seq()
        self.after_report = len(world.reports())
        world.route("tech.quillon.example", "/", body=root, **route)
        self.app = world.launch([os.environ["QUILLON_APP"]])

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
