"""A page write of a 4096 x 4096 photo-like PNG through the bridge, from
write() until the promise settles, against set_image of the core alone on the
same PNG, taking turns, medians of each. Run inside the test world:

  tests/world/run-world -- /usr/bin/python3 bench/clipboard/page_write_bench.py \\
      build/quillon-native-app build/bench/clipboard
"""

import base64
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pagebench  # noqa: E402

app, folder = sys.argv[1], pagebench.folder_of(sys.argv[2])
os.environ["QUILLON_APP"] = os.path.abspath(app)
timer = pagebench.CoreTimer(folder)
png_path = pagebench.photo_png(timer)

world = pagebench.worldlib.World()
runner = pagebench.PageRunner(world, """
  const png = await (await fetch('/e2e/photo')).text();
  for (let i = 0; ; i++) {
    await turn(i);
    report({kind: 'ms', i, ms: await timed(() => C.write({kind: 'image', png}))});
  }
""")
runner.route("/e2e/photo", body=base64.b64encode(open(png_path, "rb").read()).decode())
core, pages = [], []
try:
    for i in range(pagebench.RUNS):
        core.append(timer.ask("set_image", png_path))
        runner.go(i)
        pages.append(runner.result("ms", i))
finally:
    runner.end()
    timer.close()
print(pagebench.ratio_line("page write through the bridge", pagebench.median(pages), "set_image alone",
                           pagebench.median(core), 1.3))
