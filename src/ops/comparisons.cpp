#include "ops/export.h"

using namespace quorix;

namespace {

// Long texts are compared by their digits where those tell: a conversion of
// two 20-million-digit decimals takes a second, a scan of them milliseconds.
// An operand past the bound is larger than one within it. NaN where only a
// conversion can tell.
double digits_compare(const OperandScan& x, const OperandScan& y, bool magnitudes) {
  if (!magnitudes && x.sign != y.sign) return double((x.sign > y.sign) - (x.sign < y.sign));
  int c = compare_magnitudes(x, y);
  if (c == kUndecided) {
    if (x.least_bits() > kMaxOperandBits && y.most_bits() <= kMaxOperandBits)
      c = 1;
    else if (y.least_bits() > kMaxOperandBits && x.most_bits() <= kMaxOperandBits)
      c = -1;
    else
      return kOutOfMemory;
  }
  return magnitudes ? double(c) : double(c * x.sign);
}

double digits_compare(const char* a, const char* b, bool magnitudes) {
  return digits_compare(scan_operand(a), scan_operand(b), magnitudes);
}

// Where one operand is past the bound and the digits left the other within
// a bit of it, that one was read: the one past is the larger. Two past the
// bound that their digits cannot order are not read, and answer NaN.
template <bool magnitudes>
double past_compare(const char* const (&texts)[2], const bool (&past)[2]) {
  if (past[0] && past[1]) return kOutOfMemory;
  const int larger = past[0] ? 1 : -1;
  if (magnitudes) return double(larger);
  return starts_with_sign(texts[past[0] ? 0 : 1]) ? double(-larger) : double(larger);
}

}  // namespace

double QUORIX_CALL gmp_compare(const char* a, const char* b) noexcept {
  return real_call<Memory::none>({a, b}, [](auto& z) { return double(mpz_cmp(z[0], z[1])); },
                                 [](auto& t) { return digits_compare(t[0], t[1], false); },
                                 [&](auto& past, auto&) { return past_compare<false>({a, b}, past); });
}

double QUORIX_CALL gmp_abscompare(const char* a, const char* b) noexcept {
  return real_call<Memory::none>({a, b}, [](auto& z) { return double(mpz_cmpabs(z[0], z[1])); },
                                 [](auto& t) { return digits_compare(t[0], t[1], true); },
                                 [&](auto& past, auto&) { return past_compare<true>({a, b}, past); });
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
// Where a long decimal text is one of them and the digits tell the order of
// two operands within the bound, only the answer is read; the others are
// read, or refused, as any text call's.
template <int wins>
const char* choose(const char* a, const char* b) noexcept {
  if (((looks_decimal(a) && !is_short_operand(a)) || (looks_decimal(b) && !is_short_operand(b))) &&
      !too_long(text_length(a)) && !too_long(text_length(b))) {
    const OperandScan x = scan_operand(a), y = scan_operand(b);
    if (x.most_bits() <= kMaxOperandBits && y.most_bits() <= kMaxOperandBits) {
      const double c = digits_compare(x, y, false);
      if (c == c) return text_call({c == wins ? a : b}, [](auto& z) -> mpz_srcptr { return z[0]; });
    }
  }
  return text_call({a, b}, [](auto& z) -> mpz_srcptr {
    const int c = mpz_cmp(z[0], z[1]);
    return (c > 0) - (c < 0) == wins ? z[0] : z[1];
  });
}

const char* QUORIX_CALL gmp_min(const char* a, const char* b) noexcept { return choose<-1>(a, b); }
const char* QUORIX_CALL gmp_max(const char* a, const char* b) noexcept { return choose<1>(a, b); }
