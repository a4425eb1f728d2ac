#!/usr/bin/env python3
"""quorix-call, run as a user runs it: each case is a command line with the
lines it must print, its exit status and, on failure, what stderr must name.

  quorix_call_test.py [LAUNCHER...] QUORIX_CALL ECHO_MODULE

A cross-built quorix-call runs under the LAUNCHER, e.g. qemu-aarch64 -L ROOT."""
import subprocess
import sys

*launcher, call, echo_module = sys.argv[1:]
ECHO = ["--module", echo_module]
F64 = "f" * 256

# (arguments, stdout lines or None to skip, exit status, text stderr must hold)
CASES = [
    # Chaining: "_" is the latest text result, also across real calls.
    (["gmp_factorial", "30", "--", "gmp_todec", "_"],
     ["0xd13f6370f96865df5dd54000000", "265252859812191058636308480000000"], 0, ""),
    (["gmp_add", "0xff", "1", "--", "gmp_sign", "_", "--", "gmp_add", "_", "_"],
     ["0x100", "1", "0x200"], 0, ""),
    (["gmp_powmod", "3", "-1", "7"], ["0x5"], 0, ""),
    (["gmp_tohex", ""], ["0x0"], 0, ""),
    (["gmp_div", "1", "0"], ["0x0"], 0, ""),
    # Real arguments through strtod, and "_" in a real position.
    (["gmp_string", "-2.9", "--", "gmp_string", "1e23", "--", "gmp_string", "0x1p53"],
     ["-0x2", "0x152d02c7e14af6000000", "0x20000000000000"], 0, ""),
    (["gmp_string", "inf", "--", "gmp_string", "nan", "--", "gmp_probab_prime", "7", "10"],
     ["0x0", "0x0", "2"], 0, ""),
    (["gmp_real", "0x20000000000000", "--", "gmp_string", "_"],
     ["9007199254740992", "0x20000000000000"], 0, ""),
    # Reals from the module: integers, 17 digits where 16 do not read back,
    # the largest finite double and the infinities.
    (["gmp_real", "0x3fffffffffffff", "--", "gmp_real", "0x" + F64, "--",
      "gmp_real", "0x1" + "0" * 256, "--", "gmp_real", "-0x1" + "0" * 256, "--", "gmp_compare", "1", "2"],
     ["18014398509481982", "1.7976931348623157e+308", "inf", "-inf", "-1"], 0, ""),
    # Any real, through the echo module: shortest text that reads back.
    (ECHO + ["gmp_real", "0.1", "--", "gmp_real", "0.3333333333333333", "--", "gmp_real", "0.30000000000000004", "--",
             "gmp_real", "-0", "--", "gmp_real", "nan", "--", "gmp_real", "-nan", "--", "gmp_real", "5e-324"],
     ["0.1", "0.3333333333333333", "0.30000000000000004", "-0", "nan", "nan", "4.94065645841247e-324"], 0, ""),
    # "_" is the result pointer itself, not a copy of its text.
    (ECHO + ["gmp_tohex", "1", "--", "gmp_tohex", "_", "--", "gmp_real", "2", "--", "gmp_tohex", "_", "--",
             "gmp_tohex", "fresh"],
     ["fresh", "same", "2", "same", "fresh"], 0, ""),
    # --list: the thirty with their kinds.
    (["--list"], None, 0, ""),
    # Mistakes: one line naming the problem and the signature, nothing run.
    (["gmp_nope", "1"], [], 2, 'no such export: "gmp_nope"'),
    (["gmp_add", "1"], [], 2, "gmp_add takes 2 arguments, got 1 (gmp_add(text, text) -> text)"),
    (["gmp_tohex", "1", "--", "gmp_neg", "1", "2"], [], 2, "gmp_neg takes 1 argument, got 2 (gmp_neg(text) -> text)"),
    (["gmp_string"], [], 2, "gmp_string takes 1 argument, got 0 (gmp_string(real) -> text)"),
    (["gmp_probab_prime", "7", "10x"], [], 2,
     'gmp_probab_prime: argument 2 is not a real: "10x" (gmp_probab_prime(text, real) -> real)'),
    (["gmp_string", ""], [], 2, 'argument 1 is not a real: ""'),
    (["gmp_string", "1,5"], [], 2, 'argument 1 is not a real: "1,5"'),
    (["gmp_neg", "_"], [], 2, 'gmp_neg: "_" has no earlier text result'),
    (["gmp_tohex", "1", "--", "gmp_string", "_"], [], 2, 'gmp_string: "_" has no earlier real result'),
    (["gmp_tohex", "1", "--"], [], 2, 'an export name is missing after "--"'),
    (["--", "gmp_tohex", "1"], [], 2, 'an export name is missing before "--"'),
    ([], [], 2, "nothing to call"),
    (["--help"], None, 0, ""),
    (["--module"], [], 2, "--module needs a path"),
    # The module: another one by --module, one that cannot load, one that
    # lacks an export.
    (["--module", "/nonexistent/libquorix.so", "gmp_tohex", "1"], [], 1, "cannot load"),
    (ECHO + ["gmp_add", "1", "2"], [], 1, "gmp_add is missing from"),
]


def main():
    failed = 0
    for args, want_out, want_status, want_err in CASES:
        r = subprocess.run(launcher + [call] + args, capture_output=True, text=True, timeout=60)
        out = r.stdout.splitlines()
        problems = []
        if r.returncode != want_status:
            problems.append(f"exit status {r.returncode}, want {want_status}")
        if want_out is not None and out != want_out:
            problems.append(f"stdout {out}, want {want_out}")
        if want_err and want_err not in r.stderr:
            problems.append(f"stderr {r.stderr!r} lacks {want_err!r}")
        if want_status and r.stderr.count("\n") != 1:
            problems.append(f"stderr is not one line: {r.stderr!r}")
        if problems:
            failed += 1
            print("quorix-call", " ".join(args)[:200], "\n  " + "\n  ".join(problems))

    listed = subprocess.run(launcher + [call, "--list"], capture_output=True, text=True, check=True).stdout.splitlines()
    want_listed = [
        "gmp_abs(text) -> text", "gmp_abscompare(text, text) -> real", "gmp_powmod(text, text, text) -> text",
        "gmp_probab_prime(text, real) -> real", "gmp_real(text) -> real", "gmp_string(real) -> text",
    ]
    if len(listed) != 30 or not set(want_listed) <= set(listed):
        failed += 1
        print("--list gave", listed)
    print(f"{len(CASES) + 1 - failed} passed, {failed} failed")
    sys.exit(1 if failed else 0)


main()
