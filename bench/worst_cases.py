#!/usr/bin/env python3
"""The worst accepted calls of every export, each timed in a process of its own.

Usage: python3 bench/worst_cases.py MODULE [--only NAME...] [--markdown]
                                           [--timeout SECONDS] [--cache DIR]

Each row of CASES runs in a fresh child process, so the peak memory it shows
is that one call's: the child loads the module and its operand texts, resets
the peak-RSS mark (/proc/self/clear_refs), times one call with perf_counter
and reads VmHWM again. A child still running after --timeout is killed.

Columns: export, input, seconds, MiB added to the peak, answer ("0x0
(refused)", the result's length in characters or the result itself when
short, or the real).

Operand texts are built once into --cache and reused, so that runs with and
without QUORIX_FLINT=off see the same random numbers; delete the folder to
draw new ones. Decimal texts are made with the module's own gmp_todec.
Pin a run to one core (taskset -c N python3 ...): the children inherit it.
"""
import argparse
import ctypes
import json
import math
import os
import subprocess
import sys
import tempfile
import time
from collections import namedtuple

from powmod_work import MAX_WORK, decimal_read_work, modexp_work

# Bounds mirrored from src/ops/guards.h, so that each row sits at the edge;
# the work model is read from there.
LOG2_BITS = 26              # kMaxOperandBits = 2^LOG2_BITS
BITS = 1 << LOG2_BITS       # the operand size of most rows
MAX_RESULT_BITS = float(BITS)
MAX_TEXT_BYTES = (1 << 26) + 1024  # kMaxTextBytes

HEX_DIGITS = BITS // 4      # 16,777,216
DECIMAL_DIGITS = int(BITS * math.log10(2)) + 1  # of 2^BITS - 1: 20,201,782

TEXT, REAL = "t", "r"
# Argument kinds and result kind of each export.
SIGNATURES = {
    "gmp_real": ("t", REAL), "gmp_string": ("r", TEXT), "gmp_tohex": ("t", TEXT),
    "gmp_todec": ("t", TEXT), "gmp_add": ("tt", TEXT), "gmp_sub": ("tt", TEXT),
    "gmp_mul": ("tt", TEXT), "gmp_div": ("tt", TEXT), "gmp_mod": ("tt", TEXT),
    "gmp_neg": ("t", TEXT), "gmp_abs": ("t", TEXT), "gmp_compare": ("tt", REAL),
    "gmp_abscompare": ("tt", REAL), "gmp_sign": ("t", REAL), "gmp_even": ("t", REAL),
    "gmp_odd": ("t", REAL), "gmp_min": ("tt", TEXT), "gmp_max": ("tt", TEXT),
    "gmp_pow": ("tt", TEXT), "gmp_powmod": ("ttt", TEXT), "gmp_sqrt": ("t", TEXT),
    "gmp_sqrtrem": ("t", TEXT), "gmp_root": ("tt", TEXT), "gmp_rootrem": ("tt", TEXT),
    "gmp_probab_prime": ("tr", REAL), "gmp_probab_nextprime": ("t", TEXT),
    "gmp_gcd": ("tt", TEXT), "gmp_lcm": ("tt", TEXT), "gmp_factorial": ("t", TEXT),
    "gmp_fibonacci": ("t", TEXT),
}


def bind(module, name, result=None):
    kinds, kind = SIGNATURES[name]
    f = getattr(module, name)
    f.argtypes = [ctypes.c_char_p if k == TEXT else ctypes.c_double for k in kinds]
    f.restype = result or (ctypes.c_char_p if kind == TEXT else ctypes.c_double)
    return f


# ---- the largest accepted arguments, computed as the module computes them ----

def largest(fits, low, high):
    """The largest n in [low, high) with fits(n), for fits true up to a point."""
    while high - low > 1:
        mid = (low + high) // 2
        low, high = (mid, high) if fits(mid) else (low, mid)
    return low


def log2_factorial(n):
    return n * math.log2(n / 2.718281828459045) + 0.5 * math.log2(2 * 3.141592653589793 * n)


