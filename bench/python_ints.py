#!/usr/bin/env python3
"""The benchmark's workloads, text in and text out, on CPython's integers.

python_ints.py OPERANDS OUT.json: OPERANDS is the file written by
`quorix-bench --operands`; OUT.json gets the median time of each workload.
"""
import json
import math
import statistics
import sys
import time

sys.set_int_max_str_digits(0)  # 3.11 refuses decimal texts past 4300 digits

SMALL_PRIMES = [3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47]


def probab_prime(n):
    # Trial division and five Miller-Rabin rounds: about the exponentiations
    # of GMP's test with 25 repetitions (Baillie-PSW and one more round).
    if n < 2:
        return 0
    for p in [2] + SMALL_PRIMES:
        if n % p == 0:
            return 2 if n == p else 0
    d, s = n - 1, 0
    while d % 2 == 0:
        d, s = d // 2, s + 1
    for a in (2, 3, 5, 7, 11):
        x = pow(a, d, n)
        if x in (1, n - 1):
            continue
        for _ in range(s - 1):
            x = x * x % n
            if x == n - 1:
                break
        else:
            return 0
    return 1


def nextprime(n):
    n = max(n + 1, 2)
    n += n % 2 == 0 and n != 2
    while not probab_prime(n):
        n += 2
    return n


def fibonacci(n):
    # Fast doubling: F(2k) = F(k)(2F(k+1) - F(k)), F(2k+1) = F(k)^2 + F(k+1)^2.
    a, b = 0, 1
    for bit in bin(n)[2:]:
        a, b = a * (2 * b - a), a * a + b * b
        if bit == "1":
            a, b = b, a + b
    return a


def real(a):
    try:
        return float(a)
    except OverflowError:
        return math.inf


OPS = {
    "todec": lambda a: str(a),
    "tohex": lambda a: hex(a),
    "tohex_from_dec": lambda a: hex(a),
    "real": real,
    "add": lambda a, b: hex(a + b),
    "sub": lambda a, b: hex(a - b),
    "mul": lambda a, b: hex(a * b),
    "div": lambda a, b: hex(a // b),
    "compare": lambda a, b: float((a > b) - (a < b)),
    "min": lambda a, b: hex(b if a >= b else a),
    "pow3": lambda a, e: hex(a**e),
    "sqrt": lambda a: hex(math.isqrt(a)),
    "powmod": lambda a, e, m: hex(pow(a, e, m)),
    "gcd": lambda a, b: hex(math.gcd(a, b)),
    "probab_prime": lambda a: float(probab_prime(a)),
    "nextprime": lambda a: hex(nextprime(a)),
    "fibonacci": lambda n: hex(fibonacci(n)),
    "factorial_n": lambda n: hex(math.factorial(n)),
    "three_pow_n": lambda a, n: hex(a**n),
    "fibonacci_n": lambda n: hex(fibonacci(n)),
}

# str() of a large int is quadratic in CPython: this one would take about
# half an hour.
SKIP = {"conversions/todec/10000000"}


def workloads(path):
    with open(path) as f:
        while header := f.readline().split():
            family, op, size, count, _ = header
            texts = [f.readline().rstrip("\n") for _ in range(int(count))]
            yield f"{family}/{op}/{size}", op, texts


def median_ns(call):
    # Batches of at least 50 ms, five of them; one call alone when it is slow.
    start = time.perf_counter_ns()
    call()
    once = time.perf_counter_ns() - start
    if once > 1e9:
        return once
    batch = max(1, int(5e7 / max(once, 1)))
    samples = []
    for _ in range(5):
        start = time.perf_counter_ns()
        for _ in range(batch):
            call()
        samples.append((time.perf_counter_ns() - start) / batch)
    return statistics.median(samples)


def main():
    results = {}
    for name, op, texts in workloads(sys.argv[1]):
        if name in SKIP:
            continue
        fn = OPS[op]
        # Every text is read anew in each call, as the library does.
        results[name] = median_ns(lambda: fn(*(int(t, 0) for t in texts)))
        print(f"python {name:40} {results[name]:14.1f} ns", flush=True)
    with open(sys.argv[2], "w") as f:
        json.dump({"runtime": f"CPython {sys.version.split()[0]}", "ns": results}, f, indent=1)


if __name__ == "__main__":
    main()
