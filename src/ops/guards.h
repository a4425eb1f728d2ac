// Preconditions shared by the exports. Each one keeps GMP away from an operand
// it would answer by raising a signal, aborting, or working without end.
#ifndef QUORIX_OPS_GUARDS_H
#define QUORIX_OPS_GUARDS_H

#include <gmp.h>

#include <cstdint>

namespace quorix {

// Largest result, in bits, that gmp_pow, gmp_factorial and gmp_fibonacci
// build: 2^28 bits (32 MiB of limbs, a 64 MiB hex text). GMP aborts the
// process when memory runs out, and past this size one call runs for seconds.
constexpr double kMaxResultBits = 268435456.0;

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

}  // namespace quorix

#endif
