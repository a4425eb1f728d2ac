#!/usr/bin/env python3
"""The module's dynamic symbol table holds exactly the thirty exports; with
--self-contained, it also needs no shared library but the C library's own
(libc, libm and the dynamic loader): GMP and the C++ runtime are inside.

  check_exports.py [--nm NM] [--readelf READELF] [--self-contained] MODULE

A cross-built module needs the target's binutils (aarch64-linux-gnu-nm ...)."""
import argparse
import pathlib
import re
import subprocess
import sys

here = pathlib.Path(__file__).parent
parser = argparse.ArgumentParser()
parser.add_argument("--nm", default="nm")
parser.add_argument("--readelf", default="readelf")
parser.add_argument("--self-contained", action="store_true")
parser.add_argument("module")
args = parser.parse_args()
module = args.module
want = set(re.findall(r'\{"(gmp_\w+)"', (here / "exports.h").read_text()))
assert len(want) == 30, want
failed = 0
out = subprocess.run([args.nm, "-D", "--defined-only", module], check=True,
                     capture_output=True, text=True).stdout
have = {line.split()[-1] for line in out.splitlines() if line.strip()}
if have != want:
    print("missing:", sorted(want - have))
    print("unexpected:", sorted(have - want))
    failed += 1
checks = 1
if args.self_contained:
    checks += 1
    out = subprocess.run([args.readelf, "-d", module], check=True, capture_output=True, text=True).stdout
    needed = re.findall(r"\(NEEDED\).*\[(.+)\]", out)
    libc = re.compile(r"(libc|libm)\.so\.6|ld-linux[-\w.]*\.so\.\d")
    others = [n for n in needed if not libc.fullmatch(n)]
    if others:
        print("needs more than the C library:", others)
        failed += 1
print(f"{checks - failed} passed, {failed} failed")
sys.exit(1 if failed else 0)
