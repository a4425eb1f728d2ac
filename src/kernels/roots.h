// Roots of up to two words, of numbers far larger.
#ifndef QUORIX_KERNELS_ROOTS_H
#define QUORIX_KERNELS_ROOTS_H

#include <gmp.h>

namespace quorix {

// Whether small_root() should take the n-th root of a rather than GMP: the
// root has at most 128 bits, and a is large enough for it to matter.
bool takes_small_root(mpz_srcptr a, unsigned long n) noexcept;

// root = the n-th root of a truncated toward zero, for n >= 2 where
// takes_small_root(a, n) (a < 0 only for odd n); with remainder set to
// |a| - |root|^n unless it is null. remainder may not be a.
void small_root(mpz_ptr root, mpz_ptr remainder, mpz_srcptr a, unsigned long n) noexcept;

}  // namespace quorix

#endif
