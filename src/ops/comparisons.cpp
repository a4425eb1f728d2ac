#include "ops/export.h"

using namespace quorix;

double QUORIX_CALL gmp_compare(const char* a, const char* b) noexcept {
  return real_call<Memory::none>({a, b}, [](auto& z) { return double(mpz_cmp(z[0], z[1])); });
}

double QUORIX_CALL gmp_abscompare(const char* a, const char* b) noexcept {
  return real_call<Memory::none>({a, b}, [](auto& z) { return double(mpz_cmpabs(z[0], z[1])); });
}

double QUORIX_CALL gmp_sign(const char* a) noexcept {
  return real_call<Memory::none>({a}, [](auto& z) { return double(mpz_sgn(z[0])); });
}

double QUORIX_CALL gmp_even(const char* a) noexcept {
  return real_call<Memory::none>({a}, [](auto& z) { return mpz_even_p(z[0]) ? 1.0 : 0.0; });
}

double QUORIX_CALL gmp_odd(const char* a) noexcept {
  return real_call<Memory::none>({a}, [](auto& z) { return mpz_odd_p(z[0]) ? 1.0 : 0.0; });
}

// Equal operands give b, as both exports choose b unless a strictly wins.
const char* QUORIX_CALL gmp_min(const char* a, const char* b) noexcept {
  return text_call({a, b}, [](auto& z) -> mpz_srcptr { return mpz_cmp(z[0], z[1]) < 0 ? z[0] : z[1]; });
}

const char* QUORIX_CALL gmp_max(const char* a, const char* b) noexcept {
  return text_call({a, b}, [](auto& z) -> mpz_srcptr { return mpz_cmp(z[0], z[1]) > 0 ? z[0] : z[1]; });
}
