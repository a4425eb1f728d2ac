#include "ops/export.h"

using namespace quorix;

const char* QUORIX_CALL gmp_add(const char* a, const char* b) noexcept {
  return text_call({a, b}, [](auto& z) -> mpz_srcptr {
    if (!sum_fits(z[0], z[1])) return refused;
    mpz_add(z[0], z[0], z[1]);
    return z[0];
  });
}

const char* QUORIX_CALL gmp_sub(const char* a, const char* b) noexcept {
  return text_call({a, b}, [](auto& z) -> mpz_srcptr {
    if (!sum_fits(z[0], z[1])) return refused;
    mpz_sub(z[0], z[0], z[1]);
    return z[0];
  });
}

const char* QUORIX_CALL gmp_mul(const char* a, const char* b) noexcept {
  return text_call({a, b}, [](auto& z) -> mpz_srcptr {
    if (!product_fits(z[0], z[1])) return refused;
    multiply(z[0], z[0], z[1]);
    return z[0];
  });
}

const char* QUORIX_CALL gmp_div(const char* a, const char* b) noexcept {
  return text_call({a, b}, [](auto& z) -> mpz_srcptr {
    if (is_zero(z[1])) return refused;
    mpz_tdiv_q(z[0], z[0], z[1]);
    return z[0];
  });
}

const char* QUORIX_CALL gmp_mod(const char* a, const char* b) noexcept {
  return text_call({a, b}, [](auto& z) -> mpz_srcptr {
    if (is_zero(z[1])) return refused;
    mpz_tdiv_r(z[0], z[0], z[1]);
    return z[0];
  });
}

const char* QUORIX_CALL gmp_neg(const char* a) noexcept {
  return text_call({a}, [](auto& z) -> mpz_srcptr { mpz_neg(z[0], z[0]); return z[0]; });
}

const char* QUORIX_CALL gmp_abs(const char* a) noexcept {
  return text_call({a}, [](auto& z) -> mpz_srcptr { mpz_abs(z[0], z[0]); return z[0]; });
}
