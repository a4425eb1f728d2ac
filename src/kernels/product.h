// The module's large products. Every product and square of 256 limbs and
// more that the module's GMP computes, for the exports and inside its own
// division, roots, gcd and conversions, is asked of FLINT's small-prime FFT
// first, which takes it above the crossovers when the module has FLINT and
// the CPU has AVX2 and FMA. The choice is made once, when the module is
// loaded; QUORIX_FLINT=off in the environment then keeps GMP's products
// everywhere (for tests).
//
// Only text-returning calls multiply through FLINT: each thread has tables of
// its own, kept between its text calls on its list of blocks like the kept
// integers, over the first tables, which are built when the module loads and
// only read after that. Nothing of FLINT's that keeps hidden state is called
// inside a call: its prime caches are filled when the module loads.
#ifndef QUORIX_KERNELS_PRODUCT_H
#define QUORIX_KERNELS_PRODUCT_H

#include <gmp.h>

#include <cstddef>

namespace quorix {

// r = a * b, squared where the operands are equal; r may be a or b.
void multiply(mpz_ptr r, mpz_srcptr a, mpz_srcptr b) noexcept;

// Whether products use FLINT above the crossovers in this process.
bool fast_products() noexcept;

// A factor b of many products with operands of up to most_limbs limbs:
// where those products are FLINT's, b is converted and transformed once,
// and each product transforms only its other operand. b must outlive the
// factor unchanged; several threads may multiply by one factor at once.
class Factor {
 public:
  Factor(mpz_srcptr b, std::size_t most_limbs) noexcept;
  ~Factor();
  Factor(const Factor&) = delete;
  Factor& operator=(const Factor&) = delete;

  // r = a * b; r may be a, not b.
  void multiply(mpz_ptr r, mpz_srcptr a) const noexcept;
  // For a, b >= 0: r = floor(a b / B^drop), or less than that by less than
  // B^8 where FLINT multiplies (B = 2^GMP_NUMB_BITS); r may be a, not b.
  void multiply_high(mpz_ptr r, mpz_srcptr a, std::size_t drop) const noexcept;
  // For a, b >= 0: r = a b mod B^limbs; r may be a, not b.
  void multiply_low(mpz_ptr r, mpz_srcptr a, std::size_t limbs) const noexcept;
  mpz_srcptr value() const noexcept { return b_; }

 private:
  // The limbs [lo, hi) of a b, as multiply_high and multiply_low put them,
  // into r, where FLINT multiplies (by the transforms, or above the
  // crossover without); else false.
  bool multiply_range(mpz_ptr r, mpz_srcptr a, std::size_t lo, std::size_t hi) const;

  mpz_srcptr b_;
  std::size_t most_limbs_;
  void* transforms_ = nullptr;  // FLINT's, or null for plain products
};

// After a text call: its working memory goes, and this thread's tables past
// a size.
void settle_products() noexcept;
// After a call gave up, or as the thread ends: this thread's tables went
// with the rest of its blocks.
void forget_product_tables() noexcept;
// When the module is unloaded and no call can be running: the first tables
// go, so that a host that loads and unloads the module again and again does
// not lose them each time.
void release_products() noexcept;

// The FLINT side, compiled for AVX2 and FMA: called only once the CPU has
// been seen to have them. an >= bn >= 1, out holds an + bn limbs, distinct
// from both operands.
// False when memory ran out while FLINT's first tables were built.
bool flint_setup() noexcept;
// out[lo, hi) = the limbs [lo, hi) of a * b, as flint_multiply_by_factor has
// them: the whole product for lo = 0, hi = an + bn.
void flint_multiply_range(mp_limb_t* out, const mp_limb_t* a, long an, const mp_limb_t* b, long bn, long lo,
                          long hi) noexcept;
// A factor's transforms, for other operands of up to most_an limbs; then
// out[lo, hi) = the limbs [lo, hi) of a * b (out has room for an + bn limbs,
// an <= most_an; from lo > 0, less by under B^8 there), and the transforms'
// release.
void* flint_factor(const mp_limb_t* b, long bn, long most_an) noexcept;
void flint_multiply_by_factor(mp_limb_t* out, const mp_limb_t* a, long an, const void* factor, long lo,
                              long hi) noexcept;
void flint_drop_factor(void* factor) noexcept;
void flint_settle() noexcept;
void flint_forget() noexcept;
void flint_release() noexcept;

}  // namespace quorix

#endif
