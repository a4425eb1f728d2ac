#include "kernels/decimal.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>

#include "kernels/crossovers.h"
#include "kernels/pool.h"
#include "kernels/product.h"
#include "memory/integer.h"
#include "memory/memory.h"

namespace quorix {
namespace {

#if GMP_NUMB_BITS == 64
using DoubleLimb = unsigned __int128;
#else
using DoubleLimb = std::uint64_t;
#endif

// The most digits one limb holds: 10^19 (10^9 with 32-bit limbs).
constexpr int kChunkDigits = GMP_NUMB_BITS == 64 ? 19 : 9;
constexpr mp_limb_t kChunk = GMP_NUMB_BITS == 64 ? mp_limb_t(10000000000000000000ull) : mp_limb_t(1000000000);

// How a text of some length is cut: into 2^levels pieces of at most leaf
// digits. Rounding leaf up to a multiple of 8 (as the most a piece may
// have is) lets texts of about one length share one shape, and so the
// powers a thread keeps for it.
struct DecimalShape {
  std::size_t leaf;
  int levels;

  // For texts of up to n digits, with pieces of at most `most` digits.
  static DecimalShape of(std::size_t n, std::size_t most) {
    int levels = 0;
    while (((n - 1) >> levels) + 1 > most) ++levels;
    return {((((n - 1) >> levels) + 1) + 7) / 8 * 8, levels};
  }
};

// The most that a thread keeps of each kind: the tables of values of about
// 10^7 hex digits.
constexpr std::size_t kKeptDecimalTableBytes = std::size_t(8) << 20;

// What this thread keeps of one kind for its next texts, on the list of
// its text calls, which goes whole when one of them gives up: then, and as
// the thread ends, the pointer is only forgotten.
template <typename T>
class Kept {
 public:
  T* get() const { return kept_; }
  // The kept one where it serves shape, else a new one: kept where this
  // call may keep its integers, else made in `local`.
  const T& serving(const DecimalShape& shape, std::optional<T>& local) {
    if (kept_ && kept_->serves(shape)) return *kept_;
    if (!kGmpBlocksOnLists || !kept_call_list()) return local.emplace(shape);
    return *make(shape);
  }
  template <typename... Args>
  T* make(const Args&... args) {
    drop();
    kept_ = new (take(sizeof(T))) T(args...);
    return kept_;
  }
  // After a text: what is too large to keep goes.
  void trim() {
    if (kept_ && kept_->bytes() > kKeptDecimalTableBytes) drop();
  }
  void drop() {
    if (!kept_) return;
    kept_->~T();
    give_back(kept_);
    kept_ = nullptr;
  }
  void forget() { kept_ = nullptr; }

