// Decimal text both ways: by halves with the module's products where they
// are FLINT's, else by GMP's own splits, over basecases of our own.
#ifndef QUORIX_KERNELS_DECIMAL_H
#define QUORIX_KERNELS_DECIMAL_H

#include <gmp.h>

#include <cstddef>

namespace quorix {

// Bits of one decimal digit.
constexpr double kLog2Of10 = 3.321928094887362;

// Whether read_decimal_values() should read n digits rather than GMP: by
// the basecase, or by halves where the products are fast.
bool reads_decimal_fast(std::size_t n) noexcept;
// r = the value of n decimal digit values (0-9, most significant first):
// up to kDecimalReadBasecaseDigits 19 digits to a limb, else halves joined
// by products with powers of ten.
void read_decimal_values(mpz_ptr r, const unsigned char* values, std::size_t n) noexcept;

// Whether write_decimal() may split z with the fast products, and so needs
// kDecimalWriteSlack.
bool writes_decimal_fast(mpz_srcptr z) noexcept;
// Writes the digits of |z| at out, without sign or leading zeros, and
// returns their end. Large values are split by halves, by divisions with
// inverses of the powers of ten where the products are the fast ones, else
// by GMP's divisions; pieces are written by a fixed-point basecase. digits
// is mpz_sizeinbase(z, 10), which may be one more than there are; out has
// room for digits, and kDecimalWriteSlack more where writes_decimal_fast(z),
// for halves written side by side.
char* write_decimal(char* out, mpz_srcptr z, std::size_t digits) noexcept;
constexpr std::size_t kDecimalWriteSlack = 66;

// After this thread's blocks went with a call that gave up, or as the
// thread ends: the powers it kept for writing went with them.
void forget_decimal_tables() noexcept;

}  // namespace quorix

#endif
