#include <cmath>

#include "export.h"

using namespace quorix;

double QUORIX_CALL gmp_real(const char* a) noexcept {
  return real_call({a}, [](auto& z) { return mpz_get_d(z[0]); });
}

const char* QUORIX_CALL gmp_string(double x) noexcept {
  // GMP raises an invalid-operation signal on an infinity or a NaN.
  if (!std::isfinite(x)) {
    set_result_rejected();
    return result_text();
  }
  Integer z;
  mpz_set_d(z, x);
  set_result_hex(z);
  return result_text();
}

const char* QUORIX_CALL gmp_tohex(const char* a) noexcept {
  return text_call({a}, [](auto& z) -> mpz_srcptr { return z[0]; });
}

const char* QUORIX_CALL gmp_todec(const char* a) noexcept {
  return text_call<Form::dec>({a}, [](auto& z) -> mpz_srcptr { return z[0]; });
}
