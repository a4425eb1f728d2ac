"""Python threads calling the module at once. Run: python3 ctypes_threads.py [PATH]"""
import ctypes
import sys
from concurrent.futures import ThreadPoolExecutor

default = "quorix.dll" if sys.platform == "win32" else "./libquorix.so"
quorix = ctypes.CDLL(sys.argv[1] if len(sys.argv) > 1 else default)
TEXT = ctypes.c_char_p
for name, arguments in [("gmp_factorial", [TEXT]), ("gmp_add", [TEXT, TEXT]), ("gmp_todec", [TEXT])]:
    getattr(quorix, name).argtypes, getattr(quorix, name).restype = arguments, TEXT


def digits_of_factorial_plus_one(n):
    # ctypes lets the interpreter's lock go for each call, so the threads'
    # calls run at once; each thread's results are its own.
    r = quorix.gmp_add(quorix.gmp_factorial(str(n).encode()), b"1")
    return len(quorix.gmp_todec(r))


ns = [10_000 * k for k in range(1, 9)]
with ThreadPoolExecutor(max_workers=8) as pool:
    for n, digits in zip(ns, pool.map(digits_of_factorial_plus_one, ns)):
        print(f"{n}! + 1 has {digits} digits")
