#!/usr/bin/env python3
"""The module's sources are layers, and every include points down: memory at
the bottom, then kernels, boundary and ops. A file includes its own layer and
those below it, by the folder's name, and nothing of a layer above.

  check_layers.py SRC_DIR"""
import pathlib
import re
import sys

LAYERS = ["memory", "kernels", "boundary", "ops"]

src = pathlib.Path(sys.argv[1])
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
found = {p.name for p in src.iterdir() if p.is_dir()}
failures = []
if found != set(LAYERS):
    failures.append(f"folders of {src}: {sorted(found)}, want {LAYERS}")
for path in sorted(src.glob("*/*")):
    layer = LAYERS.index(path.parent.name) if path.parent.name in LAYERS else None
    if layer is None:
        continue
    for target in include.findall(path.read_text()):
        top = target.split("/")[0]
        if "/" not in target:
            # The public header is the only one outside the layers.
            if target != "quorix.h" or path.parent.name != "ops":
                failures.append(f"{path}: includes {target} without its layer")
        elif top not in LAYERS:
            failures.append(f"{path}: includes {target}, in no layer")
        elif LAYERS.index(top) > layer:
            failures.append(f"{path}: includes {target}, a layer above {path.parent.name}")
for f in failures:
    print(f)
sys.exit(1 if failures else 0)