LOG2_3 = 2 + math.log2(0.75)  # as mpz_get_d_2exp gives it
POW3_MAX = largest(lambda e: float(e) * LOG2_3 <= MAX_RESULT_BITS, 1, 1 << 32)
FACTORIAL_MAX = largest(lambda n: log2_factorial(float(n)) <= MAX_RESULT_BITS, 2, 1 << 32)
FIBONACCI_MAX = largest(lambda n: n * 0.6942419136306174 - 1.1609640474436813 < MAX_RESULT_BITS, 1, 1 << 32)
POWMOD_BITS = largest(lambda b: modexp_work(b, b, b) <= MAX_WORK, 64, 1 << 20)
# The longest exponents with a modulus of 2 words, and of 96 with a decimal
# base at the operand bound, whose reading counts too.
TWO_WORD_EXPONENT_BITS = largest(lambda e: modexp_work(e, 128, 2) <= MAX_WORK, 1, 1 << 28) // 4 * 4
DECIMAL_BASE_96_EXPONENT_BITS = largest(
    lambda e: decimal_read_work(DECIMAL_DIGITS) + modexp_work(e, 96 * 64, BITS) <= MAX_WORK, 1, 1 << 28) // 4 * 4
EXPONENT_96_BITS = largest(lambda e: modexp_work(e, 96 * 64, 2) <= MAX_WORK, 1, 1 << 28) // 4 * 4
INVERSE_BITS = 1 << 22  # kMaxGcdBits: the inverse is an extended gcd
LONG_EXPONENT_MODULUS_BITS = largest(lambda b: modexp_work(BITS, b) <= MAX_WORK, 1, 1 << 10)
NEXTPRIME_BITS = 1536

# 2^14999 + 15159 is the least probable prime above 2^14999 (a sieve, then
# GMP's Baillie-PSW test through the module): a search takes minutes.
PRIME_15000_OFFSET = 15159


