#!/usr/bin/env python3
"""Seconds per unit of gmp_powmod's work model, by modulus size.

Usage: python3 bench/powmod_work.py MODULE [--share F] [--repeats N] [--raw]

For every modulus size from one 64-bit word to the largest the work bound
accepts, odd and even, it times gmp_powmod with an exponent of random bits
sized so that the model (mirrored from src/ops/guards.h) gives F of the
bound, the best of N calls, and prints the seconds per unit of work and
their ratio to the fastest size. The model counts estimated nanoseconds of
one core here, so a line near 1.0e-09 is a size the model prices right.
--raw prints nanoseconds per exponent bit beyond the fixed cost instead, the
figures the model's table is fitted to (run it on a build whose work bound
is lifted, so that the large sizes are accepted). --prime times
gmp_probab_prime with 24 and 64 repetitions on Mersenne primes instead, and
prints what a Miller-Rabin round and the Baillie-PSW test cost in modular
powers of the model (on such a build too: the bound drops rounds).

Pin the run to one core (taskset -c N), as the bounds are one core's.
"""
import argparse
import ctypes
import math
import pathlib
import random
import re
import sys
import time

GUARDS = pathlib.Path(__file__).resolve().parent.parent / "src" / "ops" / "guards.h"


def constant(name, source):
    return float(re.search(rf"constexpr double {name} = ([0-9.e]+);", source).group(1))


# The model, as src/ops/guards.h states it.
_SOURCE = GUARDS.read_text()
MAX_WORK = constant("kMaxWork", _SOURCE)
SETUP_BITS = constant("kModexpSetupBits", _SOURCE)
COST_TABLE = [(float(w), float(c)) for w, c in re.findall(
    r"\{([0-9.e]+), ([0-9.e]+)\}", _SOURCE[_SOURCE.index("kBitCosts[] = {"):_SOURCE.index("};", _SOURCE.index("kBitCosts[] = {"))])]

SIZES = [1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64, 72, 96, 100, 128, 192, 256, 384, 512, 768, 1024,
         1536, 2048, 3072, 4096, 6144, 8192, 12288, 16384, 24576, 32768, 49152, 65536, 98304, 131072,
         196608]


def bit_cost(words):
    """Nanoseconds per exponent bit: log-log between the table's sizes, past the last on its slope."""
    table = COST_TABLE
    if words <= table[0][0]:
        return table[0][1]
    i = 1
    while i < len(table) - 1 and words > table[i][0]:
        i += 1
    (w0, c0), (w1, c1) = table[i - 1], table[i]
    return c0 * math.pow(words / w0, math.log(c1 / c0) / math.log(w1 / w0))


def modexp_work(exponent_bits, modulus_bits, base_bits=0):
    words = max(1, math.ceil(modulus_bits / 64))
    base_words = math.ceil(base_bits / 64)
    reduction = math.ceil(base_words / words) / 2 if base_words > words else 0
    return (exponent_bits + SETUP_BITS + reduction) * bit_cost(words)


def decimal_read_work(digits):
    return 0 if digits < 2 else 0.05 * digits * math.log2(digits) ** 2


# Exponents of Mersenne primes, from 8 to 312 words.
MERSENNE = [521, 1279, 2203, 3217, 4253, 4423, 9689, 9941, 11213, 19937]


def prime_rounds(module, repeats):
    test = module.gmp_probab_prime
    test.argtypes = [ctypes.c_char_p, ctypes.c_double]
    test.restype = ctypes.c_double
    for p in MERSENNE:
        text = hex((1 << p) - 1).encode()
        seconds = {}
        for reps in (24, 64):
            seconds[reps] = min(timed_call(lambda: test(text, reps)) for _ in range(repeats))
        round_s = (seconds[64] - seconds[24]) / 40
        power = modexp_work(p, p) * 1e-9
        print(f"{p:6} bits  test {seconds[24]:8.4f} s  64 reps {seconds[64]:8.4f} s  "
              f"round {round_s / power:5.2f} powers  Baillie-PSW {seconds[24] / round_s:5.2f} rounds", flush=True)


