#!/usr/bin/env python3
"""The stages of scripts/test.sh, run on small scripts of stages: what each
run prints, the closing line CI reads, the exit status, the progress lines,
and which lines of a run's output count as warnings.

  stages_test.py SCRIPTS_DIR"""
import os
import re
import subprocess
import sys
import tempfile

SCRIPTS = sys.argv[1]
CLOSING = re.compile(r"^(\w+: )?\d+ passed, \d+ failed$")

# (what, body, exit status is zero, lines the output must hold in this order,
# texts it must not hold)
RUNS = [
    ("passing stages and a skipped one",
     'begin a\nend a\nskip b "QUORIX_QUICK=1"\nbegin c\nend c\n', True,
     ["== a", "== a: {N} s", "== b: skipped (QUORIX_QUICK=1)", "== c: {N} s", "== skipped: b",
      "stages: 2 passed, 0 failed"], []),
    ("a failing stage is named, counted and ends the run",
     "begin a\nend a\nbegin b\nfalse\nend b\nbegin c\nend c\n", False,
     ["== a: {N} s", "== b", "== failed: b, after {N} s (exit status 1); the stages after it did not run",
      "stages: 1 passed, 1 failed"], ["== c"]),
    ("a failure outside any stage",
     "exit 3\n", False, ["== failed: outside any stage, after {N} s (exit status 3)", "stages: 0 passed, 1 failed"], []),
    ("an end that names another stage fails the open one",
     "begin a\nend b\n", False, ["== failed: a,", "stages: 0 passed, 1 failed"], ["== a: "]),
    # A stage says how long it has run until its end and no longer; a build
    # script within it (its own progress line) stays quiet.
    ("progress lines within a stage only",
     f'begin slow\nbash -c \'source {SCRIPTS}/progress.sh; progress_start inner; sleep 3.5\'\nend slow\nsleep 1.5\n',
     True, ["== slow", "   ... slow: {N} s", "   ... slow: {N} s", "== slow: ", "stages: 1 passed, 0 failed"],
     ["inner"]),
]

# (log line, is a warning)
LOG_LINES = [
    ("/work/src/kernels/heavy.cpp:47:17: warning: private field 'bound_' is not used [-Wunused-private-field]", True),
    ("src/ops/powers.cpp:12: warning: unused variable", True),
    ("1 warning generated.", True),
    ("2 warnings generated.", True),
    ("/usr/bin/ld: warning: libfoo.so: missing .note.GNU-stack section", True),
    ("CMake Warning at tests/CMakeLists.txt:3 (message):", True),
    ("CMake Deprecation Warning at /usr/src/googletest/CMakeLists.txt:4 (cmake_minimum_required):", True),
    ("-- the module's GMP: private, static GMP 6.3.0 (/root/.cache/quorix/gmp)", False),
    ("skipped: Exhaustion.CappedAddressSpace: a sanitizer's shadow memory cannot live under a capped address space", False),
    ("72/74 Test #59: Limits.WorstCasesAnswerOrAreRefused ............   Passed   17.84 sec", False),
    ("wine: configuration in L\"/root/.wine\" has been updated.", False),
]


def run(body, env=None):
    script = f"set -euo pipefail\nsource {SCRIPTS}/stages.sh\ntrap 'stages_finish $?' EXIT\n{body}"
    # One stream, as test.sh's log has it.
    return subprocess.run(["bash", "-c", script], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=60,
                          env={**os.environ, "QUORIX_PROGRESS_SECONDS": "1", **(env or {})})


def holds_in_order(lines, wanted):
    """The first wanted line that is not in its place; each is the start of a
    line, {N} standing for a count of seconds, which a busy machine makes
    larger."""
    at = 0
    for w in wanted:
        start = re.compile(re.escape(w).replace(re.escape("{N}"), r"\d+"))
        while at < len(lines) and not start.match(lines[at]):
            at += 1
        if at == len(lines):
            return w
        at += 1
    return None


def main():
    failed = 0
    for what, body, succeeds, wanted, unwanted in RUNS:
        r = run(body)
        out = r.stdout
        lines = out.splitlines()
        problems = []
        if (r.returncode == 0) != succeeds:
            problems.append(f"exit status {r.returncode}")
        missing = holds_in_order(lines, wanted)
        if missing:
            problems.append(f"lacks {missing!r} in its place")
        problems += [f"holds {u!r}" for u in unwanted if u in out]
        ended = [m.group(1) for m in map(re.compile(r"^== (.+): \d+ s$").match, lines) if m]
        problems += [f"says {line!r} after its stage ended" for at, line in enumerate(lines)
                     for name in ended if line.startswith(f"   ... {name}:") and f"== {name}: " in "\n".join(lines[:at])]
        if not lines or not CLOSING.match(lines[-1]):
            problems.append("the last line is not the closing line")
        if problems:
            failed += 1
            print(what, "\n  " + "\n  ".join(problems), "\n  printed:\n    " + "\n    ".join(lines))

    with tempfile.NamedTemporaryFile("w", suffix=".log") as log:
        log.write("".join(line + "\n" for line, _ in LOG_LINES))
        log.flush()
        r = run(f"no_warnings {log.name} || echo failed\n")
    missed = [line for line, warns in LOG_LINES if warns and line not in r.stdout]
    wrongly = [line for line, warns in LOG_LINES if not warns and line in r.stdout]
    if missed or wrongly or "failed" not in r.stdout.splitlines():
        failed += 1
        print("no_warnings missed", missed, "and flagged", wrongly)
    print(f"{len(RUNS) + 1 - failed} passed, {failed} failed")
    sys.exit(1 if failed else 0)


main()
