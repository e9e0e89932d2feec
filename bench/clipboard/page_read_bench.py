"""Page reads of a 4096 x 4096 photo-like PNG through the bridge, from read()
until the promise settles, each against its reference, taking turns, medians
of each. Run inside the test world:

  tests/world/run-world -- /usr/bin/python3 bench/clipboard/page_read_bench.py \\
      build/quillon-native-app build/bench/clipboard

It prints one line per ratio:
- a page read of an image that another program (xclip) offers, against the
  core's get_image of the same offer;
- that get_image against a plain libspng decode plus encode of the same PNG
  at the core's settings;
- a page read of an image that the program itself wrote, against the page
  write of it.
"""

import base64
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pagebench  # noqa: E402

app, folder = sys.argv[1], pagebench.folder_of(sys.argv[2])
os.environ["QUILLON_APP"] = os.path.abspath(app)
timer = pagebench.CoreTimer(folder)
png_path = pagebench.photo_png(timer)
XCLIP = ["xclip", "-selection", "clipboard"]

world = pagebench.worldlib.World()
# Turns 0 .. RUNS-1 read what xclip offers; from RUNS on, the page writes
# the PNG and reads it back, by turns.
runner = pagebench.PageRunner(world, """
  const runs = %d;
  let png = '';
  for (let i = 0; ; i++) {
    await turn(i);
    if (i < runs) {
      report({kind: 'ms', i, ms: await timed(async () => {
        const got = await C.read();
        if (got.kind !== 'image' || got.png.length < 1000) throw 'the read gave no image';
      })});
    } else {
      if (!png) png = await (await fetch('/e2e/photo')).text();
      const write = await timed(() => C.write({kind: 'image', png}));
      report({kind: 'ms', i, ms: write});
      report({kind: 'own', i, ms: await timed(async () => {
        const got = await C.read();
        if (got.kind !== 'image' || got.png.length < 1000) throw 'the read gave no image';
      })});
    }
  }
""" % pagebench.RUNS)
runner.route("/e2e/photo", body=base64.b64encode(open(png_path, "rb").read()).decode())

xclip = subprocess.Popen(XCLIP + ["-quiet", "-t", "image/png", "-i", png_path], stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
pagebench.worldlib.wait_for("xclip to own the clipboard", lambda: subprocess.run(
    XCLIP + ["-o", "-t", "TARGETS"], capture_output=True, timeout=10).returncode == 0)
get_image, codec, foreign, writes, own = [], [], [], [], []
try:
    for i in range(pagebench.RUNS):
        get_image.append(timer.ask("get_image"))
        codec.append(timer.ask("codec", png_path))
        runner.go(i)
        foreign.append(runner.result("ms", i))
    xclip.terminate()
    xclip.wait(timeout=10)
    for i in range(pagebench.RUNS, 2 * pagebench.RUNS):
        runner.go(i)
        writes.append(runner.result("ms", i))
        own.append(runner.result("own", i))
finally:
    if xclip.poll() is None:
        xclip.terminate()
    runner.end()
    timer.close()
median = pagebench.median
print(pagebench.ratio_line("page read of another program's image", median(foreign), "get_image alone",
                           median(get_image), 1.3))
print(pagebench.ratio_line("get_image", median(get_image), "libspng decode + encode", median(codec), 1.25))
print(pagebench.ratio_line("page read of the program's own image", median(own), "page write", median(writes), 0.3))