def timed_call(call):
    start = time.perf_counter()
    call()
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("module")
    parser.add_argument("--share", type=float, default=0.25, help="share of the work bound a call takes")
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--raw", action="store_true")
    parser.add_argument("--prime", action="store_true")
    parser.add_argument("--markdown", action="store_true", help="a table of sizes, odd and even side by side")
    parser.add_argument("--sizes", type=lambda t: [int(w) for w in t.split(",")], default=SIZES,
                        help="modulus sizes in words, comma-separated")
    args = parser.parse_args()
    module = ctypes.CDLL(args.module)
    powmod = module.gmp_powmod
    powmod.argtypes = [ctypes.c_char_p] * 3
    powmod.restype = ctypes.c_char_p
    if args.prime:
        return prime_rounds(module, args.repeats)
    rng = random.Random(26)
    rows = []
    for words in args.sizes:
        if args.raw:
            # Two exponents, to take the fixed cost apart from the bits'.
            base_bits = max(8, int(3e7 / math.pow(words, 1.6)))
        else:
            # Exponents of one bit are answered without a modular power.
            if modexp_work(2, 64 * words) > MAX_WORK:
                break  # past the largest modulus accepted
            base_bits = max(2, int(args.share * MAX_WORK / bit_cost(words) - SETUP_BITS))
        for parity in ("odd", "even"):
            modulus = rng.getrandbits(64 * words) | 1 << (64 * words - 1)
            modulus = modulus | 1 if parity == "odd" else modulus & ~1
            if words == 1 and parity == "even":
                # GMP powers modulo a power of two apart, which for one word
                # costs 2.6 times an odd modulus: the model prices that.
                modulus = 1 << 63
            base = hex(rng.getrandbits(64 * words) % modulus | 1).encode()  # odd: no power of it is 0
            text = hex(modulus).encode()

            def timed(bits):
                exponent = hex(rng.getrandbits(bits) | 1 << (bits - 1) | 1).encode()
                best = math.inf
                for _ in range(args.repeats):
                    start = time.perf_counter()
                    answer = powmod(base, exponent, text)
                    best = min(best, time.perf_counter() - start)
                if answer == b"0x0" and not args.raw:
                    sys.exit(f"{words} words: refused, though the model admits it")
                return best

            if args.raw:
                long_t, short_t = timed(4 * base_bits), timed(base_bits)
                per_bit_ns = (long_t - short_t) / (3 * base_bits) * 1e9
                fixed = short_t * 1e9 / per_bit_ns - base_bits
                print(f"{words:7} {parity:4}  {per_bit_ns:14.1f} ns/bit  fixed {fixed:6.1f} bits", flush=True)
                continue
            seconds = timed(base_bits)
            per_unit = seconds / modexp_work(base_bits, 64 * words)
            rows.append((words, parity, base_bits, seconds, per_unit))
            if not args.markdown:
                print(f"{words:7} {parity:4} {base_bits:10} bits {seconds:8.3f} s {per_unit:10.3e} s/unit", flush=True)
    if args.markdown:
        print("| modulus words | exponent bits | s, odd | s, even | ns per unit, odd | even |")
        print("|--:|--:|--:|--:|--:|--:|")
        for odd, even in zip(rows[::2], rows[1::2]):
            print(f"| {odd[0]:,} | {odd[2]:,} | {odd[3]:.3f} | {even[3]:.3f} | {odd[4] * 1e9:.2f} | {even[4] * 1e9:.2f} |")
    if rows:
        # A size costs what its slower modulus does: an odd one of a word,
        # which GMP powers without the even one's second power, costs less.
        by_size = {}
        for words, _, _, _, per_unit in rows:
            by_size[words] = max(by_size.get(words, 0), per_unit)
        fastest = min(by_size, key=by_size.get)
        slowest = max(by_size, key=by_size.get)
        print(f"slowest size per unit: {slowest} words, {by_size[slowest] / by_size[fastest]:.2f}x "
              f"the fastest ({fastest} words)")


if __name__ == "__main__":
    main()
