// Preconditions shared by the exports. Each one keeps GMP away from an operand
// it would answer by raising a signal, aborting, or working without end.
#ifndef QUORIX_OPS_GUARDS_H
#define QUORIX_OPS_GUARDS_H

#include <gmp.h>

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "boundary/operand.h"
#include "memory/integer.h"

namespace quorix {

// Largest result, in bits, that gmp_pow, gmp_factorial and gmp_fibonacci
// build, the operand bound: GMP aborts the process when memory runs out, and
// past this size one call runs for seconds.
constexpr double kMaxResultBits = double(kMaxOperandBits);

// Exponents, degrees and counts are words of 32 bits: a longer text is
// refused before it is read.
constexpr std::uint64_t kWordBits = 32;

// Most work one call may take on, in the units of modexp_work: estimated
// nanoseconds of one core here, so 1.2 s, which leaves room for a machine
// some 1.5 times slower within two seconds. Modular powers and prime tests
// grow much faster than their operand texts, so a few kilobytes of text
// could stall the host.
constexpr double kMaxWork = 1.2e9;

// Beyond this count further Miller-Rabin rounds buy no meaningful certainty
// (each divides the error bound by 4) and only add time.
constexpr int kMaxPrimeRounds = 64;

// GMP divides by zero with a signal.
inline bool is_zero(mpz_srcptr z) { return mpz_sgn(z) == 0; }

// Exponents, degrees and counts are words from 0 to 4294967295 on every
// platform; unsigned long is only 32 bits wide on Windows.
inline bool to_word(mpz_srcptr z, unsigned long& out) {
  if (mpz_sgn(z) < 0 || mpz_sizeinbase(z, 2) > 32) return false;
  out = mpz_get_ui(z);
  return true;
}

// Results past kMaxResultBits would exhaust memory or time.
inline bool fits_result(double estimated_bits) { return estimated_bits <= kMaxResultBits; }

inline double bits_of(mpz_srcptr z) { return double(mpz_sizeinbase(z, 2)); }

// Answers past the operand bound are refused too, so that every answer
// reads back as an operand: sums, products and powers can grow past it.
inline bool answer_fits(mpz_srcptr z) { return bit_length(z) <= kMaxOperandBits; }

// A product of values of a and b bits has at least a + b - 1 bits: past the
// operand bound it is refused before it is computed.
inline bool product_may_fit(std::uint64_t a_bits, std::uint64_t b_bits) {
  return a_bits + b_bits <= kMaxOperandBits + 1;
}

// The same before reading, from the factors' leading digits: a 2^26-bit
// decimal times 3 is past the bound, which the digit counts do not show.
inline bool product_may_fit(Glance& a, Glance& b) {
  if (product_may_fit(a.length_bits(), b.length_bits())) return true;
  const OperandScan &x = a.scan(), &y = b.scan();
  return product_may_fit(x.least_bits(), y.least_bits()) && x.log2_low + y.log2_low < double(kMaxOperandBits);
}

// A sum of magnitudes, a + b or a - (-b), is at least 2^x + 2^y: the sum of
// two 20,201,782-digit decimals is past the bound whatever their digits.
inline bool sum_may_fit(Glance& a, Glance& b, int sign_of_b) {
  if ((a.length_bits() > b.length_bits() ? a.length_bits() : b.length_bits()) < kMaxOperandBits) return true;
  const OperandScan &x = a.scan(), &y = b.scan();
  if (x.sign == 0 || x.sign != y.sign * sign_of_b) return true;
  const double high = x.log2_low > y.log2_low ? x.log2_low : y.log2_low;
  const double low = x.log2_low > y.log2_low ? y.log2_low : x.log2_low;
  return high + std::log2(1 + std::exp2(low - high)) < double(kMaxOperandBits);
}

// Nanoseconds per exponent bit of GMP's modular power with a modulus of so
// many 64-bit words, as bench/powmod_work.py --raw measured them on one core
// here, the slower of odd and even moduli (an even modulus of one word costs
// 2.6 times an odd one: GMP powers modulo its power of two apart). Sizes
// between are priced log-log; past the last, on its slope.
struct BitCost {
  double words, nanoseconds;
};
inline constexpr BitCost kBitCosts[] = {
    {1, 12.7},        {2, 26},          {3, 36},          {4, 52},          {6, 82},          {8, 121},
    {12, 218},        {16, 390},        {24, 833},        {32, 1324},       {48, 2970},       {64, 4816},
    {80, 7600},       {96, 10265},      {128, 13112},     {160, 20000},     {192, 23624},     {256, 40400},
    {384, 69914},     {512, 119883},    {768, 169757},    {1024, 254273},   {1536, 361104},   {2048, 494482},
    {2560, 0.86e6},   {3584, 1.1e6},    {3840, 1.15e6},   {4096, 1.63e6},   {5120, 2.55e6},   {6144, 2.55e6},
    {8192, 3.6e6},    {12288, 5.6e6},   {16384, 7.2e6},  {24576, 1.25e7},  {32768, 1.75e7},  {49152, 2.78e7},
    {65536, 4.19e7},  {98304, 7.18e7},  {131072, 9.16e7}, {196608, 1.48e8}, {262144, 1.96e8}, {327680, 3.12e8},
    {393216, 3.9e8},  {524288, 4.44e8},
};

inline double bit_cost(double words) {
  constexpr std::size_t n = sizeof kBitCosts / sizeof kBitCosts[0];
  if (words <= kBitCosts[0].words) return kBitCosts[0].nanoseconds;
  std::size_t i = 1;
  while (i < n - 1 && words > kBitCosts[i].words) ++i;
  const BitCost &low = kBitCosts[i - 1], &high = kBitCosts[i];
  const double slope = std::log(high.nanoseconds / low.nanoseconds) / std::log(high.words / low.words);
  return low.nanoseconds * std::pow(words / low.words, slope);
}

// Setting up a modular power (the inverse of the modulus, the table of
// small powers) costs some three exponent bits more: 0.19 s with a 4 Mi-bit
// modulus and an exponent of 2 bits, 0.75 s with a 12 Mi-bit one.
constexpr double kModexpSetupBits = 3;

// One modular exponentiation. GMP works in whole words, so a modulus of 65
// bits costs as much as one of 128, and none costs less than one word; it
// is counted in 64-bit words on every platform so that the bounds are the
// same. A base longer than the modulus is divided by it first, at some half
// a bit's cost for each modulus's length of it.
inline double modexp_work(double exponent_bits, double modulus_bits, double base_bits = 0) {
  const double words = std::ceil(modulus_bits / 64) < 1 ? 1 : std::ceil(modulus_bits / 64);
  const double base_words = std::ceil(base_bits / 64);
  const double reduction = base_words > words ? std::ceil(base_words / words) / 2 : 0;
  return (exponent_bits + kModexpSetupBits + reduction) * bit_cost(words);
}
inline double modexp_work(double exponent_bits, mpz_srcptr modulus) {
  return modexp_work(exponent_bits, bits_of(modulus));
}

// Reading a decimal text of n digits, in the same nanoseconds: its
// conversion by halves, 0.6 s for 20.2M digits here; the other bases read
// in milliseconds.
inline double decimal_read_work(double digits) {
  return digits < 2 ? 0 : 0.05 * digits * std::log2(digits) * std::log2(digits);
}

// Greatest common divisors (and so least common multiples and modular
// inverses) take GMP's half-gcd, some products' time for each halving of
// the smaller operand: a 2^26-bit one with one of 2^22 bits takes 0.63 s
// here, 1.27 s with the larger read from decimal text; with one of 2^23
// bits a 2^27-bit one took 1.3 s (2.2 s from decimal, 2.1 s on GMP's own
// products), and two of 2^27 bits 22 s. The larger operand is first divided
// by the smaller.
constexpr double kMaxGcdBits = 4194304.0;
inline bool gcd_may_fit(std::uint64_t a_bits, std::uint64_t b_bits) {
  return double(a_bits < b_bits ? a_bits : b_bits) <= kMaxGcdBits;
}
inline bool gcd_may_fit(Glance& a, Glance& b) {
  return gcd_may_fit(a.length_bits(), b.length_bits()) || gcd_may_fit(a.scan().least_bits(), b.scan().least_bits());
}
inline bool gcd_fits(mpz_srcptr a, mpz_srcptr b) {
  return (bits_of(a) < bits_of(b) ? bits_of(a) : bits_of(b)) <= kMaxGcdBits;
}

inline bool fits_work(double work) { return work <= kMaxWork; }

// A search for the next prime costs about the same for each number it
// passes: 39 us at 1,536 bits here, 81 us at 2,048, 104 us at 2,527. It
// passes ln(a) numbers on average, and up to 40 ln(a) in a gap of merit 40,
// wider than any gap known at these sizes: 1.7 s at this size. The known
// gap of 47,246 after 2701*1789#/2730 - 12500 (2,527 bits) took 4.9 s.
constexpr std::uint64_t kMaxNextPrimeBits = 1536;

}  // namespace quorix

#endif
