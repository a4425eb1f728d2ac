/*
 * Computes signed integer arithmetic on operand texts, writing each result over z[0]. For two
 * operands, an Admission predicate first judges their Glances and lets through what it cannot rule
 * out. The lambda given to text_call then checks the exact integers and returns refused where the
 * answer would be too large or undefined.
 */
#include "ops/export.h"

using namespace quorix;

namespace {
constexpr Admission<2> kTerms = {{kMaxOperandBits, kMaxOperandBits},
                                 [](Glance (&g)[2]) { return sum_may_fit(g[0], g[1], 1); }};
// The -1 flips b's sign: 5 - (-3) adds magnitudes and is estimated, while 5 - 3 passes at once.
constexpr Admission<2> kDifference = {{kMaxOperandBits, kMaxOperandBits},
                                      [](Glance (&g)[2]) { return sum_may_fit(g[0], g[1], -1); }};
constexpr Admission<2> kFactors = {{kMaxOperandBits, kMaxOperandBits},
                                   [](Glance (&g)[2]) { return product_may_fit(g[0], g[1]); }};
// A divisor of zero, seen in a short text before a long dividend is read.
constexpr Admission<2> kDivision = {{kMaxOperandBits, kMaxOperandBits},
                                    [](Glance (&g)[2]) { return !g[1].is_short() || g[1].scan().sign != 0; }};
}  // namespace

const char* QUORIX_CALL gmp_add(const char* a, const char* b) noexcept {
  return text_call<kTerms>({a, b}, [](auto& z) -> mpz_srcptr {
    mpz_add(z[0], z[0], z[1]);
    return answer_fits(z[0]) ? z[0] : refused;
  });
}

const char* QUORIX_CALL gmp_sub(const char* a, const char* b) noexcept {
  return text_call<kDifference>({a, b}, [](auto& z) -> mpz_srcptr {
    mpz_sub(z[0], z[0], z[1]);
    return answer_fits(z[0]) ? z[0] : refused;
  });
}

const char* QUORIX_CALL gmp_mul(const char* a, const char* b) noexcept {
  return text_call<kFactors>({a, b}, [](auto& z) -> mpz_srcptr {
    if (!product_may_fit(bit_length(z[0]), bit_length(z[1]))) return refused;
    multiply(z[0], z[0], z[1]);
    // Bit counts leave one bit open: 3-bit factors give 5 bits for 4 * 4 but 6 for 7 * 7.
    return answer_fits(z[0]) ? z[0] : refused;
  });
}

const char* QUORIX_CALL gmp_div(const char* a, const char* b) noexcept {
  return text_call<kDivision>({a, b}, [](auto& z) -> mpz_srcptr {
    // A zero written as a long text passes kDivision, so it is caught here.
    if (is_zero(z[1])) return refused;
    mpz_tdiv_q(z[0], z[0], z[1]);
    return z[0];
  });
}

const char* QUORIX_CALL gmp_mod(const char* a, const char* b) noexcept {
  return text_call<kDivision>({a, b}, [](auto& z) -> mpz_srcptr {
    if (is_zero(z[1])) return refused;
    // The remainder takes the dividend's sign: -7 by 2 leaves -1, matching gmp_div's quotient of
    // -3.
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
