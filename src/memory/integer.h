// One GMP integer owned for the span of a call.
#ifndef QUORIX_MEMORY_INTEGER_H
#define QUORIX_MEMORY_INTEGER_H

#include <gmp.h>

#include <climits>
#include <cstdint>

namespace quorix {

// The most limbs GMP lets an integer have; past them it aborts the process.
// With a 32-bit mp_size_t, as on Windows, that is less than 2^32 bits.
constexpr std::uint64_t kMaxLimbs =
    sizeof(mp_size_t) == sizeof(int) ? ULONG_MAX / GMP_NUMB_BITS : INT_MAX;

// Bits of |z|, 0 for zero, without a call into GMP.
inline std::uint64_t bit_length(mpz_srcptr z) {
  const std::uint64_t limbs = std::uint64_t(z->_mp_size < 0 ? -std::int64_t(z->_mp_size) : z->_mp_size);
  if (limbs == 0) return 0;
  return (limbs - 1) * GMP_NUMB_BITS + (64 - __builtin_clzll(static_cast<unsigned long long>(z->_mp_d[limbs - 1])));
}

class Integer {
 public:
  Integer() noexcept { mpz_init(z_); }
  ~Integer() { mpz_clear(z_); }
  Integer(const Integer&) = delete;
  Integer& operator=(const Integer&) = delete;

  // Back to zero. The limbs stay for the next value unless there are more
  // than keep_limbs of them.
  void reset(int keep_limbs) noexcept {
    if (z_->_mp_alloc > keep_limbs) {
      mpz_clear(z_);
      mpz_init(z_);
    } else {
      z_->_mp_size = 0;
    }
  }

  // Zero again without releasing the limbs: for when they were released
  // with the blocks of a call that gave up.
  void forget() noexcept { mpz_init(z_); }

  operator mpz_ptr() noexcept { return z_; }
  operator mpz_srcptr() const noexcept { return z_; }
  // GMP's macros (mpz_sgn, mpz_odd_p) reach into the struct directly.
  const __mpz_struct* operator->() const noexcept { return z_; }

 private:
  mpz_t z_;
};

}  // namespace quorix

#endif
