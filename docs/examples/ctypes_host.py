"""A Python host: the module through ctypes. Run: python3 ctypes_host.py [PATH]"""
import ctypes
import sys

default = "quorix.dll" if sys.platform == "win32" else "./libquorix.so"
# CDLL: the exports are cdecl on 32-bit Windows, not stdcall (WinDLL).
quorix = ctypes.CDLL(sys.argv[1] if len(sys.argv) > 1 else default)
TEXT, REAL = ctypes.c_char_p, ctypes.c_double


def bind(name, arguments, result):
    f = getattr(quorix, name)
    f.argtypes, f.restype = arguments, result
    return f


power = bind("gmp_pow", [TEXT, TEXT], TEXT)
sub = bind("gmp_sub", [TEXT, TEXT], TEXT)
divide = bind("gmp_div", [TEXT, TEXT], TEXT)
todec = bind("gmp_todec", [TEXT], TEXT)
prime = bind("gmp_probab_prime", [TEXT, REAL], REAL)

# A c_char_p result arrives as a bytes copy, so it outlives the next call.
r = sub(power(b"2", b"127"), b"1")
print("2^127 - 1 ", r.decode())
print("prime     ", f"{prime(r, 25):g}")
print("decimal   ", todec(r).decode())
print("refused   ", divide(b"1", b"0").decode())
print("invalid   ", todec(b"12abc").decode())
