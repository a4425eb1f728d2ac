// Where the module's products leave GMP for FLINT's small-prime FFT, in
// limbs of the smaller operand (64-bit limbs: the fast path exists only
// there). Measured on AMD EPYC (Zen 3) against the private GMP 6.3.0; FLINT's
// FFT itself starts at about 400 limbs, but wins only from here.
#ifndef QUORIX_FAST_CROSSOVERS_H
#define QUORIX_FAST_CROSSOVERS_H

namespace quorix {

constexpr long kFastProductLimbs = 800;
constexpr long kFastSquareLimbs = 1200;

// Powers, factorials and Fibonacci numbers of fewer limbs are GMP's: its
// products are as fast there, and its algorithms need fewer of them.
constexpr double kFastResultLimbs = 4.0 * kFastSquareLimbs;

// Decimal texts are read by halves joined with FLINT's products once the
// halves pass twice the product crossover: log2(10)/64 limbs a digit.
constexpr double kLimbsPerDigit = 0.0520;
constexpr double kFastDecimalDigits = 4.0 * kFastProductLimbs / kLimbsPerDigit;

// Decimal texts are written by halves from this many limbs on, down to
// pieces of kDecimalLeafDigits that GMP writes.
constexpr double kFastDecimalWriteLimbs = 8.0 * kFastProductLimbs;
constexpr unsigned long kDecimalLeafDigits = 8000;

}  // namespace quorix

#endif
