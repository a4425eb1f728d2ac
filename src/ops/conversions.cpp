#include <cmath>

#include "ops/export.h"

using namespace quorix;

// From 2^1024 up a value is beyond the reals' range, which a long text's
// digits show without reading it; so does one past the operand bound.
double QUORIX_CALL gmp_real(const char* a) noexcept {
  constexpr std::uint64_t kInfiniteFromBits = 1025;
  const auto infinity = [](const OperandScan& scan) { return scan.sign < 0 ? -HUGE_VAL : HUGE_VAL; };
  return real_call<Memory::none>(
      {a}, [](auto& z) { return mpz_get_d(z[0]); },
      [&](auto& t) {
        const OperandScan scan = scan_operand(t[0]);
        return scan.least_bits() < kInfiniteFromBits ? kOutOfMemory : infinity(scan);  // NaN: read it
      },
      [&](auto&, auto&) { return infinity(scan_operand(a)); });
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
  if (looks_decimal(a) && !is_short_operand(a) && !too_long(text_length(a))) {
    const OperandScan scan = scan_operand(a);
    if (scan.base == 10 && scan.sign != 0) return decimal_digits_call(a, scan);
  }
  return text_call<Form::dec>({a}, [](auto& z) -> mpz_srcptr { return z[0]; });
}