 private:
  T* kept_ = nullptr;
};

// The limbs of integers.
std::size_t limb_bytes(const Integer* z, int count) {
  std::size_t limbs = 0;
  for (int i = 0; i < count; ++i) limbs += mpz_size(z[i]);
  return limbs * sizeof(mp_limb_t);
}

// powers[i] = 5^(leaf 2^i) for i < levels: the pieces of a shape are joined
// or split by 10^m = 5^m 2^m, and the smaller factor makes shorter products.
void powers_of_five(Integer* powers, const DecimalShape& shape) {
  for (int i = 0; i < shape.levels; ++i) {
    if (i)
      multiply(powers[i], powers[i - 1], powers[i - 1]);
    else
      mpz_ui_pow_ui(powers[0], 5, shape.leaf);
  }
}

// The value of 8 digit values at p, most significant first: pairs, then
// fours, then the eight, each step one product for all lanes of a word.
std::uint64_t value_of_eight(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
#if __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  v = (v & 0x000f000f000f000full) * 10 + (v >> 8 & 0x000f000f000f000full);
  v = (v & 0x0000007f0000007full) * 100 + (v >> 16 & 0x0000007f0000007full);
  return (v & 0x3fff) * 10000 + (v >> 32 & 0x3fff);
}

std::uint64_t value_of(const unsigned char* p, std::size_t count) {
  std::uint64_t v = 0;
  for (; count >= 8; p += 8, count -= 8) v = v * 100000000 + value_of_eight(p);
  for (; count; --count) v = v * 10 + *p++;
  return v;
}

// mpn_set_str(out, values, n, 10), as GMP's contract has it (out has room
// for one limb beyond the value), for texts of up to
// kDecimalReadBasecaseDigits, by a basecase of our own; GMP's above.
mp_size_t read_decimal_limbs(mp_limb_t* out, const unsigned char* values, std::size_t n) {
  if (n > kDecimalReadBasecaseDigits) return mp_size_t(mpn_set_str(out, values, n, 10));
  // The top chunk takes what whole chunks leave; then each chunk of 19 is
  // one product by 10^19 and one addition over the limbs so far.
  std::size_t first = n % kChunkDigits;
  if (first == 0) first = n < kChunkDigits ? n : kChunkDigits;
  out[0] = mp_limb_t(value_of(values, first));
  mp_size_t size = out[0] != 0;
  for (std::size_t k = first; k < n; k += kChunkDigits) {
    const auto chunk = mp_limb_t(value_of(values + k, kChunkDigits));
    if (size == 0) {
      out[0] = chunk;
      size = chunk != 0;
      continue;
    }
    // The carry is below 10^19 and the addition's at most 1.
    const mp_limb_t carry = mpn_mul_1(out, out, size, kChunk) + mpn_add_1(out, out, size, chunk);
    if (carry) out[size++] = carry;
  }
  return size;
}

}  // namespace

bool reads_decimal_fast(std::size_t n) noexcept {
  return n <= kDecimalReadBasecaseDigits || fast_products();
}

namespace {

void read_piece(mpz_ptr r, const unsigned char* values, std::size_t n) {
  // log2(10) < 10/3; mpn_set_str wants one limb beyond the largest value.
  mp_limb_t* out = mpz_limbs_write(r, mp_size_t((n * 10 / 3 + 1) / GMP_NUMB_BITS + 2));
  mpz_limbs_finish(r, n ? read_decimal_limbs(out, values, n) : 0);
}

// r = the value of values[0, n); by_power[i] multiplies by 5^(leaf * 2^i),
// as 10^k is 5^k shifted by k and the smaller operand makes a shorter
// product.
void read_range(mpz_ptr r, const unsigned char* values, std::size_t n, std::size_t leaf,
                const std::optional<Factor>* by_power) {
  if (n <= leaf) return read_piece(r, values, n);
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

namespace {

// The powers that texts of one shape are read with, 5^(leaf 2^i) for each
// level below the top.
class ReadingPowers {
 public:
  explicit ReadingPowers(const DecimalShape& shape) noexcept : shape_(shape) { powers_of_five(powers_, shape); }
  bool serves(const DecimalShape& shape) const { return shape.leaf == shape_.leaf && shape.levels <= shape_.levels; }
  std::size_t bytes() const { return limb_bytes(powers_, shape_.levels); }
  mpz_srcptr power(int i) const { return powers_[i]; }

 private:
  DecimalShape shape_;
  Integer powers_[64];
};

// This thread's powers of its last text read by halves.
thread_local Kept<ReadingPowers> kept_reading_powers;

}  // namespace

void read_decimal_values(mpz_ptr r, const unsigned char* values, std::size_t n) noexcept {
  if (n <= kDecimalReadBasecaseDigits) return read_piece(r, values, n);
  // Leaves for the basecase, all of about one size: n split into 2^levels
  // of them halves evenly at every level, where a fixed leaf size would
  // leave a short top piece times a power as large as the rest.
  const DecimalShape shape = DecimalShape::of(n, kDecimalReadLeafDigits);
  const std::size_t leaf = shape.leaf;
  std::optional<ReadingPowers> local;
  const ReadingPowers& powers = kept_reading_powers.serving(shape, local);
  // Every piece below the top multiplies its high part, of at most as many
  // digits as its low one, by the power of its level.
  {
    std::optional<Factor> by_power[64];
    for (int i = 0; i < shape.levels; ++i) {
      const double most_limbs = double(leaf << i) * kLog2Of10 / GMP_NUMB_BITS + 2;
      by_power[i].emplace(powers.power(i), i + 1 < shape.levels ? std::size_t(most_limbs) : 0);
    }
    read_range(r, values, n, leaf, by_power);
  }
  kept_reading_powers.trim();
}

namespace {

// An estimate from the bits may be one digit more than there are.
constexpr std::size_t kMostChunks = (kDecimalBasecaseDigits + kChunkDigits) / kChunkDigits;

struct DigitPairs {
  char text[200];
  constexpr DigitPairs() : text() {
    for (int i = 0; i < 100; ++i) text[2 * i] = char('0' + i / 10), text[2 * i + 1] = char('0' + i % 10);
  }
};
constexpr DigitPairs kPairs;

// Writes v < 10^8 in 8 digits: its halves of four digits, their pairs, then
// their digits, in lanes of one word, each step one product for all lanes
// (x * 10486 >> 20 is x / 100 for x < 10^4, x * 103 >> 10 is x / 10 for x
// < 100, and no lane's product reaches the next lane's quotient).
void write_eight(char* p, std::uint32_t v) {
  std::uint64_t x = v / 10000 | std::uint64_t(v % 10000) << 32;
  std::uint64_t y = (x * 10486 >> 20) & 0x0000007f0000007full;
  x = y | (x - y * 100) << 16;
  y = (x * 103 >> 10) & 0x000f000f000f000full;
  x = (y | (x - y * 10) << 8) + 0x3030303030303030ull;
#if __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
  x = __builtin_bswap64(x);
#endif
  std::memcpy(p, &x, 8);
}

// Writes v < 10^count in exactly count digits.
void write_chunk(char* p, std::uint64_t v, int count) {
  for (; count >= 8; v /= 100000000) count -= 8, write_eight(p + count, std::uint32_t(v % 100000000));
  for (; count >= 2; v /= 100) count -= 2, std::memcpy(p + count, kPairs.text + 2 * (v % 100), 2);
  if (count) *p = char('0' + v);
}

// Writes v < 10^kChunkDigits in kChunkDigits digits. Of 19, the three parts
// are independent, so that their divisions by constants overlap.
inline void write_whole_chunk(char* p, mp_limb_t v) {
#if GMP_NUMB_BITS == 64
  const std::uint64_t rest = v % 10000000000000000ull;
  const auto top = std::uint32_t(v / 10000000000000000ull);
  p[0] = char('0' + top / 100);
  std::memcpy(p + 1, kPairs.text + 2 * (top % 100), 2);
  write_eight(p + 3, std::uint32_t(rest / 100000000));
  write_eight(p + 11, std::uint32_t(rest % 100000000));
#else
  write_chunk(p, v, kChunkDigits);
#endif
}

// Writes v without leading zeros (v > 0).
char* write_chunk(char* out, std::uint64_t v) {
  char digits[20];
  write_chunk(digits, v, 20);
  int zeros = 0;
  while (digits[zeros] == '0') ++zeros;
  std::memcpy(out, digits + zeros, std::size_t(20 - zeros));
  return out + 20 - zeros;
}

// Bits of the n-limb number at x, whose top limb is not zero.
constexpr std::size_t bits_of(const mp_limb_t* x, mp_size_t n) {
  return std::size_t(n) * GMP_NUMB_BITS - (std::size_t(__builtin_clzll(x[n - 1])) - (64 - GMP_NUMB_BITS));
}

// Over-approximations of 10^-(19c) for the basecase, so that x / 10^(19c) is
// one product, and its digits come out of products by 10^19, with no
// division. Built by the compiler: a table built at run time would need a
// guard against two threads, or a failed allocation leaving it half done.
class Reciprocals {
 public:
  struct Entry {
    mp_size_t offset, size;  // of V = floor(2^(NUMB * point) / 10^(19c)) + 1
    mp_size_t point;         // limbs below the fixed point of x V
    mp_size_t keep;          // limbs of fraction that 19c digits need
  };

  constexpr Reciprocals() : entries_(), limbs_() {
    mp_limb_t power[kMostChunks + 2] = {1};
    mp_size_t power_size = 1;
    mp_size_t used = 0;
    entries_[0] = {0, 0, 0, 1};
    for (std::size_t c = 1; c <= kMostChunks; ++c) {
      mp_limb_t carry = 0;
      for (mp_size_t i = 0; i < power_size; ++i) {
        const DoubleLimb t = DoubleLimb(power[i]) * kChunk + carry;
        power[i] = mp_limb_t(t);
        carry = mp_limb_t(t >> GMP_NUMB_BITS);
      }
      if (carry) power[power_size++] = carry;
      // 10^(19c) < 2^bits: the error of x V / 2^(NUMB point) is below
      // x / 2^(NUMB point) < 2^(2 bits - NUMB point), and the fraction's
      // last kept limb weighs 2^-(NUMB keep); both come to a part in 2^NUMB
      // of one unit of the last digit.
      const std::size_t bits = bits_of(power, power_size);
      Entry& e = entries_[c];
      e.point = mp_size_t((2 * bits + GMP_NUMB_BITS - 1) / GMP_NUMB_BITS + 1);
      e.keep = mp_size_t((bits + GMP_NUMB_BITS - 1) / GMP_NUMB_BITS + 1);
      // 2^(NUMB point) divided by 10^19, c times.
      mp_limb_t* v = limbs_ + used;
      mp_size_t size = e.point + 1;
      v[e.point] = 1;
      for (std::size_t k = 0; k < c; ++k) {
        DoubleLimb rest = 0;
        for (mp_size_t i = size; i-- > 0;) {
          const DoubleLimb t = rest << GMP_NUMB_BITS | v[i];
          v[i] = mp_limb_t(t / kChunk);
          rest = t % kChunk;
        }
        while (v[size - 1] == 0) --size;
      }
      // Plus one, which carries no further than the quotient's limbs.
      mp_size_t i = 0;
      while (++v[i] == 0) ++i;
      e.offset = used;
      e.size = size;
      used += size;
    }
  }

  const Entry& entry(std::size_t chunks) const { return entries_[chunks]; }
  const mp_limb_t* limbs(const Entry& e) const { return limbs_ + e.offset; }

  // The numerators have 2 bits + 2 limbs; the quotients about half as many.
  static constexpr std::size_t kMostPoint = (2 * (kMostChunks * kChunkDigits * 10 / 3 + 1)) / GMP_NUMB_BITS + 2;

 private:
  Entry entries_[kMostChunks + 1];
  mp_limb_t limbs_[(kMostChunks + 1) * (kMostPoint + 1)];
};

constexpr Reciprocals kReciprocals;

// out = a b, of an + bn limbs, in either order of sizes.
void multiply_limbs(mp_limb_t* out, const mp_limb_t* a, mp_size_t an, const mp_limb_t* b, mp_size_t bn) {
  if (an >= bn)
    mpn_mul(out, a, an, b, bn);
  else
    mpn_mul(out, b, bn, a, an);
}

// Writes x (n limbs, n = 0 for zero) at out, in exactly width digits (x <
// 10^width <= 10^kDecimalBasecaseDigits), or without leading zeros if width is
// 0 (then x > 0, of at most kDecimalBasecaseDigits digits); returns the end.
// The fraction f over-approximates the digits not yet written, read as
// 0.ddd...; its error stays below one unit of the last digit, so the integer
// part of f 10^19 is exactly the next 19 digits, and f never reaches 1.
char* write_basecase(char* out, const mp_limb_t* x, mp_size_t n, std::size_t width) {
  if (n == 0) {
    std::memset(out, '0', width);
    return out + width;
  }
  const std::size_t bits = bits_of(x, n);
  // x < 2^bits <= 10^(bits log10(2) rounded up).
  const std::size_t digits = width ? width : std::size_t(double(bits) * 0.30102999566398120) + 1;
  std::size_t chunks = (digits + kChunkDigits - 1) / kChunkDigits;
  const Reciprocals& table = kReciprocals;
  const Reciprocals::Entry& e = table.entry(chunks);
  // Only the limbs of x V from `cut` on are kept, so the product of the low
  // parts of x and V, below limb cut - 1, is left out: x V less under one
  // unit of limb cut. Rounded up by two units there, it is again above.
  const mp_limb_t* v = table.limbs(e);
  const mp_size_t cut = e.point - e.keep;
  const mp_size_t low_v = std::min((cut - 1) / 2, e.size - 1), low_x = std::min(cut - 1 - low_v, n);
  mp_limb_t product[2 * Reciprocals::kMostPoint + 4], part[2 * Reciprocals::kMostPoint + 4];
  multiply_limbs(product + low_v, x, n, v + low_v, e.size - low_v);
  std::fill(product + n + e.size, product + std::max(e.point, n + e.size), mp_limb_t(0));
  if (low_x < n && low_v > 0) {
    if (low_x < low_v) std::fill(product + low_x, product + low_v, mp_limb_t(0));
    multiply_limbs(part, x + low_x, n - low_x, v, low_v);
    mpn_add(product + low_x, product + low_x, n + e.size - low_x, part, n - low_x + low_v);
  }
  mp_limb_t* f = product + cut;
  mp_size_t size = e.keep;
  mpn_add_1(f, f, size, 2);

  // The values of all chunks first, then their digits: so the digits of one
  // chunk do not wait for the next product, and those of several overlap.
  mp_limb_t values[kMostChunks];
  for (std::size_t c = 0; c < chunks; ++c) {
    values[c] = mpn_mul_1(f, f, size, kChunk);
    const mp_size_t keep = table.entry(chunks - 1 - c).keep;
    f += size - keep;
    size = keep;
    mpn_add_1(f, f, size, 1);
  }
  // The top chunk has what width leaves of its 19 digits; written without
  // leading zeros, chunks are skipped until one is not zero (x > 0).
  std::size_t c = 0;
  if (width) {
    const int top = int(digits - (chunks - 1) * kChunkDigits);
    write_chunk(out, values[c++], top);
    out += top;
  } else {
    while (values[c] == 0) ++c;
    out = write_chunk(out, values[c++]);
  }
  for (; c < chunks; ++c, out += kChunkDigits) write_whole_chunk(out, values[c]);
  return out;
}

// Writes the digits of numbers of up to `digits` digits by halves split off
// by GMP's divisions by powers of ten, down to pieces the basecase writes.
class DivisionWriter {
 public:
  // For numbers of up to d digits: shape_for(d).
  explicit DivisionWriter(const DecimalShape& shape) noexcept : leaf_(shape.leaf), levels_(shape.levels) {
    powers_of_five(five_, shape);
  }
  static DecimalShape shape_for(std::size_t digits) { return DecimalShape::of(digits, kDecimalBasecaseDigits); }
  bool serves(const DecimalShape& shape) const { return shape.leaf == leaf_ && shape.levels == levels_; }
  std::size_t bytes() const { return limb_bytes(five_, levels_); }

  // Writes x < 10^digits (x is clobbered) in exactly width digits, or
  // without leading zeros if width is 0 (then x > 0).
  char* write(char* out, mpz_ptr x, std::size_t width) const { return write(out, x, levels_ - 1, width); }

 private:
  // Whether x, of `bits` bits, has digits to split off m from: not where
  // x < 2^(m log2(10)) = 10^m.
  static bool splits(std::size_t bits, std::size_t m, std::size_t width) {
    return width ? width > m : double(bits) + 1 >= double(m) * kLog2Of10;
  }

  char* write(char* out, mpz_ptr x, int i, std::size_t width) const {
    if (i <= 0) return write_bottom(out, mpz_limbs_read(x), mp_size_t(mpz_size(x)), i == 0, width);
    const std::size_t m = leaf_ << i;
    if (!splits(width ? 0 : bit_length(x), m, width)) return write(out, x, i - 1, width);
    Integer q, r, low;
    mpz_tdiv_r_2exp(low, x, m);
    mpz_tdiv_q_2exp(x, x, m);
    mpz_tdiv_qr(q, r, x, five_[i]);
    mpz_mul_2exp(r, r, m);
    mpz_ior(r, r, low);
    if (!width && mpz_sgn(q) == 0) return write(out, r, i - 1, 0);
    out = write(out, q, i - 1, width ? width - m : 0);
    return write(out, r, i - 1, m);
  }

  // The bottom level (if `split`) as above, with the pieces on the stack:
  // x < 10^(2 leaf) has at most kBottomLimbs limbs.
  static constexpr std::size_t kBottomLimbs = (2 * kDecimalBasecaseDigits * 10 / 3) / GMP_NUMB_BITS + 2;
  char* write_bottom(char* out, const mp_limb_t* x, mp_size_t n, bool split, std::size_t width) const {
    const std::size_t m = leaf_;
    if (!split || !splits(width ? 0 : bits_of(x, n), m, width)) return write_basecase(out, x, n, width);
    // high = x >> m, then q and r of high / 5^m.
    const auto whole = mp_size_t(m / GMP_NUMB_BITS);
    const unsigned part = unsigned(m % GMP_NUMB_BITS);
    mp_limb_t high[kBottomLimbs], q[kBottomLimbs], r[kBottomLimbs + 1];
    mp_size_t hn = n > whole ? n - whole : 0;
    if (hn && part)
      mpn_rshift(high, x + whole, hn, part);
    else
      std::copy(x + whole, x + whole + hn, high);
    while (hn && high[hn - 1] == 0) --hn;
    const mp_limb_t* five = mpz_limbs_read(five_[0]);
    const auto fn = mp_size_t(mpz_size(five_[0]));
    mp_size_t qn = 0, rn = hn;
    if (hn >= fn) {
      mpn_tdiv_qr(q, r + whole, 0, high, hn, five, fn);
      qn = hn - fn + 1;
      rn = fn;
    } else {
      std::copy(high, high + hn, r + whole);
    }
    while (qn && q[qn - 1] == 0) --qn;
    // r 2^m + x mod 2^m: the remainder is shifted up in place, over x's
    // whole low limbs, and the bits of x's next limb below it join it.
    while (rn && r[whole + rn - 1] == 0) --rn;
    if (rn && part) {
      r[whole + rn] = mpn_lshift(r + whole, r + whole, rn, part);
      ++rn;
    }
    if (!rn) r[whole] = 0;
    const mp_limb_t low_bits = part && whole < n ? x[whole] & ((mp_limb_t(1) << part) - 1) : 0;
    r[whole] |= low_bits;
    rn += whole + (rn == 0);
    std::copy(x, x + std::min(whole, n), r);
    std::fill(r + std::min(whole, n), r + whole, mp_limb_t(0));
    while (rn && r[rn - 1] == 0) --rn;
    if (!width && qn == 0) return write_basecase(out, r, rn, 0);
    out = write_basecase(out, q, qn, width ? width - m : 0);
    return write_basecase(out, r, rn, m);
  }

  std::size_t leaf_;
  int levels_;
  Integer five_[64];
};

}  // namespace

namespace {

// Dividing by 10^m is a shift by m and a division by 5^m, whose products are
// smaller. Level i of the writer splits off m = leaf * 2^i digits.
struct DecimalLevel {
  Integer five;  // 5^m, of `bits` bits
  // 2^(bits + quotient + kGuardBits) / 5^m within a few units, for quotients
  // of up to `quotient` = bits + m bits. The top level has quotient 0: it
  // divides once, by the inverse for quotients of up to short_quotient
  // bits, or by one made for the call where it is zero.
  Integer inverse;
  mp_bitcnt_t bits = 0;
  mp_bitcnt_t digits = 0;  // m
  mp_bitcnt_t quotient = 0;
  mp_bitcnt_t short_quotient = 0;
};

// The products of one level, by its power and by its inverse, each
// transformed once for all of the level's divisions.
struct LevelFactors {
  std::optional<Factor> times_five, times_inverse;
};

// With this many bits beyond those a quotient needs, an inverse within a few
// units gives quotients at most one too large, and the square of one
// level's inverse, given one Newton step, is again within a few units.
constexpr mp_bitcnt_t kGuardBits = 64;

// The limbs of n - q f that Barrett's division below computes, f of s bits:
// |n - q f| < 4 f < 2^(s + 2), so it is the one number within B^limbs / 2 of
// zero that n - q f mod B^limbs is congruent to.
std::size_t remainder_limbs(mp_bitcnt_t s) { return (s + 4) / GMP_NUMB_BITS + 1; }

// q = floor(n / f), r = n - q f, for 0 <= n < 2^(s + h), where f has s bits
// and w is 2^(s + h + kGuardBits) / f to well within 2^kGuardBits units:
// Barrett's quotient is then two below to one above the true one, and one
// more below from the high product. r is not n.
void barrett(mpz_ptr q, mpz_ptr r, mpz_srcptr n, const Factor& times_f, mp_bitcnt_t s, const Factor& times_w,
             mp_bitcnt_t h) {
  mpz_srcptr f = times_f.value();
  Integer t;
  mpz_tdiv_q_2exp(t, n, s - 1);
  // The quotient is the product's bits from `shift` on: its limbs below,
  // less the 8 that a high product may come short in, are not needed; so
  // the quotient is at most one less for it.
  const mp_bitcnt_t shift = h + 1 + kGuardBits;
  const std::size_t drop = shift / GMP_NUMB_BITS > 8 ? shift / GMP_NUMB_BITS - 8 : 0;
  times_w.multiply_high(q, t, drop);
  mpz_tdiv_q_2exp(q, q, shift - drop * GMP_NUMB_BITS);
  const std::size_t keep = remainder_limbs(s);
  times_f.multiply_low(t, q, keep);
  mpz_tdiv_r_2exp(r, n, keep * GMP_NUMB_BITS);
  mpz_sub(r, r, t);
  if (mpz_sizeinbase(r, 2) >= keep * GMP_NUMB_BITS) {
    mpz_set_ui(t, 0);
    mpz_setbit(t, keep * GMP_NUMB_BITS);
    if (mpz_sgn(r) > 0)
      mpz_sub(r, r, t);
    else
      mpz_add(r, r, t);
  }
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

// The top level's inverse: its quotient has at most half the bits of the
// others' (the writer makes it so), so the square of the level below's
// inverse, without a Newton step, has precision enough for it.
void top_inverse(mpz_ptr w, const DecimalLevel& top, const DecimalLevel& below) {
  multiply(w, below.inverse, below.inverse);
  mpz_tdiv_q_2exp(w, w, 2 * inverse_exponent(below) - (top.bits + top.short_quotient + kGuardBits));
}

// q = floor(x / 10^m), r = x mod 10^m, for 0 <= x < 10^(2m) (at the top
// level, x < 10^(3m/2)): x >> m divided
// by 5^m, then the low m bits of x put back under the remainder.
void divide(mpz_ptr q, mpz_ptr r, mpz_srcptr x, const DecimalLevel& level, const LevelFactors& factors,
            const DecimalLevel* below) {
  const mp_bitcnt_t s = level.bits, m = level.digits;
  Integer high, rest, t;
  mpz_tdiv_q_2exp(high, x, m);
  if (level.quotient) {
    barrett(q, rest, high, *factors.times_five, s, *factors.times_inverse, level.quotient);
  } else {
    Integer w;
    if (mpz_sgn(level.inverse) == 0) top_inverse(w, level, *below);
    mpz_srcptr inverse = mpz_sgn(level.inverse) ? level.inverse : w;
    barrett(q, rest, high, Factor(level.five, 0), s, Factor(inverse, 0), level.short_quotient);
  }
  mpz_mul_2exp(r, rest, m);
  mpz_tdiv_r_2exp(t, x, m);
  mpz_ior(r, r, t);
}

// The powers of five and their inverses that the writer by halves divides
// by: the same for every value whose digits its top level splits, so a
// thread keeps them for its next values of about the same size.
class DecimalTables {
 public:
  DecimalTables(std::size_t leaf, int levels) noexcept
      : leaf_(leaf), levels_(levels), leaves_(DivisionWriter::shape_for(leaf)) {
    mpz_ui_pow_ui(level_[0].five, 5, leaf);
    for (int i = 0; i < levels; ++i) {
      DecimalLevel& level = level_[i];
      if (i) multiply(level.five, level_[i - 1].five, level_[i - 1].five);
      level.bits = mpz_sizeinbase(level.five, 2);
      level.digits = mp_bitcnt_t(leaf) << i;
      if (i == levels - 1 && i > 0) {
        level.short_quotient = level_[i - 1].quotient + kGuardBits / 2;
        top_inverse(level.inverse, level, level_[i - 1]);
        break;
      }
      level.quotient = level.bits + level.digits;
      const mp_bitcnt_t e = inverse_exponent(level);
      if (i == 0) {
        Integer t;
        mpz_setbit(t, e);
        mpz_tdiv_q(level.inverse, t, level.five);
      } else {
        const DecimalLevel& below = level_[i - 1];
        newton_inverse(level.inverse, level.five, e, below.inverse, inverse_exponent(below));
      }
    }
  }

  // Values of more than m digits, and up to 3m/2, are split at the top
  // level, m = leaf 2^(levels - 1) digits, so that the top quotient is short.
  static bool serves(std::size_t leaf, int levels, std::size_t digits) {
    const std::size_t m = leaf << (levels - 1);
    return digits > m && digits <= 3 * m / 2;
  }
  bool serves(std::size_t digits) const { return serves(leaf_, levels_, digits); }
  std::size_t leaf() const { return leaf_; }
  int levels() const { return levels_; }
  const DivisionWriter& leaves() const { return leaves_; }
  // The limbs of its powers and inverses (the leaves' powers are far fewer).
  std::size_t bytes() const {
    std::size_t limbs = 0;
    for (int i = 0; i < levels_; ++i) limbs += mpz_size(level_[i].five) + mpz_size(level_[i].inverse);
    return limbs * sizeof(mp_limb_t);
  }
  const DecimalLevel& level(int i) const { return level_[i]; }
  // Kept without it, the top level makes its inverse in each call.
  void drop_top_inverse() {
    if (levels_ > 1) level_[levels_ - 1].inverse.reset(0);
  }

 private:
  std::size_t leaf_;
  int levels_;
  DivisionWriter leaves_;
  DecimalLevel level_[64];
};

// Writes decimal digits by halves: each half of the digits of x is written
// from the quotient and the remainder of a division by a power of ten.
class DecimalWriter {
 public:
  // For values of up to `digits` digits: the levels that split off as many
  // or more would find a zero quotient, and are passed by.
  DecimalWriter(const DecimalTables& tables, std::size_t digits) noexcept : tables_(tables) {
    // Barrett's operands: n >> (s - 1) < 2^(quotient + 1), and the quotient
    // at most one more than the true one. The top level divides once.
    for (int i = 0; i < tables.levels(); ++i) {
      const DecimalLevel& level = tables.level(i);
      if (!level.quotient || level.digits >= digits) break;
      factors_[i].times_inverse.emplace(level.inverse, std::size_t(level.quotient + 1) / GMP_NUMB_BITS + 2);
      // Only the quotient's low limbs reach those of the remainder.
      factors_[i].times_five.emplace(level.five, remainder_limbs(level.bits));
    }
  }

  // Writes x < 10^capacity at out without leading zeros (x > 0); returns the
  // end. x may be clobbered.
  char* write(char* out, mpz_ptr x) { return write(out, x, tables_.levels() - 1, false); }

 private:
  // Writes x < 10^(leaf * 2^(i + 1)) at out, in exactly leaf * 2^(i + 1)
  // digits if padded, else without leading zeros (x > 0); returns the end.
  char* write(char* out, mpz_ptr x, int i, bool padded) {
    if (i < 0) return tables_.leaves().write(out, x, padded ? tables_.leaf() : 0);
    const DecimalLevel& level = tables_.level(i);
    // x < 2^(m + bits - 1) <= 10^m: the quotient would be zero.
    if (!padded && mpz_sizeinbase(x, 2) < level.digits + level.bits) return write(out, x, i - 1, false);
    Integer q, r;
    divide(q, r, x, level, factors_[i], i ? &tables_.level(i - 1) : nullptr);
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

  const DecimalTables& tables_;
  LevelFactors factors_[64];
};

// This thread's tables of its last write by halves, and the powers of its
// last write by GMP's divisions.
thread_local Kept<DecimalTables> kept_tables;
thread_local Kept<DivisionWriter> kept_division_writer;

// Writes x (clobbered) by GMP's divisions, with this thread's powers for
// numbers of about its size.
char* write_by_divisions(char* out, mpz_ptr x, std::size_t digits) {
  std::optional<DivisionWriter> local;
  char* const end = kept_division_writer.serving(DivisionWriter::shape_for(digits), local).write(out, x, 0);
  kept_division_writer.trim();
  return end;
}

}  // namespace

void forget_decimal_tables() noexcept {
  kept_tables.forget();
  kept_division_writer.forget();
  kept_reading_powers.forget();
}

// The digit count of this thread's last value of the middle sizes, those
// that gain by the writer by halves only with tables made before.
thread_local std::size_t last_middle_digits = 0;

bool writes_decimal_fast(mpz_srcptr z) noexcept {
  return fast_products() && double(mpz_size(z)) >= kKeptDecimalWriteLimbs;
}

char* write_decimal(char* out, mpz_srcptr z, std::size_t digits) noexcept {
  if (mpz_sgn(z) == 0) {
    *out = '0';
    return out + 1;
  }
  if (digits <= kDecimalBasecaseDigits) return write_basecase(out, mpz_limbs_read(z), mp_size_t(mpz_size(z)), 0);
  Integer x;
  mpz_abs(x, z);
  if (!writes_decimal_fast(z)) return write_by_divisions(out, x, digits);
  // Pieces of at most kDecimalLeafDigits, and the top split where the high
  // part has a third of the digits: |z| < 10^(3m/2), m = leaf 2^(levels - 1),
  // so that the top quotient is short.
  auto leaf_for = [digits](int levels) {
    return levels ? (2 * digits + 3 * (std::size_t(1) << (levels - 1)) - 1) / (3 * (std::size_t(1) << (levels - 1)))
                  : digits;
  };
  const DecimalTables* kept = kept_tables.get();
  if (kept && kept->serves(digits)) return DecimalWriter(*kept, digits).write(out, x);
  int levels = 0;
  while (leaf_for(levels) > kDecimalLeafDigits) ++levels;
  const std::size_t leaf = leaf_for(levels);
  // Only a call on a list that outlives it may keep them (with FLINT's
  // products, that is the module's own GMP, whose blocks are on the lists).
  const bool may_keep = kept_call_list() != nullptr;
  // Of the middle sizes, only a thread's second value in a row that the
  // same tables serve has them made, to be kept: for one value they cost
  // more than they save.
  if (double(mpz_size(z)) < kFastDecimalWriteLimbs) {
    const bool again = DecimalTables::serves(leaf, levels, last_middle_digits);
    last_middle_digits = digits;
    if (!again || !may_keep) return write_by_divisions(out, x, digits);
  }
  if (may_keep) {
    DecimalTables* const tables = kept_tables.make(leaf, levels);
    char* const end = DecimalWriter(*tables, digits).write(out, x);
    if (tables->bytes() > kKeptDecimalTableBytes) tables->drop_top_inverse();
    kept_tables.trim();
    return end;
  }
  const DecimalTables tables(leaf, levels);
  return DecimalWriter(tables, digits).write(out, x);
}

}  // namespace quorix