def root_degree(root_bits):
    """The degree whose root of a BITS-bit number has root_bits bits."""
    return -(-BITS // root_bits)


# ---- operand texts ----

def random_hex(digits, top="89abcdef"):
    """0x and digits hex digits, the first one of top (8-f: 4*digits bits)."""
    text = os.urandom((digits + 1) // 2).hex()[:digits]
    return b"0x" + top[os.urandom(1)[0] % len(top)].encode() + text[1:].encode()


def random_int(bits, odd=False):
    n = int.from_bytes(os.urandom((bits + 7) // 8), "big") >> (-bits % 8) | 1 << (bits - 1)
    return n | 1 if odd else n


def as_hex(n):
    return hex(n).encode()


def last_digit_changed(text):
    """The same length of text, differing in its last digit."""
    last = text[-1:]
    return text[:-1] + (b"0" if last != b"0" else b"1")


def spaced(text, blanks):
    """text with blanks spaces after each of its bytes."""
    out = bytearray(b" ") * (len(text) * (blanks + 1))
    out[::blanks + 1] = text
    return bytes(out)


def coprime_residue(m):
    s = random_int(m.bit_length() - 1)
    while math.gcd(s, m) != 1:
        s += 1
    return s


def inverse_base(o):
    """A BITS-bit base with an inverse modulo the POWMOD_BITS-bit modulus."""
    m = int(o.get("m_powmod"), 16)
    return as_hex(random_int(BITS - m.bit_length()) * m + coprime_residue(m))


def not_multiple_of_3(text):
    while int(text, 16) % 3 == 0:
        text = last_digit_changed(text)
    return text


def power_of_3_modulus(bits):
    k = int(bits / math.log2(3))
    while (3 ** k).bit_length() > bits:
        k -= 1
    return as_hex(3 ** k)


def primorial(n):
    sieve = bytearray([1]) * (n + 1)
    product = 1
    for p in range(2, n + 1):
        if sieve[p]:
            product *= p
            sieve[p * p::p] = bytearray(len(sieve[p * p::p]))
    return product


def gcd_pair(digits):
    return {f"gcd{digits}a": lambda o: random_hex(digits), f"gcd{digits}b": lambda o: random_hex(digits)}


GCD_SIZES = (1 << 20, (1 << 20) + 1, HEX_DIGITS)  # 2^22 bits, a digit more, the operand bound

# Name -> builder(o) of its text; o.get(name) gives another operand's text,
# o.todec(text) a decimal text.
OPERANDS = {
    "A": lambda o: random_hex(HEX_DIGITS),
    "A_low": lambda o: random_hex(HEX_DIGITS, "4567"),  # BITS - 1 bits: sums stay within
    "B_low": lambda o: random_hex(HEX_DIGITS, "4567"),
    "decA_low": lambda o: o.todec(o.get("A_low")),
    "decB_low": lambda o: o.todec(o.get("B_low")),
    "F1": lambda o: random_hex(HEX_DIGITS // 2, "4567"),  # factors of BITS/2 - 1 and BITS/2 + 1 bits
    "F2": lambda o: b"0x1" + random_hex(HEX_DIGITS // 2)[2:],
    "decF1": lambda o: o.todec(o.get("F1")),
    "decF2": lambda o: o.todec(o.get("F2")),
    "past": lambda o: b"0x1" + b"0" * HEX_DIGITS,  # 2^BITS
    "dec_past": lambda o: b"1" + b"0" * DECIMAL_DIGITS,  # more digits than any operand
    "B": lambda o: random_hex(HEX_DIGITS),
    "C": lambda o: random_hex(HEX_DIGITS // 2),
    "A'": lambda o: last_digit_changed(o.get("A")),
    "-A": lambda o: b"-" + o.get("A"),
    "decA": lambda o: o.todec(o.get("A")),
    "decB": lambda o: o.todec(o.get("B")),
    "decC": lambda o: o.todec(o.get("C")),
    "decA'": lambda o: last_digit_changed(o.get("decA")),
    "A3": lambda o: not_multiple_of_3(o.get("A")),
    "b_powmod": lambda o: as_hex(random_int(POWMOD_BITS - 1)),
    "e_powmod": lambda o: as_hex(random_int(POWMOD_BITS)),
    "m_powmod": lambda o: as_hex(random_int(POWMOD_BITS, odd=True)),
    "m_powmod_even": lambda o: as_hex(random_int(POWMOD_BITS) & ~1),
    "over_powmod": lambda o: b"0b1" + b"0" * POWMOD_BITS,
    "inv_base": inverse_base,
    "m_inverse": lambda o: power_of_3_modulus(INVERSE_BITS),
    "over_inverse": lambda o: b"0b1" + b"0" * INVERSE_BITS,
    "b64": lambda o: as_hex(random_int(64)),
    "m_long_past": lambda o: as_hex(random_int(LONG_EXPONENT_MODULUS_BITS + 1, odd=True)),
    "m_long": lambda o: as_hex(random_int(LONG_EXPONENT_MODULUS_BITS, odd=True)),
    "p15000": lambda o: as_hex((1 << 14999) + PRIME_15000_OFFSET),
    "m4423": lambda o: as_hex((1 << 4423) - 1),
    "m9689": lambda o: as_hex((1 << 9689) - 1),
    "m11213": lambda o: as_hex((1 << 11213) - 1),
    "ones_2word": lambda o: b"0x" + b"f" * (TWO_WORD_EXPONENT_BITS // 4),
    "ones_96": lambda o: b"0x" + b"f" * (EXPONENT_96_BITS // 4),
    "ones_96_decimal_base": lambda o: b"0x" + b"f" * (DECIMAL_BASE_96_EXPONENT_BITS // 4),
    "m96": lambda o: as_hex(random_int(96 * 64, odd=True)),
    "nines": lambda o: b"9" * (DECIMAL_DIGITS - 1),  # 10^20201781 - 1, of BITS bits
    "least": lambda o: b"1" + b"0" * (DECIMAL_DIGITS - 1),  # the least of DECIMAL_DIGITS digits
    "-decA": lambda o: b"-" + o.get("decA"),
    "blanks": lambda o: b"1" + b" " * (MAX_TEXT_BYTES - 1),  # the longest text
    "over_blanks": lambda o: b"1" + b" " * MAX_TEXT_BYTES,
    "spaced_bin": lambda o: b"0b" + b"1 " * ((MAX_TEXT_BYTES - 2) // 2),
    "spaced_decA_low": lambda o: spaced(o.get("decA_low"), 2),
    "spaced_decB_low": lambda o: spaced(o.get("decB_low"), 2),
    "spaced_A3": lambda o: b"0x" + spaced(o.get("A")[2:], 3),
    "gap": lambda o: as_hex(2701 * primorial(1789) // 2730 - 12500),
    "r_nextprime": lambda o: as_hex(random_int(NEXTPRIME_BITS)),
    "over_nextprime": lambda o: b"0b1" + b"0" * NEXTPRIME_BITS,
}
for _digits in GCD_SIZES:
    OPERANDS.update(gcd_pair(_digits))
OPERANDS["decgcd1048576a"] = lambda o: o.todec(o.get("gcd1048576a"))


# ---- checks run in the child after the measured call ----

def same_as(name):
    def check(answer, operand, args):
        return "= " + name if answer == operand(name) else "DIFFERS from " + name
    return check


def distance(answer, operand, args):
    return f"start + {int(answer, 16) - int(operand(args[0]), 16):,}"


# ---- the cases ----

Case = namedtuple("Case", "export input args check", defaults=(None,))
K, K1 = f"2^{LOG2_BITS}", f"2^{LOG2_BITS - 1}"
M = f"{DECIMAL_DIGITS / 1e6:.1f}M"
H, D = f"{K}-bit hex", f"its decimal text ({M} digits)"
HH, DD = f"two {K}-bit hex", f"two {K}-bit decimal texts"
LH, LD = f"two ({K} - 1)-bit hex", f"two ({K} - 1)-bit decimal texts"
FH, FD = f"({K1} - 1)-bit by ({K1} + 1)-bit, hex", f"({K1} - 1)-bit by ({K1} + 1)-bit, decimal"
P, PD = f"2^({K}) (bound + 1)", f"a decimal text of {DECIMAL_DIGITS + 1:,} digits (bound + 1)"
QH, QD = f"{K}-bit / {K1}-bit, hex", f"{K}-bit / {K1}-bit, decimal"
CH = f"{K}-bit hex texts differing in the last digit"
CD = f"equal-length {M}-digit decimal texts differing in the last digit"

CASES = [
    Case("gmp_tohex", H, ("A",)),
    Case("gmp_tohex", D, ("decA",), same_as("A")),
    Case("gmp_tohex", P, ("past",)),
    Case("gmp_tohex", PD, ("dec_past",)),
    Case("gmp_todec", H, ("A",)),
    Case("gmp_todec", D, ("decA",)),
    Case("gmp_todec", PD, ("dec_past",)),
    Case("gmp_real", H, ("A",)),
    Case("gmp_real", D, ("decA",)),
    Case("gmp_real", PD, ("dec_past",)),
    Case("gmp_string", "1e308", (1e308,)),
    Case("gmp_add", LH, ("A_low", "B_low")),
    Case("gmp_add", LD, ("decA_low", "decB_low")),
    Case("gmp_add", HH + " (a sum past the bound)", ("A", "B")),
    Case("gmp_add", P + " and 1", ("past", b"1")),
    Case("gmp_sub", HH, ("A", "B")),
    Case("gmp_sub", DD, ("decA", "decB")),
    Case("gmp_mul", FH, ("F1", "F2")),
    Case("gmp_mul", FD, ("decF1", "decF2")),
    Case("gmp_mul", f"two ({K1} + 1)-bit hex (bound + 1)", ("F2", "F2")),
    Case("gmp_div", QH, ("A", "C")),
    Case("gmp_div", QD, ("decA", "decC")),
    Case("gmp_mod", QH, ("A", "C")),
    Case("gmp_mod", QD, ("decA", "decC")),
    Case("gmp_neg", H, ("A",)),
    Case("gmp_neg", D, ("decA",)),
    Case("gmp_abs", "negative " + H, ("-A",)),
    Case("gmp_abs", "negative " + D, ("-decA",)),
    Case("gmp_compare", CH, ("A", "A'")),
    Case("gmp_compare", CD, ("decA", "decA'")),
    Case("gmp_abscompare", "the same, first negated, hex", ("-A", "A'")),
    Case("gmp_abscompare", "the same, first negated, decimal", ("-decA", "decA'")),
    Case("gmp_sign", H, ("A",)),
    Case("gmp_sign", D, ("decA",)),
    Case("gmp_even", H, ("A",)),
    Case("gmp_even", D, ("decA",)),
    Case("gmp_odd", H, ("A",)),
    Case("gmp_odd", D, ("decA",)),
    Case("gmp_min", CH, ("A", "A'")),
    Case("gmp_min", CD, ("decA", "decA'")),
    Case("gmp_max", CH, ("A", "A'")),
    Case("gmp_max", CD, ("decA", "decA'")),
    Case("gmp_pow", f"3^{POW3_MAX:,} (largest accepted)", (b"3", str(POW3_MAX).encode())),
    Case("gmp_pow", f"3^{POW3_MAX + 1:,} (bound + 1)", (b"3", str(POW3_MAX + 1).encode())),
    Case("gmp_pow", f"({K1}-bit hex)^2", ("C", b"2")),
    Case("gmp_powmod", f"{POWMOD_BITS:,}-bit base, exponent, odd modulus (largest accepted)",
         ("b_powmod", "e_powmod", "m_powmod")),
    Case("gmp_powmod", f"the same, even {POWMOD_BITS:,}-bit modulus", ("b_powmod", "e_powmod", "m_powmod_even")),
    Case("gmp_powmod", f"exponent and modulus of {POWMOD_BITS + 1:,} bits (bound + 1)",
         ("b_powmod", "over_powmod", "over_powmod")),
    Case("gmp_powmod", f"{K}-bit exponent, {LONG_EXPONENT_MODULUS_BITS + 1}-bit odd modulus", ("b64", "A", "m_long_past")),
    Case("gmp_powmod", f"{K}-bit exponent, {LONG_EXPONENT_MODULUS_BITS}-bit odd modulus (largest accepted)",
         ("b64", "A", "m_long")),
    Case("gmp_powmod", f"{K}-bit base (not a multiple of 3) and exponent, modulus 3", ("A3", "B", b"3")),
    Case("gmp_powmod", f"exponent -1, {K}-bit base, {POWMOD_BITS:,}-bit odd modulus",
         ("inv_base", b"-1", "m_powmod")),
    Case("gmp_powmod", f"exponent -1, {K}-bit base, modulus 3^k of {INVERSE_BITS:,} bits (largest accepted)",
         ("A3", b"-1", "m_inverse")),
    Case("gmp_powmod", f"exponent -1, modulus of {INVERSE_BITS + 1:,} bits (bound + 1)",
         ("A3", b"-1", "over_inverse")),
    Case("gmp_sqrt", H, ("A",)),
    Case("gmp_sqrt", D, ("decA",)),
    Case("gmp_sqrtrem", H, ("A",)),
    Case("gmp_sqrtrem", D, ("decA",)),
    Case("gmp_root", H + ", degree 3", ("A", b"3")),
    Case("gmp_root", D + ", degree 3", ("decA", b"3")),
    Case("gmp_rootrem", H + ", degree 3", ("A", b"3")),
    Case("gmp_rootrem", D + ", degree 3", ("decA", b"3")),
]
for _bits in (1, 8, 30, 64, 72, 96):
    _n = root_degree(_bits)
    for _export in ("gmp_root", "gmp_rootrem"):
        CASES.append(Case(_export, f"{H}, degree {_n:,} (a {_bits}-bit root)", ("A", str(_n).encode())))
CASES += [
    Case("gmp_powmod", f"3, all-ones exponent of {TWO_WORD_EXPONENT_BITS:,} bits, modulus 2^128 - 2 (largest accepted)",
         (b"3", "ones_2word", as_hex((1 << 128) - 2))),
    Case("gmp_powmod", f"{M}-digit decimal base and exponent, modulus 2^128 - 2 (refused)",
         ("decA", "decB", as_hex((1 << 128) - 2))),
    Case("gmp_powmod", f"3, all-ones exponent of {EXPONENT_96_BITS:,} bits, 96-word odd modulus (largest accepted)",
         (b"3", "ones_96", "m96")),
    Case("gmp_powmod", f"{M}-digit decimal base, all-ones exponent of {DECIMAL_BASE_96_EXPONENT_BITS:,} bits, "
         "96-word odd modulus (largest accepted)", ("decA", "ones_96_decimal_base", "m96")),
    Case("gmp_powmod", f"three texts of 1 and {MAX_TEXT_BYTES - 1:,} blanks (the longest)",
         ("blanks", "blanks", "blanks")),
    Case("gmp_powmod", f"three texts of 1 and {MAX_TEXT_BYTES:,} blanks (refused)",
         ("over_blanks", "over_blanks", "over_blanks")),
    # Refused from lengths, signs, leading digits and short operands.
    Case("gmp_powmod", f"{D}, exponent -1, modulus 1 (refused)", ("decA", b"-1", b"1")),
    Case("gmp_powmod", f"{D}, exponent -1, modulus -5 (refused)", ("decA", b"-1", b"-5")),
    Case("gmp_div", f"{D} / 0 (refused)", ("decA", b"0")),
    Case("gmp_mod", f"{D} mod 0 (refused)", ("decA", b"0")),
    Case("gmp_sqrt", f"negative {D} (refused)", ("-decA",)),
    Case("gmp_pow", f"({D})^2 (refused)", ("decA", b"2")),
    Case("gmp_mul", f"3 by 10^{DECIMAL_DIGITS - 1:,} - 1 (refused)", (b"3", "nines")),
    Case("gmp_add", f"10^{DECIMAL_DIGITS - 1:,} twice (refused)", ("least", "least")),
    Case("gmp_add", f"{D} and {PD[2:]}", ("decA", "dec_past")),
    Case("gmp_add", f"{LD} with two blanks after each digit", ("spaced_decA_low", "spaced_decB_low")),
    Case("gmp_todec", f"{H} with three blanks after each digit", ("spaced_A3",)),
    Case("gmp_todec", f"{(MAX_TEXT_BYTES - 2) // 2:,} binary digits, a blank after each", ("spaced_bin",)),
    Case("gmp_compare", f"{P} and {D}", ("past", "decA")),
    Case("gmp_min", f"{PD} and 1 (refused)", ("dec_past", b"1")),
    Case("gmp_max", f"1 and {P} (refused)", (b"1", "past")),
    Case("gmp_probab_prime", "15,000-bit prime, 64 reps (past the bound: 0)", ("p15000", 64.0)),
    Case("gmp_probab_prime", "2^11213 - 1, 64 reps", ("m11213", 64.0)),
    Case("gmp_probab_prime", "2^9689 - 1, 64 reps", ("m9689", 64.0)),
    Case("gmp_probab_prime", "2^4423 - 1, 64 reps", ("m4423", 64.0)),
    Case("gmp_probab_prime", D + ", 64 reps", ("decA", 64.0)),
    Case("gmp_probab_nextprime", f"random {NEXTPRIME_BITS:,}-bit (largest accepted)", ("r_nextprime",), distance),
    Case("gmp_probab_nextprime", "2701*1789#/2730 - 12500 (2,527 bits, gap 47,246)", ("gap",), distance),
    Case("gmp_probab_nextprime", f"2^{NEXTPRIME_BITS:,} (bound + 1)", ("over_nextprime",)),
]
for _digits in GCD_SIZES:
    for _export in ("gmp_gcd", "gmp_lcm"):
        CASES.append(Case(_export, f"two random of {_digits:,} hex digits", (f"gcd{_digits}a", f"gcd{_digits}b")))
CASES += [
    Case("gmp_gcd", f"{K}-bit and 2^22-bit, hex", ("A", "gcd1048576a")),
    Case("gmp_gcd", f"{K}-bit and 2^22-bit, decimal", ("decA", "decgcd1048576a")),
    Case("gmp_lcm", f"{K1}-bit and 2^22-bit, hex", ("C", "gcd1048576a")),
]
CASES += [
    Case("gmp_factorial", f"{FACTORIAL_MAX:,}! (largest accepted)", (str(FACTORIAL_MAX).encode(),)),
    Case("gmp_factorial", f"{FACTORIAL_MAX + 1:,}! (bound + 1)", (str(FACTORIAL_MAX + 1).encode(),)),
    Case("gmp_factorial", D, ("decA",)),
    Case("gmp_fibonacci", f"F({FIBONACCI_MAX:,}) (largest accepted)", (str(FIBONACCI_MAX).encode(),)),
    Case("gmp_fibonacci", f"F({FIBONACCI_MAX + 1:,}) (bound + 1)", (str(FIBONACCI_MAX + 1).encode(),)),
]


# ---- operands on disk ----

class Operands:
    """Operand texts by name, built into folder on first use and then read."""

    def __init__(self, folder, module_path=None):
        self.folder, self.module_path, self.module = folder, module_path, None
        os.makedirs(folder, exist_ok=True)

    def todec(self, text):
        # Python's own int -> str is quadratic: the module's is not.
        if self.module is None:
            self.module = ctypes.CDLL(self.module_path)
        result = bind(self.module, "gmp_todec")(text)
        if not result or result == b"0x0":
            sys.exit("gmp_todec gave no decimal text to build operands with")
        return result

    def file(self, name):
        return os.path.join(self.folder, name.replace("'", "_prime") + ".txt")

    def get(self, name):
        with open(self.ensure(name), "rb") as f:
            return f.read()

    def ensure(self, name):
        path = self.file(name)
        if not os.path.exists(path):
            if self.module_path is None:
                raise RuntimeError(f"operand {name} was not built")
            print(f"  building operand {name}", file=sys.stderr, flush=True)
            text = OPERANDS[name](self)
            with open(path + ".part", "wb") as f:
                f.write(text)
            os.replace(path + ".part", path)
        return path


# ---- one case in a child ----

def peak_kib():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise RuntimeError("no VmHWM")


def answer_of(kind, value):
    if kind == REAL:
        return f"{value:g}"
    if value == b"0x0":
        return "0x0 (refused)"
    if value == b"":
        return "'' (out of memory)"
    return value.decode() if len(value) <= 24 else f"{len(value):,} chars"


def run_child(module_path, folder, index):
    case = CASES[index]
    module = ctypes.CDLL(module_path)
    operands = Operands(folder)
    args = [operands.get(a) if isinstance(a, str) else a for a in case.args]
    kind = SIGNATURES[case.export][1]
    # The text result stays a pointer until after the measurement: a bytes
    # copy of a 40 MB result would count toward the call's peak.
    f = bind(module, case.export, ctypes.c_void_p if kind == TEXT else None)
    with open("/proc/self/clear_refs", "w") as clear:
        clear.write("5")
    before = peak_kib()
    start = time.perf_counter()
    value = f(*args)
    seconds = time.perf_counter() - start
    added = peak_kib() - before
    if kind == TEXT:
        value = ctypes.string_at(value)
    answer = answer_of(kind, value)
    if case.check and kind == TEXT and value not in (b"", b"0x0"):
        answer += ", " + case.check(value, operands.get, case.args)
    print(json.dumps({"seconds": seconds, "mib": added / 1024, "answer": answer}))


def run_case(module_path, folder, index, timeout):
    command = [sys.executable, os.path.abspath(__file__), module_path, "--cache", folder, "--child", str(index)]
    try:
        done = subprocess.run(command, capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return f">{timeout:g}", "-", "killed at the timeout"
    if done.returncode != 0:
        why = f"signal {-done.returncode}" if done.returncode < 0 else f"exit {done.returncode}"
        tail = (done.stderr.strip().splitlines() or [""])[-1]
        return "-", "-", f"child failed ({why}) {tail}".strip()
    row = json.loads(done.stdout.strip().splitlines()[-1])
    return f"{row['seconds']:.3f}", f"{row['mib']:.1f}", row["answer"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("module")
    parser.add_argument("--only", nargs="+", metavar="NAME", help="exports to run (gmp_ may be left off)")
    parser.add_argument("--markdown", action="store_true")
    parser.add_argument("--timeout", type=float, default=60)
    parser.add_argument("--cache", default=os.path.join(tempfile.gettempdir(), f"quorix-worst-cases-{LOG2_BITS}"))
    parser.add_argument("--child", type=int, help=argparse.SUPPRESS)
    options = parser.parse_args()
    module_path = os.path.abspath(options.module)
    if options.child is not None:
        return run_child(module_path, options.cache, options.child)

    wanted = {n if n.startswith("gmp_") else "gmp_" + n for n in options.only or SIGNATURES}
    unknown = wanted - SIGNATURES.keys()
    if unknown:
        parser.error("unknown export: " + ", ".join(sorted(unknown)))
    operands = Operands(options.cache, module_path)
    header = ("export", "input", "seconds", "MiB", "answer")
    flint = os.environ.get("QUORIX_FLINT", "unset")
    cores = ",".join(map(str, sorted(os.sched_getaffinity(0))))
    print(f"{options.module}, QUORIX_FLINT={flint}, cores {cores}, timeout {options.timeout:g} s")
    if options.markdown:
        print("| " + " | ".join(header) + " |")
        print("|---|---|--:|--:|---|")
    else:
        print(f"{header[0]:<21} {header[1]:<78} {header[2]:>8} {header[3]:>8}  {header[4]}")
    for index, case in enumerate(CASES):
        if case.export not in wanted:
            continue
        for a in case.args:
            if isinstance(a, str):
                operands.ensure(a)
        seconds, mib, answer = run_case(module_path, options.cache, index, options.timeout)
        if options.markdown:
            print(f"| {case.export} | {case.input} | {seconds} | {mib} | {answer} |", flush=True)
        else:
            print(f"{case.export:<21} {case.input:<78} {seconds:>8} {mib:>8}  {answer}", flush=True)


if __name__ == "__main__":
    main()
