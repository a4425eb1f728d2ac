// Where the module's products leave GMP for FLINT's small-prime FFT, in
// limbs of the smaller operand (64-bit limbs: the fast path exists only
// there). Measured on AMD EPYC (Zen 5) against the private GMP 6.3.0 on its
// Zen routines, with FLINT kept to 4 primes (flint_product.cpp): its products
// win from about 450 limbs (0.92 of GMP's at 500), its squares from about
// 550 (0.95 at 600). aarch64 takes the same sizes, untimed on Arm: FLINT's
// own configure puts its FFT threshold there at 500 limbs too.
#ifndef QUORIX_KERNELS_CROSSOVERS_H
#define QUORIX_KERNELS_CROSSOVERS_H

#include <cstddef>

namespace quorix {

constexpr long kFastProductLimbs = 500;
constexpr long kFastSquareLimbs = 600;

// From these sizes of product (limbs of both operands together) FLINT's
// products run on 2, 4 and 8 threads, where that many are idle.
constexpr long kProductLimbsPerThread[4] = {0, 12000, 24000, 64000};

// Work that splits into independent halves runs them on two threads, where
// a helper is idle, from these sizes: halves of decimal text (read or
// written) in digits, products of words (factorial's swing) in words, and
// the two squares of a Fibonacci doubling step in limbs.
constexpr unsigned long kThreadedDecimalDigits = 100000;
constexpr std::size_t kThreadedWords = 2000;
constexpr std::size_t kThreadedSquareLimbs = 5000;

// Powers, Fibonacci numbers and factorials of fewer limbs are GMP's: its
// products are as fast there, and its algorithms need fewer of them.
constexpr double kFastPowerLimbs = 700;
constexpr double kFastFibonacciLimbs = 1000;
constexpr double kFastFactorialLimbs = 2800;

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
