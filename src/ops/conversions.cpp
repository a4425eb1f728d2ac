#include <cmath>

#include "ops/export.h"

using namespace quorix;

double QUORIX_CALL gmp_real(const char* a) noexcept {
  return real_call<Memory::none>({a}, [](auto& z) { return mpz_get_d(z[0]); });
}

// The real takes the place of an operand text: "" reads as zero at once.
const char* QUORIX_CALL gmp_string(double x) noexcept {
  return text_call({""}, [x](auto& z) -> mpz_srcptr {
    // GMP raises an invalid-operation signal on an infinity or a NaN.
    if (!std::isfinite(x)) return refused;
    mpz_set_d(z[0], x);
    return z[0];
  });
}

const char* QUORIX_CALL gmp_tohex(const char* a) noexcept {
  return text_call({a}, [](auto& z) -> mpz_srcptr { return z[0]; });
}

const char* QUORIX_CALL gmp_todec(const char* a) noexcept {
  return text_call<Form::dec>({a}, [](auto& z) -> mpz_srcptr { return z[0]; });
}
