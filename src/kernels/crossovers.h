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

// With FLINT's products, decimal texts past the basecase are read by halves
// down to pieces of at most kDecimalReadLeafDigits that the basecase reads;
// without, by GMP, whose conversion is the same method and measured level
// with ours. Against GMP's on FLINT's products, one thread: 22 % faster at
// 3,000 digits, 3 % at 5,000, 10 % at 10^4 and 10^5, 8 % at 10^6 (with
// pieces of 1,000 digits; 600 to 4,000 measured within 6 % of that).
constexpr unsigned long kDecimalReadLeafDigits = 1000;
// Decimal texts of up to this many digits are read 19 digits at a time,
// each chunk's value from eight digits at once in three products, then one
// product by 10^19 over the limbs so far: 8 % faster than GMP's own at
// 1,000 digits, 20 % at 500, even at 3,000; GMP's conversion above.
constexpr unsigned long kDecimalReadBasecaseDigits = 2500;

// Decimal texts are written by halves from kFastDecimalWriteLimbs on, with
// the fast products, down to pieces of kDecimalLeafDigits; those, and whole
// texts below or without FLINT, by GMP's divisions by powers of ten down to
// the basecase's pieces of at most kDecimalBasecaseDigits. From
// kKeptDecimalWriteLimbs they are written by halves too where the thread
// keeps tables for them: made for its second value in a row of about one
// size. Best of 5 runs, one thread, values alternating with others of 2/3
// their size (tables made for every value), by halves against divisions:
// 1.41 against 1.14 ms at 2,000 limbs, 3.52 against 3.36 at 4,000, 5.43
// against 6.18 at 6,000. Each size again and again (tables kept): 0.25
// against 0.25 ms at 1,000 limbs, 0.35 against 0.37 at 1,250, 0.66 against
// 0.75 at 2,000, 0.94 against 1.41 at 3,000, 1.37 against 2.12 at 4,000;
// at 800 limbs 0.18 both ways, at 500 0.088 against 0.086.
constexpr double kFastDecimalWriteLimbs = 4000;
constexpr double kKeptDecimalWriteLimbs = 1000;
constexpr unsigned long kDecimalLeafDigits = 8000;
constexpr unsigned long kDecimalBasecaseDigits = 800;

}  // namespace quorix

#endif
