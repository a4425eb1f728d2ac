// Preconditions shared by the exports. Each one keeps GMP away from an operand
// it would answer by raising a signal, aborting, or working without end.
#ifndef QUORIX_OPS_GUARDS_H
#define QUORIX_OPS_GUARDS_H

#include <gmp.h>

#include <cmath>
#include <cstdint>

#include "memory/integer.h"

namespace quorix {

// Largest result, in bits, that gmp_pow, gmp_factorial and gmp_fibonacci
// build: 2^27 bits (16 MiB of limbs, a 32 MiB hex text). GMP aborts the
// process when memory runs out, and past this size one call runs for seconds.
constexpr double kMaxResultBits = 134217728.0;

// Most work one call may take on, in the units of modexp_work: about two
// seconds here. Modular powers and prime searches grow much faster than
// their operand texts, so a few kilobytes of text could stall the host.
constexpr double kMaxWork = 3e8;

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

// Sums and products of the largest operands could pass the most limbs GMP
// can count (fewer than 2^32 bits on Windows), where it aborts the process.
inline bool fits_limbs(std::uint64_t limbs) { return limbs <= kMaxLimbs; }
inline bool sum_fits(mpz_srcptr a, mpz_srcptr b) {
  return fits_limbs(std::uint64_t{mpz_size(a) > mpz_size(b) ? mpz_size(a) : mpz_size(b)} + 1);
}
inline bool product_fits(mpz_srcptr a, mpz_srcptr b) {
  return fits_limbs(std::uint64_t{mpz_size(a)} + mpz_size(b));
}

inline double bits_of(mpz_srcptr z) { return double(mpz_sizeinbase(z, 2)); }

// One modular exponentiation: exponent bits times (modulus words)^1.6, the
// cost of GMP's Toom multiplication that dominates at these sizes. GMP works
// in whole words, so a modulus of 65 bits costs as much as one of 128, and
// none costs less than one word. It is counted in 64-bit words on every
// platform so that the bounds are the same.
inline double modexp_work(double exponent_bits, mpz_srcptr modulus) {
  return exponent_bits * std::pow(std::ceil(bits_of(modulus) / 64), 1.6);
}

// Greatest common divisors (and so least common multiples and modular
// inverses) take GMP's half-gcd, some products' time for each halving of
// the smaller operand: two of 2^23 bits took 0.9 s here, a 2^27-bit one
// with one of 2^23 bits 1.3 s (2.1 s on GMP's own products), and two of
// 2^27 bits 22 s. The larger operand is first divided by the smaller.
constexpr double kMaxGcdBits = 8388608.0;
inline bool gcd_fits(mpz_srcptr a, mpz_srcptr b) {
  return (bits_of(a) < bits_of(b) ? bits_of(a) : bits_of(b)) <= kMaxGcdBits;
}

inline bool fits_work(double work) { return work <= kMaxWork; }

}  // namespace quorix

#endif
