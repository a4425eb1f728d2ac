#!/usr/bin/env python3
"""The module's dynamic symbol table holds exactly the thirty exports."""
import pathlib
import re
import subprocess
import sys

here = pathlib.Path(__file__).parent
want = set(re.findall(r'\{"(gmp_\w+)"', (here / "exports.h").read_text()))
assert len(want) == 30, want
out = subprocess.run(["nm", "-D", "--defined-only", sys.argv[1]], check=True,
                     capture_output=True, text=True).stdout
have = {line.split()[-1] for line in out.splitlines() if line.strip()}
if have != want:
    print("missing:", sorted(want - have))
    print("unexpected:", sorted(have - want))
    sys.exit(1)
print("1 passed, 0 failed")
