// One GMP integer owned for the span of a call.
#ifndef QUORIX_BOUNDARY_INTEGER_H
#define QUORIX_BOUNDARY_INTEGER_H

#include <gmp.h>

namespace quorix {

class Integer {
 public:
  Integer() noexcept { mpz_init(z_); }
  ~Integer() { mpz_clear(z_); }
  Integer(const Integer&) = delete;
  Integer& operator=(const Integer&) = delete;

  operator mpz_ptr() noexcept { return z_; }
  operator mpz_srcptr() const noexcept { return z_; }
  // GMP's macros (mpz_sgn, mpz_odd_p) reach into the struct directly.
  const __mpz_struct* operator->() const noexcept { return z_; }

 private:
  mpz_t z_;
};

}  // namespace quorix

#endif
