#include "kernels/decimal.h"

#include <cstring>
#include <optional>

#include "kernels/crossovers.h"
#include "kernels/pool.h"
#include "kernels/product.h"
#include "memory/integer.h"
#include "memory/memory.h"

namespace quorix {

bool reads_decimal_fast(std::size_t n) noexcept {
  return fast_products() && double(n) >= kFastDecimalDigits;
}

namespace {

// r = the value of values[0, n); by_power[i] multiplies by 5^(leaf * 2^i),
// as 10^k is 5^k shifted by k and the smaller operand makes a shorter
// product.
void read_range(mpz_ptr r, const unsigned char* values, std::size_t n, std::size_t leaf,
                const std::optional<Factor>* by_power) {
  if (n <= leaf) {
    // log2(10) < 10/3; mpn_set_str wants one limb beyond the largest value.
    const mp_size_t limbs = mp_size_t((n * 10 / 3 + 1) / GMP_NUMB_BITS + 2);
    mp_limb_t* out = mpz_limbs_write(r, limbs);
    mpz_limbs_finish(r, n ? mp_size_t(mpn_set_str(out, values, n, 10)) : 0);
    return;
  }
  // The low part is the largest power-table piece below n.
  int i = 0;
  while ((leaf << (i + 1)) < n) ++i;
  const std::size_t low = leaf << i;
  Integer rest;
  side_by_side_if(
      low >= kThreadedDecimalDigits, [&] { read_range(rest, values + n - low, low, leaf, by_power); },
      [&] { read_range(r, values, n - low, leaf, by_power); });
  by_power[i]->multiply(r, r);
  mpz_mul_2exp(r, r, low);
  mpz_add(r, r, rest);
}

}  // namespace

void read_decimal_values(mpz_ptr r, const unsigned char* values, std::size_t n) noexcept {
  // Leaves of GMP's own conversion, large enough that its products there are
  // below the crossover anyway, and all of about one size: n split into
  // 2^levels of them halves evenly at every level, where a fixed leaf size
  // would leave a short top piece times a power as large as the rest.
  int levels = 0;
  while (((n - 1) >> levels) + 1 > kDecimalReadLeafDigits) ++levels;
  const std::size_t leaf = ((n - 1) >> levels) + 1;
  Integer powers[64];
  mpz_ui_pow_ui(powers[0], 5, leaf);
  for (int i = 1; i < levels; ++i) multiply(powers[i], powers[i - 1], powers[i - 1]);
  // Every piece below the top multiplies its high part, of at most as many
  // digits as its low one, by the power of its level.
  std::optional<Factor> by_power[64];
  for (int i = 0; i < levels; ++i) {
    const double most_limbs = double(leaf << i) * kLog2Of10 / GMP_NUMB_BITS + 2;
    by_power[i].emplace(powers[i], i + 1 < levels ? std::size_t(most_limbs) : 0);
  }
  read_range(r, values, n, leaf, by_power);
}

namespace {

// Dividing by 10^m is a shift by m and a division by 5^m, whose products are
// smaller. Level i of the writer splits off m = leaf * 2^i digits.
struct DecimalLevel {
  Integer five;  // 5^m, of `bits` bits
  // Products by five and by inverse, for the levels of several divisions.
  std::optional<Factor> times_five, times_inverse;
  // 2^(bits + quotient + kGuardBits) / 5^m within a few units, for quotients
  // of up to `quotient` = bits + m bits; the top level has none.
  Integer inverse;
  mp_bitcnt_t bits = 0;
  mp_bitcnt_t digits = 0;  // m
  mp_bitcnt_t quotient = 0;
};

// With this many bits beyond those a quotient needs, an inverse within a few
// units gives quotients at most one too large, and the square of one
// level's inverse, given one Newton step, is again within a few units.
constexpr mp_bitcnt_t kGuardBits = 64;

// q = floor(n / f), r = n - q f, for 0 <= n < 2^(s + h), where f has s bits
// and w is 2^(s + h + kGuardBits) / f to well within 2^kGuardBits units:
// Barrett's quotient is then two below to one above the true one. r is not n.
void barrett(mpz_ptr q, mpz_ptr r, mpz_srcptr n, const Factor& times_f, mp_bitcnt_t s, const Factor& times_w,
             mp_bitcnt_t h) {
  mpz_srcptr f = times_f.value();
  Integer t;
  mpz_tdiv_q_2exp(t, n, s - 1);
  times_w.multiply(q, t);
  mpz_tdiv_q_2exp(q, q, h + 1 + kGuardBits);
  times_f.multiply(t, q);
  mpz_sub(r, n, t);
  for (int step = 0; mpz_sgn(r) < 0 || mpz_cmp(r, f) >= 0; ++step) {
    if (step == 4) {
      // Not seen; a division settles it rather than a long walk.
      mpz_tdiv_qr(q, r, n, f);
      return;
    }
    if (mpz_sgn(r) < 0) {
      mpz_add(r, r, f);
      mpz_sub_ui(q, q, 1);
    } else {
      mpz_sub(r, r, f);
      mpz_add_ui(q, q, 1);
    }
  }
}

// w = 2^e / f to within a few units, from y, its square root's inverse at
// the level below: 2^(2 e_below) / f where f is that level's 5^m squared.
void newton_inverse(mpz_ptr w, mpz_srcptr f, mp_bitcnt_t e, mpz_srcptr y, mp_bitcnt_t e_below) {
  multiply(w, y, y);
  mpz_tdiv_q_2exp(w, w, 2 * e_below - e);
  // w += w (2^e - f w) / 2^e, where the error has about half of w's bits and
  // the product needs only as many of w's.
  Integer t, error;
  multiply(t, f, w);
  mpz_setbit(error, e);
  mpz_sub(error, error, t);
  const mp_bitcnt_t error_bits = mpz_sizeinbase(error, 2);
  const mp_bitcnt_t drop = e > error_bits + 2 ? e - error_bits - 2 : 0;
  mpz_tdiv_q_2exp(t, w, drop);
  multiply(t, t, error);
  mpz_fdiv_q_2exp(t, t, e - drop);
  mpz_add(w, w, t);
}

mp_bitcnt_t inverse_exponent(const DecimalLevel& level) {
  return level.bits + level.quotient + kGuardBits;
}

// q = floor(x / 10^m), r = x mod 10^m, for 0 <= x < 10^(2m) (at the top
// level, x < 10^(3m/2)): x >> m divided
// by 5^m, then the low m bits of x put back under the remainder.
void divide(mpz_ptr q, mpz_ptr r, mpz_srcptr x, const DecimalLevel& level, const DecimalLevel* below) {
  const mp_bitcnt_t s = level.bits, m = level.digits;
  Integer high, rest, t;
  mpz_tdiv_q_2exp(high, x, m);
  if (level.quotient) {
    barrett(q, rest, high, *level.times_five, s, *level.times_inverse, level.quotient);
  } else {
    // The top level divides once, and its quotient has at most half the bits
    // of the others (the writer makes it so): the square of the level
    // below's inverse, without a Newton step, has precision enough for it.
    const mp_bitcnt_t h = below->quotient + kGuardBits / 2;
    Integer w;
    multiply(w, below->inverse, below->inverse);
    mpz_tdiv_q_2exp(w, w, 2 * inverse_exponent(*below) - (s + h + kGuardBits));
    barrett(q, rest, high, Factor(level.five, 0), s, Factor(w, 0), h);
  }
  mpz_mul_2exp(r, rest, m);
  mpz_tdiv_r_2exp(t, x, m);
  mpz_ior(r, r, t);
}

// Writes decimal digits by halves: each half of the digits of x is written
// from the quotient and the remainder of a division by a power of ten.
class DecimalWriter {
 public:
  DecimalWriter(std::size_t leaf, int levels) noexcept : leaf_(leaf) {
    mpz_ui_pow_ui(levels_[0].five, 5, leaf);
    for (int i = 0; i < levels; ++i) {
      DecimalLevel& level = levels_[i];
      if (i) multiply(level.five, levels_[i - 1].five, levels_[i - 1].five);
      level.bits = mpz_sizeinbase(level.five, 2);
      level.digits = mp_bitcnt_t(leaf) << i;
      if (i == levels - 1 && i > 0) break;
      level.quotient = level.bits + level.digits;
      const mp_bitcnt_t e = inverse_exponent(level);
      if (i == 0) {
        Integer t;
        mpz_setbit(t, e);
        mpz_tdiv_q(level.inverse, t, level.five);
      } else {
        const DecimalLevel& below = levels_[i - 1];
        newton_inverse(level.inverse, level.five, e, below.inverse, inverse_exponent(below));
      }
      // Barrett's operands: n >> (s - 1) < 2^(quotient + 1), and the
      // quotient at most one more than the true one.
      level.times_inverse.emplace(level.inverse, std::size_t(level.quotient + 1) / GMP_NUMB_BITS + 2);
      level.times_five.emplace(level.five, std::size_t(level.quotient + 2) / GMP_NUMB_BITS + 2);
    }
  }

