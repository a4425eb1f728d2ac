// Where the module's products leave GMP for FLINT's small-prime FFT, in
// limbs of the smaller operand (64-bit limbs: the fast path exists only
// there). Measured on AMD EPYC (Zen 3) against the private GMP 6.3.0, FLINT
// kept to at most 5 primes: its products win from about 350 limbs (0.92 of
// GMP's at 400), its squares from about 300 (0.79 at 350).
#ifndef QUORIX_FAST_CROSSOVERS_H
#define QUORIX_FAST_CROSSOVERS_H

namespace quorix {

constexpr long kFastProductLimbs = 400;
constexpr long kFastSquareLimbs = 350;

// Powers, Fibonacci numbers and factorials of fewer limbs are GMP's: its
// products are as fast there, and its algorithms need fewer of them.
constexpr double kFastPowerLimbs = 700;
constexpr double kFastFibonacciLimbs = 1000;
constexpr double kFastFactorialLimbs = 2000;

// Decimal texts are read by halves from kFastDecimalDigits on, down to
// pieces of kDecimalReadLeafDigits (about 800 limbs) that GMP reads.
constexpr unsigned long kDecimalReadLeafDigits = 15384;
constexpr double kFastDecimalDigits = 4.0 * kDecimalReadLeafDigits;

// Decimal texts are written by halves from this many limbs on (below, GMP's
// own conversion is as fast), down to pieces of kDecimalLeafDigits that GMP
// writes.
constexpr double kFastDecimalWriteLimbs = 4000;
constexpr unsigned long kDecimalLeafDigits = 8000;

}  // namespace quorix

#endif
