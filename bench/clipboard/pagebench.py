"""What the page benchmarks share: the core's timer (clipboard_core_time),
the page that runs one timed call each time the benchmark asks for it, and
medians. The benchmark and the page take turns, so the core's figures and
the page's come from the same minutes of the same run."""

import os
import statistics
import subprocess
import tempfile

import worldlib  # noqa: F401 (the benchmarks reach it through this module)
from shellworld import Session, page

RUNS = 7

# The page's side: `turn(n)` waits until the benchmark routes /e2e/go to n;
# `timed(fn)` is the time from the call until its promise settles. A call
# that fails ends the run with its message.
STEPS = """
  const C = window.__QUILLON_CLIPBOARD__;
  const turn = async (n) => { for (;;) {
      const answer = await (await fetch('/e2e/go?' + Math.random())).text();
      if (answer.trim() === String(n)) return;
      await new Promise((r) => setTimeout(r, 20)); } };
  const timed = async (fn) => {
    const start = performance.now();
    try { await fn(); } catch (e) { report({kind: 'failed', error: String(e)}); throw e; }
    return performance.now() - start; };
"""


def folder_of(argument):
    """The benchmark programs' folder: given as such, or as the path of one
    of them."""
    return argument if os.path.isdir(argument) else os.path.dirname(argument)


class CoreTimer:
    """clipboard_core_time, kept running: one command, one answer."""

    def __init__(self, folder):
        self.proc = subprocess.Popen([os.path.join(folder, "clipboard_core_time")], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)

    def ask(self, *words):
        self.proc.stdin.write(" ".join(words) + "\n")
        self.proc.stdin.flush()
        answer = self.proc.stdout.readline()
        if not answer:
            raise SystemExit(f"clipboard_core_time ended on: {' '.join(words)}")
        return float(answer)

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=60)


def photo_png(timer):
    """The 4096 x 4096 photo-like PNG, in a file of its own."""
    path = os.path.join(tempfile.mkdtemp(), "photo.png")
    timer.ask("png", path)
    return path


class PageRunner:
    """The program on a session page that runs `script` (after STEPS) and
    reports {kind: 'ms', i, ms} for each timed call; `go(n)` lets it take
    turn n."""

    def __init__(self, world, script):
        self.world = world
        world.clear_routes()
        self.go(-1)
        world.route("tech.quillon.example", "/session/bench", body=page(STEPS + script))
        self.session = Session(world, page("location.href = '/session/bench';"))

    def route(self, path, **answer):
        self.world.route("tech.quillon.example", path, **answer)

    def go(self, n):
        self.world.route("tech.quillon.example", "/e2e/go", body=str(n))

    def result(self, kind, i, timeout=280):
        def wanted(r):
            data = r["data"]
            return isinstance(data, dict) and (data.get("kind") == "failed" or
                                               (data.get("kind") == kind and data.get("i") == i))
        data = self.world.wait_report(wanted, timeout=timeout, what=f"the page's '{kind}' {i}",
                                      after=self.session.after_report)["data"]
        if data["kind"] == "failed":
            raise SystemExit(f"the page's call failed: {data['error']}")
        return data["ms"]

    def end(self):
        self.session.end()


def median(values):
    return statistics.median(values)


def ratio_line(what, value_ms, reference, reference_ms, target):
    return (f"{what}: {value_ms:.1f} ms; {reference}: {reference_ms:.1f} ms; "
            f"ratio {value_ms / reference_ms:.2f} x (target <= {target})")