  // Writes x < 10^(leaf * 2^(i + 1)) at out, in exactly leaf * 2^(i + 1)
  // digits if padded, else without leading zeros (x > 0); returns the end.
  // x may be clobbered.
  char* write(char* out, mpz_ptr x, int i, bool padded) {
    if (i < 0) return write_leaf(out, x, padded);
    const DecimalLevel& level = levels_[i];
    // x < 2^(m + bits - 1) <= 10^m: the quotient would be zero.
    if (!padded && mpz_sizeinbase(x, 2) < level.digits + level.bits) return write(out, x, i - 1, false);
    Integer q, r;
    divide(q, r, x, level, i ? &levels_[i - 1] : nullptr);
    if (!padded && mpz_sgn(q) == 0) return write(out, r, i - 1, false);
    if (level.digits < kThreadedDecimalDigits) {
      out = write(out, q, i - 1, padded);
      return write(out, r, i - 1, true);
    }
    // The halves are written side by side. Padded, the high one has m
    // digits. Else it has as many as mpz_sizeinbase says or one fewer, and
    // written like this one it runs past its own end by up to one digit more
    // for each level below that splits it so (at most i + 1 in all): the low
    // half starts that much further on, and moves down onto the high one's end.
    const std::size_t m = level.digits;
    char* const low = out + (padded ? m : mpz_sizeinbase(q, 10) + std::size_t(i) + 1);
    char* high_end = nullptr;
    side_by_side([&] { write(low, r, i - 1, true); }, [&] { high_end = write(out, q, i - 1, padded); });
    if (high_end != low) std::memmove(high_end, low, m);
    return high_end + m;
  }

