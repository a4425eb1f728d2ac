#include "ops/export.h"

using namespace quorix;

namespace {

// Long texts are compared by their digits where those tell: a conversion of
// two 40-million-digit decimals takes seconds, a scan of them milliseconds.
// NaN where only a conversion can tell; past the operand bound that is the
// answer too.
double digits_compare(const char* a, const char* b, bool magnitudes) {
  const OperandScan x = scan_operand(a), y = scan_operand(b);
  if (!magnitudes && x.sign != y.sign) return double((x.sign > y.sign) - (x.sign < y.sign));
  const int c = compare_magnitudes(x, y);
  if (c == kUndecided) return kOutOfMemory;
  return magnitudes ? double(c) : double(c * x.sign);
}

}  // namespace

double QUORIX_CALL gmp_compare(const char* a, const char* b) noexcept {
  return real_call<Memory::none>({a, b}, [](auto& z) { return double(mpz_cmp(z[0], z[1])); },
                                 [](auto& t) { return digits_compare(t[0], t[1], false); });
}

double QUORIX_CALL gmp_abscompare(const char* a, const char* b) noexcept {
  return real_call<Memory::none>({a, b}, [](auto& z) { return double(mpz_cmpabs(z[0], z[1])); },
                                 [](auto& t) { return digits_compare(t[0], t[1], true); });
}

double QUORIX_CALL gmp_sign(const char* a) noexcept {
  return real_call<Memory::none>({a}, [](auto& z) { return double(mpz_sgn(z[0])); },
                                 [](auto& t) { return double(scan_operand(t[0]).sign); });
}

// Every base is even, so the last digit has the value's parity.
double QUORIX_CALL gmp_even(const char* a) noexcept {
  return real_call<Memory::none>({a}, [](auto& z) { return mpz_even_p(z[0]) ? 1.0 : 0.0; },
                                 [](auto& t) { return scan_operand(t[0]).last % 2 == 0 ? 1.0 : 0.0; });
}

double QUORIX_CALL gmp_odd(const char* a) noexcept {
  return real_call<Memory::none>({a}, [](auto& z) { return mpz_odd_p(z[0]) ? 1.0 : 0.0; },
                                 [](auto& t) { return scan_operand(t[0]).last % 2 == 1 ? 1.0 : 0.0; });
}

// Equal operands give b, as both exports choose b unless a strictly wins.
// Where a long decimal text is one of them and the digits tell the order,
// only the answer is read.
template <int wins>
const char* choose(const char* a, const char* b) noexcept {
  if ((looks_decimal(a) && !is_short_operand(a)) || (looks_decimal(b) && !is_short_operand(b))) {
    const double c = digits_compare(a, b, false);
    if (c == c) return text_call({c == wins ? a : b}, [](auto& z) -> mpz_srcptr { return z[0]; });
  }
  return text_call({a, b}, [](auto& z) -> mpz_srcptr {
    const int c = mpz_cmp(z[0], z[1]);
    return (c > 0) - (c < 0) == wins ? z[0] : z[1];
  });
}

const char* QUORIX_CALL gmp_min(const char* a, const char* b) noexcept { return choose<-1>(a, b); }
const char* QUORIX_CALL gmp_max(const char* a, const char* b) noexcept { return choose<1>(a, b); }
