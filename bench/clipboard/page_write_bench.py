"""A page write of a 4096 x 4096 photo-like PNG through the bridge, from
write() until the promise settles, against set_image of the core alone on the
same PNG. Run inside the test world, from the build folder:

  tests/world/run-world -- /usr/bin/python3 bench/clipboard/page_write_bench.py \\
      build/quillon-native-app build/bench/clipboard/clipboard_set_image_time
"""

import base64
import os
import subprocess
import sys
import tempfile

import worldlib
from shellworld import Session, page

app, reference = sys.argv[1], sys.argv[2]
os.environ["QUILLON_APP"] = os.path.abspath(app)
png_path = os.path.join(tempfile.mkdtemp(), "photo.png")
set_image_ms = float(subprocess.run([reference, png_path], capture_output=True, check=True, text=True,
                                    timeout=300).stdout)
encoded = base64.b64encode(open(png_path, "rb").read()).decode()

world = worldlib.World()
world.clear_routes()
world.route("tech.quillon.example", "/e2e/photo", body=encoded)
world.route("tech.quillon.example", "/session/bench", body=page("""
  const png = await (await fetch('/e2e/photo')).text();
  const times = [];
  for (let i = 0; i < 5; i++) {
    const start = performance.now();
    await window.__QUILLON_CLIPBOARD__.write({kind: 'image', png});
    times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  report({kind: 'bench', ms: times[2]});
"""))
s = Session(world, page("location.href = '/session/bench';"))
try:
    page_ms = s.report("bench", timeout=280)["data"]["ms"]
finally:
    s.end()
print(f"page write through the bridge: {page_ms:.1f} ms; set_image alone: {set_image_ms:.1f} ms; "
      f"ratio {page_ms / set_image_ms:.2f} x (target <= 1.3)")