 private:
  char* write_leaf(char* out, mpz_ptr x, bool padded) {
    const std::size_t width = padded ? leaf_ : 0;
    const mp_size_t n = mp_size_t(mpz_size(x));
    std::size_t length = 0;
    // A leaf's own: leaves may be written on several threads at once.
    Buffer scratch(leaf_ + 64);
    unsigned char* digits = scratch.get();
    // mpn_get_str clobbers its operand and may write leading zeros.
    if (n) length = mpn_get_str(digits, 10, mpz_limbs_modify(x, n), n);
    while (length && *digits == 0) ++digits, --length;
    const std::size_t zeros = width > length ? width - length : 0;
    for (std::size_t k = 0; k < zeros; ++k) *out++ = '0';
    for (std::size_t k = 0; k < length; ++k) out[k] = char('0' + digits[k]);
    return out + length;
  }

  std::size_t leaf_;
  DecimalLevel levels_[64];
};

}  // namespace

bool writes_decimal_fast(mpz_srcptr z) noexcept {
  return fast_products() && double(mpz_size(z)) >= kFastDecimalWriteLimbs;
}

char* write_decimal(char* out, mpz_srcptr z, std::size_t digits) noexcept {
  // Pieces of at most kDecimalLeafDigits, and the top split where the high
  // part has a third of the digits: |z| < 10^(3m/2), m = leaf 2^(levels - 1),
  // so that the top quotient is short.
  auto leaf_for = [digits](int levels) {
    return levels ? (2 * digits + 3 * (std::size_t(1) << (levels - 1)) - 1) / (3 * (std::size_t(1) << (levels - 1)))
                  : digits;
  };
  int levels = 0;
  while (leaf_for(levels) > kDecimalLeafDigits) ++levels;
  const std::size_t leaf = leaf_for(levels);
  Integer x;
  mpz_abs(x, z);
  DecimalWriter writer(leaf, levels);
  return writer.write(out, x, levels - 1, false);
}

}  // namespace quorix
