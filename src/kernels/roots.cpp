// GMP finds an n-th root by Newton steps, each a power of the whole
// operand's size: a 30-bit root of a 2^27-bit number takes seconds. A root
// of up to two words is found instead from the operand's logarithm and
// checked with powers of a few hundred bits, bounded below and above; only
// where those cannot tell (a perfect power, or one within 2^-200 of it) and
// for the remainder is a full power computed.
#include "kernels/roots.h"

#include <cmath>
#include <cstdint>

#include "kernels/heavy.h"
#include "memory/integer.h"

namespace quorix {
namespace {

// From this size GMP's Newton steps cost more than the checks here, and up
// to roots of this size (a 72-bit root of a 2^27-bit number took GMP 1.1 s,
// one of 128 bits 0.8 s, one of 256 bits 0.5 s).
constexpr std::size_t kSmallRootFromBits = 4096;
constexpr std::uint64_t kSmallRootBits = 128;

// Bits kept of each bounded power: the bounds' relative error grows to
// about n * 2^-kKeptBits, so with n < 2^32 and roots of 128 bits they pin a
// power far closer than any operand's own digits need.
constexpr std::size_t kKeptBits = 320;

void set_u64(mpz_ptr z, std::uint64_t v) {
  mpz_set_ui(z, static_cast<unsigned long>(v >> 32));
  mpz_mul_2exp(z, z, 32);
  mpz_add_ui(z, z, static_cast<unsigned long>(v & 0xffffffffu));
}

// m 2^shift, with m held to kKeptBits, rounded down or up.
struct Bounded {
  Integer m;
  std::uint64_t shift = 0;
};

void keep(Bounded& b, bool up) {
  const std::size_t bits = mpz_sizeinbase(b.m, 2);
  if (bits <= kKeptBits) return;
  const std::size_t k = bits - kKeptBits;
  if (up)
    mpz_cdiv_q_2exp(b.m, b.m, k);
  else
    mpz_fdiv_q_2exp(b.m, b.m, k);
  b.shift += k;
}

// x^n rounded down (up = false) or up, by squaring.
void bounded_power(Bounded& out, mpz_srcptr x, unsigned long n, bool up) {
  mpz_set_ui(out.m, 1);
  out.shift = 0;
  for (int bit = 63 - __builtin_clzll(static_cast<unsigned long long>(n)); bit >= 0; --bit) {
    mpz_mul(out.m, out.m, out.m);
    out.shift *= 2;
    keep(out, up);
    if ((n >> bit) & 1) {
      mpz_mul(out.m, out.m, x);
      keep(out, up);
    }
  }
}

// Sign of m 2^shift - a.
int compare_scaled(const Bounded& b, mpz_srcptr a, mpz_ptr scratch) {
  const std::uint64_t a_bits = mpz_sizeinbase(a, 2);
  if (b.shift >= a_bits) return mpz_sgn(b.m) > 0 ? 1 : -1;
  // m 2^shift > a exactly when m > floor(a / 2^shift), and <= when m <= it.
  mpz_fdiv_q_2exp(scratch, a, b.shift);
  const int c = mpz_cmp(b.m, scratch);
  if (c > 0) return 1;
  if (c < 0) return -1;
  // Equal to the floor: m 2^shift <= a, equal only if a has no bits below.
  return mpz_scan1(a, 0) >= b.shift ? 0 : -1;
}

// Whether x^n <= a.
bool power_at_most(mpz_srcptr base, unsigned long n, mpz_srcptr a) {
  Integer scratch;
  Bounded b;
  bounded_power(b, base, n, true);
  if (compare_scaled(b, a, scratch) <= 0) return true;
  bounded_power(b, base, n, false);
  if (compare_scaled(b, a, scratch) > 0) return false;
  // Too close to tell from the bounds: the power itself.
  power(scratch, base, n);
  return mpz_cmp(scratch, a) <= 0;
}

// log2(a) from its top 64 bits, in the widest real the platform has.
long double log2_of(mpz_srcptr a) {
  const std::size_t bits = mpz_sizeinbase(a, 2);
  Integer top, half;
  mpz_fdiv_q_2exp(top, a, bits - 64);
  mpz_fdiv_q_2exp(half, top, 32);
  const long double high = static_cast<long double>(mpz_get_ui(half));
  mpz_fdiv_r_2exp(half, top, 32);
  const long double m = high * 4294967296.0L + static_cast<long double>(mpz_get_ui(half));
  return static_cast<long double>(bits - 64) + std::log2(m);
}

}  // namespace

bool takes_small_root(mpz_srcptr a, unsigned long n) noexcept {
  const std::size_t bits = mpz_sizeinbase(a, 2);
  return n >= 2 && bits >= kSmallRootFromBits && bits <= kSmallRootBits * n;
}

void small_root(mpz_ptr root, mpz_ptr remainder, mpz_srcptr signed_a, unsigned long n) noexcept {
  __mpz_struct magnitude = *signed_a;
  magnitude._mp_size = magnitude._mp_size < 0 ? -magnitude._mp_size : magnitude._mp_size;
  const mpz_srcptr a = &magnitude;  // read only, over signed_a's limbs
  // The estimate, good to some 60 bits, only saves steps: the search below
  // is exact from any start.
  int exponent = 0;
  const long double mantissa = std::frexp(std::exp2(log2_of(a) / static_cast<long double>(n)), &exponent);
  Integer low, high, step, mid;
  set_u64(low, static_cast<std::uint64_t>(std::ldexp(mantissa, 63)));
  if (exponent >= 63)
    mpz_mul_2exp(low, low, static_cast<mp_bitcnt_t>(exponent - 63));
  else
    mpz_fdiv_q_2exp(low, low, static_cast<mp_bitcnt_t>(63 - exponent));
  if (mpz_sgn(low) == 0) mpz_set_ui(low, 1);
  // Largest r with r^n <= a, where low^n <= a < high^n: gallop from the
  // estimate, doubling the step, then halve the gap.
  mpz_set_ui(step, 1);
  if (power_at_most(low, n, a)) {
    for (;;) {
      mpz_add(high, low, step);
      if (!power_at_most(high, n, a)) break;
      mpz_swap(low, high);
      mpz_mul_2exp(step, step, 1);
    }
  } else {
    mpz_set(high, low);
    for (;;) {
      mpz_sub(low, high, step);
      if (mpz_cmp_ui(low, 1) < 0) mpz_set_ui(low, 1);  // 1^n <= a: this ends
      if (power_at_most(low, n, a)) break;
      mpz_set(high, low);
      mpz_mul_2exp(step, step, 1);
    }
  }
  for (;;) {
    mpz_sub(mid, high, low);
    if (mpz_cmp_ui(mid, 1) <= 0) break;
    mpz_fdiv_q_2exp(mid, mid, 1);
    mpz_add(mid, mid, low);
    if (power_at_most(mid, n, a))
      mpz_swap(low, mid);
    else
      mpz_swap(high, mid);
  }
  // root may be the operand itself: it is written last.
  if (remainder) {
    power(remainder, low, n);
    mpz_sub(remainder, a, remainder);
  }
  if (mpz_sgn(signed_a) < 0) mpz_neg(low, low);
  mpz_swap(root, low);
}

}  // namespace quorix
