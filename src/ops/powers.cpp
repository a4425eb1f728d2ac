#include <cmath>

#include "ops/export.h"

using namespace quorix;

namespace {

// log2 |z| for z != 0, from its top bits.
double log2_magnitude(mpz_srcptr z) {
  long exponent = 0;
  const double mantissa = std::fabs(mpz_get_d_2exp(&exponent, z));
  return double(exponent) + std::log2(mantissa);
}

// An even root of a negative value has no integer answer (GMP raises a
// signal), and degree 0 is a division by zero inside GMP.
bool takes_root(mpz_srcptr a, mpz_srcptr degree, unsigned long& n) {
  return to_word(degree, n) && n != 0 && (mpz_sgn(a) >= 0 || n % 2 == 1);
}

// A result of e log2|a| bits or more past the bound, from the exponent's
// text and the base's leading digits.
bool power_may_fit(Glance& a, Glance& e) {
  std::uint64_t n = 0;
  if (!e.small(n)) return true;  // past a word: refused by its bound
  if (e.scan().sign < 0) return false;
  if (n < 2 || a.length_bits() * n <= kMaxOperandBits) return true;
  // a^n has at least (bits - 1) n + 1 bits.
  const OperandScan& x = a.scan();
  if (x.sign == 0) return true;
  return (x.least_bits() - 1) * n + 1 <= kMaxOperandBits && double(n) * x.log2_low < double(kMaxResultBits);
}
constexpr Admission<2> kPower = {{kMaxOperandBits, kWordBits},
                                 [](Glance (&g)[2]) { return power_may_fit(g[0], g[1]); }};

// Which roots exist, from the degree's text and the radicand's sign.
bool root_may_exist(Glance& a, Glance& degree) {
  std::uint64_t n = 0;
  if (!degree.small(n)) return true;
  return n != 0 && degree.scan().sign > 0 && (n % 2 == 1 || !a.signed_text());
}
constexpr Admission<2> kRoot = {{kMaxOperandBits, kWordBits},
                                [](Glance (&g)[2]) { return root_may_exist(g[0], g[1]); }};

// A text with a sign is negative or zero, whose root is "0x0" either way.
constexpr Admission<1> kRadicand = {{kMaxOperandBits}, [](Glance (&g)[1]) { return !g[0].signed_text(); }};

// The least work a call can take, decimal texts' reading counted. Scanning
// the texts for it costs little beside the least modular power of them.
double powmod_work(Glance (&g)[3]) {
  double reading = 0, bits[3];
  for (int i = 0; i < 3; ++i) {
    const OperandScan& scan = g[i].scan();
    if (scan.base == 10) reading += decimal_read_work(double(scan.digits));
    bits[i] = double(scan.least_bits());
  }
  return reading + modexp_work(bits[1], bits[2], bits[0]);
}

// A modulus of at least 2 (modulo 1 every answer is 0, the refusal's text),
// the work bound on the exponent's and the modulus's sizes, and that of the
// inverse a negative exponent takes.
bool powmod_may_fit(Glance (&g)[3]) {
  Glance &a = g[0], &e = g[1], &m = g[2];
  std::uint64_t modulus = 0;
  if (m.signed_text() || (m.small(modulus) && modulus < 2)) return false;
  if (!fits_work(powmod_work(g))) return false;
  return !e.signed_text() || e.scan().sign >= 0 || gcd_may_fit(a, m);
}
constexpr Admission<3> kPowmodOperands = {{kMaxOperandBits, kMaxOperandBits, kMaxOperandBits}, powmod_may_fit};

}  // namespace

const char* QUORIX_CALL gmp_pow(const char* a, const char* e) noexcept {
  return text_call<kPower>({a, e}, [](auto& z) -> mpz_srcptr {
    unsigned long e = 0;
    if (!to_word(z[1], e)) return refused;
    // 0, 1 and -1 stay exact and cheap for every exponent.
    if (mpz_cmpabs_ui(z[0], 1) > 0 && !fits_result(double(e) * log2_magnitude(z[0]))) return refused;
    power(z[0], z[0], e);
    return answer_fits(z[0]) ? z[0] : refused;
  });
}

const char* QUORIX_CALL gmp_powmod(const char* a, const char* e, const char* m) noexcept {
  return text_call<kPowmodOperands>({a, e, m}, [](auto& z) -> mpz_srcptr {
    // A modulus of zero is a division by zero inside GMP.
    if (mpz_sgn(z[2]) <= 0) return refused;
    if (!fits_work(modexp_work(bits_of(z[1]), bits_of(z[2]), bits_of(z[0])))) return refused;
    // A negative exponent raises the inverse of a modulo m, an extended gcd
    // of the modulus's size; GMP raises a division by zero when there is
    // none. It is taken here, once, and raised to -e.
    if (mpz_sgn(z[1]) < 0) {
      if (!gcd_fits(z[0], z[2]) || !mpz_invert(z[0], z[0], z[2])) return refused;
      mpz_neg(z[1], z[1]);
    }
    mpz_powm(z[0], z[0], z[1], z[2]);
    return z[0];
  });
}

const char* QUORIX_CALL gmp_sqrt(const char* a) noexcept {
  return text_call<kRadicand>({a}, [](auto& z) -> mpz_srcptr {
    // GMP raises a signal on the square root of a negative value.
    if (mpz_sgn(z[0]) < 0) return refused;
    mpz_sqrt(z[0], z[0]);
    return z[0];
  });
}

const char* QUORIX_CALL gmp_sqrtrem(const char* a) noexcept {
  return text_call<kRadicand>({a}, [](auto& z) -> mpz_srcptr {
    if (mpz_sgn(z[0]) < 0) return refused;
    Integer remainder;
    mpz_sqrtrem(z[0], remainder, z[0]);
    mpz_swap(z[0], remainder);
    return z[0];
  });
}

const char* QUORIX_CALL gmp_root(const char* a, const char* n) noexcept {
  return text_call<kRoot>({a, n}, [](auto& z) -> mpz_srcptr {
    unsigned long n = 0;
    if (!takes_root(z[0], z[1], n)) return refused;
    if (takes_small_root(z[0], n))
      small_root(z[0], nullptr, z[0], n);
    else
      mpz_root(z[0], z[0], n);
    return z[0];
  });
}

// The remainder is that of the magnitude, |a| - |root|^n: GMP's carries the
// sign of a, which would make -10 and 3 answer -2 instead of 2.
const char* QUORIX_CALL gmp_rootrem(const char* a, const char* n) noexcept {
  return text_call<kRoot>({a, n}, [](auto& z) -> mpz_srcptr {
    unsigned long n = 0;
    if (!takes_root(z[0], z[1], n)) return refused;
    if (takes_small_root(z[0], n))
      small_root(z[0], z[1], z[0], n);
    else
      mpz_rootrem(z[0], z[1], z[0], n);
    mpz_abs(z[1], z[1]);
    return z[1];
  });
}
