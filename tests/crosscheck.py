#!/usr/bin/env python3
"""Random operands in every operand syntax, through the module by ctypes,
against Python's own integers and a reader written here from the syntax rules."""
import ctypes
import math
import random
import sys

lib = ctypes.CDLL(sys.argv[1])
T, R = ctypes.c_char_p, ctypes.c_double


def bind(name, args, result):
    f = getattr(lib, name)
    f.argtypes, f.restype = args, result
    return f


SPACE = b" \t\n\v\f\r"


def reference_read(text: bytes) -> int:
    """The operand syntax, rule by rule; invalid text is 0."""
    i, n = 0, len(text)
    while i < n and text[i] in SPACE:
        i += 1
    negative = i < n and text[i:i + 1] == b"-"
    i += negative
    if i >= n or not (48 <= text[i] <= 57):
        return 0
    base = 10
    if text[i:i + 1] == b"0":
        i += 1
        base = 8
        if text[i:i + 1] in (b"x", b"X"):
            base, i = 16, i + 1
        elif text[i:i + 1] in (b"b", b"B"):
            base, i = 2, i + 1
    digits = "0123456789abcdef"[:base]
    value = 0
    for ch in text[i:]:
        if ch in SPACE:
            continue
        d = digits.find(chr(ch).lower()) if ch < 128 else -1
        if d < 0:
            return 0
        value = value * base + d
    return -value if negative else value


def hexform(v: int) -> bytes:
    return (("-" if v < 0 else "") + "0x" + format(abs(v), "x")).encode()


def spaced(s: str) -> str:
    out = []
    for ch in s:
        out.append(ch)
        if random.random() < 0.05:
            out.append(random.choice(" \t\n\v\f\r"))
    return "".join(out)


def write(v: int) -> bytes:
    """v in a random operand syntax, sometimes with blanks or a flaw."""
    sign = "-" if v < 0 else ""
    m = abs(v)
    style = random.choice(["dec", "hex", "HEX", "oct", "bin"])
    body = {"dec": str(m), "hex": "0x" + format(m, "x"), "HEX": "0X" + format(m, "X"),
            "oct": "0" + format(m, "o"), "bin": "0b" + format(m, "b")}[style]
    if random.random() < 0.3:
        body = body[:2] + spaced(body[2:]) if style != "dec" else body[0] + spaced(body[1:])
    text = random.choice(["", " ", "\t\n "]) + sign + body + random.choice(["", " ", "\r\n"])
    if random.random() < 0.08:  # damage it: the reference decides what it reads as
        k = random.randrange(len(text) + 1)
        text = text[:k] + random.choice(["+", ".", "g", "9", "\xa0", " ", "-", "x"]) + text[k:]
    return text.encode("latin-1")


def operand(max_bits=12000):
    bits = random.choice([1, 8, 63, 64, 65, 128, 1000, random.randrange(1, max_bits)])
    v = random.getrandbits(bits)
    if random.random() < 0.1:
        v = 0
    return -v if random.random() < 0.5 else v


def tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a < 0) == (b < 0) else -q


def sgn(x):
    return (x > 0) - (x < 0)


