// Where the module's products leave GMP for FLINT's small-prime FFT, in
// limbs of the smaller operand (64-bit limbs: the fast path exists only
// there). Measured on AMD EPYC (Zen 3) against the private GMP 6.3.0: FLINT's
// products win from about 400 limbs (0.84 of GMP's there), its squares only
// from about 1,000.
#ifndef QUORIX_FAST_CROSSOVERS_H
#define QUORIX_FAST_CROSSOVERS_H

namespace quorix {

constexpr long kFastProductLimbs = 500;
constexpr long kFastSquareLimbs = 1200;

// Powers, factorials and Fibonacci numbers of fewer limbs are GMP's: its
// products are as fast there, and its algorithms need fewer of them.
constexpr double kFastResultLimbs = 4.0 * kFastSquareLimbs;

// Decimal texts are read by halves from kFastDecimalDigits on, down to
// pieces of kDecimalReadLeafDigits (about 800 limbs) that GMP reads.
constexpr unsigned long kDecimalReadLeafDigits = 15384;
constexpr double kFastDecimalDigits = 4.0 * kDecimalReadLeafDigits;

// Decimal texts are written by halves from this many limbs on (below, GMP's
// own conversion is as fast), down to pieces of kDecimalLeafDigits that GMP
// writes.
constexpr double kFastDecimalWriteLimbs = 6400;
constexpr unsigned long kDecimalLeafDigits = 8000;

}  // namespace quorix

#endif
