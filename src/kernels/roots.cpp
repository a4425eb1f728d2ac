// GMP finds an n-th root by Newton steps, each a power of the whole
// operand's size: a 30-bit root of a 2^27-bit number takes seconds. A root
// that fits a word is found instead from the operand's logarithm and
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

// From this size GMP's Newton steps cost more than the checks here.
constexpr std::size_t kWordRootFromBits = 4096;

// Bits kept of each bounded power: the bounds' relative error grows to
// about n * 2^-kKeptBits, so with n < 2^32 they pin a power far closer than
// any operand's own digits need.
constexpr std::size_t kKeptBits = 256;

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
bool power_at_most(std::uint64_t x, unsigned long n, mpz_srcptr a) {
  Integer base, scratch;
  set_u64(base, x);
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

bool takes_word_root(mpz_srcptr a, unsigned long n) noexcept {
  const std::size_t bits = mpz_sizeinbase(a, 2);
  return n >= 2 && bits >= kWordRootFromBits && bits <= std::uint64_t{64} * n;
}

void word_root(mpz_ptr root, mpz_ptr remainder, mpz_srcptr signed_a, unsigned long n) noexcept {
  __mpz_struct magnitude = *signed_a;
  magnitude._mp_size = magnitude._mp_size < 0 ? -magnitude._mp_size : magnitude._mp_size;
  const mpz_srcptr a = &magnitude;  // read only, over signed_a's limbs
  // The estimate only saves steps: the search below is exact from any start.
  const long double estimate = std::exp2(log2_of(a) / static_cast<long double>(n));
  std::uint64_t r = 1;
  if (estimate >= 18446744073709551615.0L)
    r = UINT64_MAX;
  else if (estimate > 1)
    r = static_cast<std::uint64_t>(estimate);
  // Largest r with r^n <= a: gallop from the estimate, then halve the gap.
  std::uint64_t low, high;  // low^n <= a < high^n, high possibly 2^64
  bool high_is_top = false;
  if (power_at_most(r, n, a)) {
    low = r;
    std::uint64_t step = 1;
    for (;;) {
      if (UINT64_MAX - low < step) {
        high_is_top = true;
        break;
      }
      if (!power_at_most(low + step, n, a)) {
        high = low + step;
        break;
      }
      low += step;
      step *= 2;
    }
  } else {
    high = r;
    std::uint64_t step = 1;
    for (;;) {
      const std::uint64_t down = high > step ? high - step : 1;
      if (power_at_most(down, n, a)) {
        low = down;
        break;
      }
      high = down;  // 1^n <= a, so this ends
      step *= 2;
    }
  }
  // With high at 2^64, every power of a 64-bit root is bounded here anyway.
  std::uint64_t top = high_is_top ? UINT64_MAX : high - 1;
  while (low < top) {
    const std::uint64_t mid = low + (top - low + 1) / 2;
    if (power_at_most(mid, n, a))
      low = mid;
    else
      top = mid - 1;
  }
  // root may be the operand itself: it is written last.
  Integer answer;
  set_u64(answer, low);
  if (remainder) {
    power(remainder, answer, n);
    mpz_sub(remainder, a, remainder);
  }
  if (mpz_sgn(signed_a) < 0) mpz_neg(answer, answer);
  mpz_swap(root, answer);
}

}  // namespace quorix