def iroot(a, n):
    """The n-th root of |a| truncated, by Newton's method from above, with a's sign."""
    m = abs(a)
    r = m
    if m > 1:
        x = 1 << -(-m.bit_length() // n)
        while True:
            y = ((n - 1) * x + m // x ** (n - 1)) // n
            if y >= x:
                break
            x = y
        r = x
    return -r if a < 0 else r


def fib(n):
    def go(k):  # (F(k), F(k+1)) by doubling
        if k == 0:
            return 0, 1
        a, b = go(k >> 1)
        c, d = a * (2 * b - a), a * a + b * b
        return (d, c + d) if k & 1 else (c, d)
    return go(n)[0]


failures = 0
checks = 0


def check(what, got, want):
    global failures, checks
    checks += 1
    if got != want:
        failures += 1
        if failures <= 10:
            print(f"FAIL {what}: got {got!r:.200}, want {want!r:.200}")


def main():
    random.seed(int(sys.argv[2]) if len(sys.argv) > 2 else 20261222)
    tt = {n: bind(n, [T, T], T) for n in
          ["gmp_add", "gmp_sub", "gmp_mul", "gmp_div", "gmp_mod", "gmp_min", "gmp_max",
           "gmp_gcd", "gmp_lcm", "gmp_pow", "gmp_root", "gmp_rootrem"]}
    t1 = {n: bind(n, [T], T) for n in
          ["gmp_tohex", "gmp_todec", "gmp_neg", "gmp_abs", "gmp_sqrt", "gmp_sqrtrem",
           "gmp_factorial", "gmp_fibonacci", "gmp_probab_nextprime"]}
    r2 = {n: bind(n, [T, T], R) for n in ["gmp_compare", "gmp_abscompare"]}
    r1 = {n: bind(n, [T], R) for n in ["gmp_sign", "gmp_even", "gmp_odd", "gmp_real"]}
    powmod = bind("gmp_powmod", [T, T, T], T)
    prime = bind("gmp_probab_prime", [T, R], R)
    string = bind("gmp_string", [R], T)

    binary = {"gmp_add": lambda a, b: a + b, "gmp_sub": lambda a, b: a - b,
              "gmp_mul": lambda a, b: a * b,
              "gmp_div": lambda a, b: tdiv(a, b) if b else 0,
              "gmp_mod": lambda a, b: a - b * tdiv(a, b) if b else 0,
              "gmp_min": min, "gmp_max": max,
              "gmp_gcd": math.gcd, "gmp_lcm": lambda a, b: math.lcm(a, b)}

    for _ in range(1500):
        ta, tb = write(operand()), write(operand())
        a, b = reference_read(ta), reference_read(tb)
        check(f"read {ta[:60]!r}", t1["gmp_tohex"](ta), hexform(a))
        check(f"todec {ta[:60]!r}", t1["gmp_todec"](ta), str(a).encode())
        for name, f in binary.items():
            check(f"{name} {ta[:40]!r} {tb[:40]!r}", tt[name](ta, tb), hexform(f(a, b)))
        check("neg", t1["gmp_neg"](ta), hexform(-a))
        check("abs", t1["gmp_abs"](ta), hexform(abs(a)))
        check("compare", sgn(r2["gmp_compare"](ta, tb)), sgn(a - b))
        check("abscompare", sgn(r2["gmp_abscompare"](ta, tb)), sgn(abs(a) - abs(b)))
        check("sign", r1["gmp_sign"](ta), float(sgn(a)))
        check("even", r1["gmp_even"](ta), float(a % 2 == 0))
        check("odd", r1["gmp_odd"](ta), float(a % 2 == 1))
        if abs(a).bit_length() <= 1023 or abs(a) < 2 ** 1024:
            # Truncation toward zero to 53 bits, then exact.
            m = abs(a)
            shift = max(0, m.bit_length() - 53)
            want = float((m >> shift) << shift)
            check("real", r1["gmp_real"](ta), -want if a < 0 else want)
        check("sqrt", t1["gmp_sqrt"](ta), hexform(math.isqrt(a)) if a >= 0 else b"0x0")
        check("sqrtrem", t1["gmp_sqrtrem"](ta),
              hexform(a - math.isqrt(a) ** 2) if a >= 0 else b"0x0")
        n = random.choice([1, 2, 3, 5, 7, 64, 1000])
        tn = write(n).strip() if random.random() < 0.5 else str(n).encode()
        nn = reference_read(tn)
        if nn > 0 and (a >= 0 or nn % 2 == 1):
            root = iroot(a, nn)
            check(f"root {nn}", tt["gmp_root"](ta, tn), hexform(root))
            check(f"rootrem {nn}", tt["gmp_rootrem"](ta, tn), hexform(abs(a) - abs(root) ** nn))
        else:
            check("root refused", tt["gmp_root"](ta, tn), b"0x0")
        # Powers with moderate exponents and moduli.
        base, e = random.randrange(-10 ** 30, 10 ** 30), random.randrange(0, 300)
        check("pow", tt["gmp_pow"](str(base).encode(), str(e).encode()), hexform(base ** e))
        m = random.randrange(1, 2 ** random.choice([8, 64, 512, 2048]))
        e = random.randrange(-2 ** 64, 2 ** 512)
        try:
            want = hexform(pow(a, e, m))
        except ValueError:
            want = b"0x0"  # no inverse
        check("powmod", powmod(ta, hexform(e), hexform(m)), want)
        # Reals to integers, exactly.
        x = random.choice([random.uniform(-1e6, 1e6), random.uniform(-1e300, 1e300),
                           math.ldexp(random.random(), random.randrange(-1074, 1024))])
        check(f"string {x!r}", string(x), hexform(int(x)))

    for _ in range(200):
        n = random.randrange(0, 3000)
        check(f"factorial {n}", t1["gmp_factorial"](hexform(n)), hexform(math.factorial(n)))
        check(f"fibonacci {n}", t1["gmp_fibonacci"](str(n).encode()), hexform(fib(n)))
        g, h = random.randrange(1, 2 ** 200), random.randrange(1, 2 ** 200)
        check("gcd of multiples", tt["gmp_gcd"](hexform(g * h), hexform(-g * 7)), hexform(math.gcd(g * h, g * 7)))

    # Primes against trial division (small) and against known constructions.
    def is_prime(n):
        if n < 2:
            return False
        for p in range(2, math.isqrt(n) + 1):
            if n % p == 0:
                return False
        return True

    for _ in range(300):
        n = random.randrange(-2 * 10 ** 6, 2 * 10 ** 6)
        verdict = prime(str(n).encode(), 25.0)
        if abs(n) <= 10 ** 6:
            check(f"prime {n}", verdict, 2.0 if is_prime(abs(n)) else 0.0)
        else:
            check(f"prime {n}", verdict > 0, is_prime(abs(n)))
        nxt = n + 1 if n >= 1 else 2
        while not is_prime(nxt):
            nxt += 1
        check(f"nextprime {n}", t1["gmp_probab_nextprime"](str(n).encode()), hexform(nxt))
    # Products of two primes are composite; Mersenne primes are prime.
    for p in [2 ** 89 - 1, 2 ** 107 - 1, 2 ** 127 - 1, 2 ** 521 - 1, 2 ** 607 - 1]:
        check("mersenne", prime(hexform(p), 30.0) > 0, True)
        check("semiprime", prime(hexform(p * (2 ** 61 - 1)), 30.0), 0.0)

    print(f"crosscheck: {checks} checks")
    print(f"{checks - failures} passed, {failures} failed")
    return 1 if failures else 0


sys.exit(main())
