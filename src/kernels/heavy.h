// Exports whose work is mostly large products, built on multiply() where
// that is FLINT's FFT; GMP's own functions below the sizes where they win,
// and everywhere without the fast product.
#ifndef QUORIX_KERNELS_HEAVY_H
#define QUORIX_KERNELS_HEAVY_H

#include <gmp.h>

#include <cstddef>

namespace quorix {

// r = a^e by squaring.
void power(mpz_ptr r, mpz_srcptr a, unsigned long e) noexcept;
// r = n!: the odd part by the prime swing, products by binary splitting,
// and the power of two as a shift.
void factorial(mpz_ptr r, unsigned long n) noexcept;
// r = F(n) by doubling.
void fibonacci(mpz_ptr r, unsigned long n) noexcept;

}  // namespace quorix

#endif
