// The operand reader. It accepts exactly the texts that GMP's base-detecting
// reader accepts under the C locale, but classes bytes with its own table so
// that a host's setlocale() cannot change what counts as white space, and it
// builds the limbs directly instead of going through a digit copy.
#include "boundary/operand.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kernels/decimal.h"
#include "memory/integer.h"
#include "memory/memory.h"

namespace quorix {
namespace {

constexpr unsigned char kSpace = 0xfe;
constexpr unsigned char kInvalid = 0xff;

struct ByteClasses {
  unsigned char value[256];
  constexpr ByteClasses() : value() {
    for (int c = 0; c < 256; ++c) value[c] = kInvalid;
    for (int c = '0'; c <= '9'; ++c) value[c] = static_cast<unsigned char>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) value[c] = static_cast<unsigned char>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c) value[c] = static_cast<unsigned char>(c - 'A' + 10);
    // Exactly the C locale's white space; nothing from 0x80 up.
    for (int c = 0x09; c <= 0x0d; ++c) value[c] = kSpace;
    value[static_cast<unsigned char>(' ')] = kSpace;
  }
};
constexpr ByteClasses kClasses;

inline unsigned char class_of(const char* p) {
  return kClasses.value[static_cast<unsigned char>(*p)];
}

// One limb spare, so that a sum or difference written in place need not grow.
inline mp_size_t with_spare(std::uint64_t limbs) { return static_cast<mp_size_t>(limbs + 1); }

// Bits of a value written in digits of `bits` bits each, the first of them
// (never 0) worth first.
inline std::uint64_t power_of_two_bits(std::uint64_t digits, unsigned bits, unsigned first) {
  return (digits - 1) * bits + (32 - __builtin_clz(first));
}

// Bits of one digit in a power-of-two base.
inline unsigned bits_per_digit(unsigned base) { return base == 16 ? 4 : base == 8 ? 3 : 1; }

// A decimal of n significant digits is at least 10^(n-1): past most_bits
// for certain when that has more bits, with one bit to spare for rounding.
inline bool decimal_surely_past(std::uint64_t n, std::uint64_t most_bits) {
  return double(n - 1) * kLog2Of10 > double(most_bits) + 1;
}

// Counts the digits below base from p on, white space left out; false on
// any other byte.
bool count_digits(const char* p, unsigned base, std::uint64_t& digits) {
  std::uint64_t n = 0;
  for (; *p; ++p) {
    const unsigned char d = class_of(p);
    if (d == kSpace) continue;
    if (d >= base) return false;
    ++n;
  }
  digits = n;
  return true;
}

// Where the reader puts its limbs: an integer's own, grown as GMP grows them.
// What mpz_limbs_write and mpz_limbs_finish do, without a call when the
// limbs are there already (the kept integers' usually are).
struct IntegerLimbs {
  mpz_ptr z;
  mp_limb_t* write(mp_size_t n) { return z->_mp_alloc >= n ? z->_mp_d : mpz_limbs_write(z, n); }
  void finish(mp_size_t size) {
    // Only octal can leave a zero top limb: its first digit may start with zero bits.
    mp_size_t n = size < 0 ? -size : size;
    while (n > 0 && z->_mp_d[n - 1] == 0) --n;
    z->_mp_size = static_cast<int>(size < 0 ? -n : n);
  }
  // Whether the value read holds at most most_bits bits; if not it is zero again.
  bool within(std::uint64_t most_bits) {
    if (bit_length(z) <= most_bits) return true;
    z->_mp_size = 0;
    return false;
  }
};

// Or limbs of the caller's, never grown: only for texts short enough that
// no path asks for more than kShortLimbs.
struct ShortLimbs {
  mp_limb_t* limbs;
  mp_size_t size;
  mp_limb_t* write(mp_size_t) { return limbs; }
  void finish(mp_size_t n) { size = n; }
  // Short texts are far within every bound.
  bool within(std::uint64_t) { return true; }
};

// Value of count digits of the given width, most significant first. Digits
// have values below the base, a power of two, so the OR of all of them shows
// any blank or foreign byte at once: seen is set to it.
template <unsigned bits>
inline mp_limb_t pack_digits(const char* q, std::size_t count, unsigned& seen) {
  mp_limb_t limb = 0;
  unsigned any = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const unsigned char d = class_of(q + k);
    any |= d;
    limb |= static_cast<mp_limb_t>(d) << (bits * (count - 1 - k));
  }
  seen = any;
  return limb;
}

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && GMP_NUMB_BITS == 64
constexpr bool kEightAtOnce = true;
#else
constexpr bool kEightAtOnce = false;
#endif

// Eight hex digits at once, first byte most significant, with each byte
// handled in its own 8-bit lane of a 64-bit word. Returns false if any byte
// is not a hex digit.
inline bool pack_eight_hex(const char* q, std::uint64_t& value) {
  constexpr std::uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080;
  std::uint64_t x;
  std::memcpy(&x, q, 8);
  if (x & highs) return false;
  // High bit of each lane: that byte is at least k (bytes are below 0x80,
  // so no lane carries into the next).
  auto at_least = [&](std::uint64_t v, unsigned k) { return (v + (0x80 - k) * ones) & highs; };
  const std::uint64_t digit = at_least(x, '0') & ~at_least(x, '9' + 1);
  const std::uint64_t folded = x | 0x20 * ones;  // 'A'-'F' to 'a'-'f'
  const std::uint64_t letter = at_least(folded, 'a') & ~at_least(folded, 'f' + 1);
  if ((digit | letter) != highs) return false;
  // '0'-'9' and 'a'-'f' keep 0-9 and 1-6 in their low nibble.
  const std::uint64_t v = (x & 0x0f * ones) + (letter >> 7) * 9;
  // Join neighbours: digit pairs in 16-bit lanes, then quads, then all eight.
  const std::uint64_t pairs = ((v & 0x00ff00ff00ff00ff) << 4) | ((v >> 8) & 0x00ff00ff00ff00ff);
  const std::uint64_t quads = ((pairs & 0x0000ffff0000ffff) << 8) | ((pairs >> 16) & 0x0000ffff0000ffff);
  value = ((quads & 0xffff) << 16) | (quads >> 32);
  return true;
}

#if defined(__SSE2__) && GMP_NUMB_BITS == 64
// Sixteen hex digits at once, first byte most significant, in the lanes of
// one SSE2 register (every x86-64 CPU has it). Returns false if any byte is
// not a hex digit.
inline bool pack_sixteen_hex(const char* q, std::uint64_t& value) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
  // Signed compares: bytes from 0x80 up are negative and pass neither test.
  auto within = [](__m128i v, char lo, char hi) {
    return _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(char(lo - 1))), _mm_cmplt_epi8(v, _mm_set1_epi8(char(hi + 1))));
  };
  const __m128i letter = within(_mm_or_si128(x, _mm_set1_epi8(0x20)), 'a', 'f');  // 'A'-'F' too
  if (_mm_movemask_epi8(_mm_or_si128(within(x, '0', '9'), letter)) != 0xffff) return false;
  // '0'-'9' and 'a'-'f' keep 0-9 and 1-6 in their low nibble.
  const __m128i v = _mm_add_epi8(_mm_and_si128(x, _mm_set1_epi8(0x0f)), _mm_and_si128(letter, _mm_set1_epi8(9)));
  // Each 16-bit lane holds a digit pair, the higher digit in its low byte:
  // join them there, then pack the eight bytes, most significant first.
  const __m128i pairs = _mm_or_si128(_mm_slli_epi16(v, 4), _mm_srli_epi16(v, 8));
  const __m128i bytes = _mm_packus_epi16(_mm_and_si128(pairs, _mm_set1_epi16(0x00ff)), _mm_setzero_si128());
  value = __builtin_bswap64(static_cast<std::uint64_t>(_mm_cvtsi128_si64(bytes)));
  return true;
}
constexpr bool kSixteenAtOnce = true;
#else
inline bool pack_sixteen_hex(const char*, std::uint64_t&) { return false; }
constexpr bool kSixteenAtOnce = false;
#endif

// Packs a text of hex or binary digits with no white space, a limb's worth of
// digits at a time from the end. Returns false, leaving z at zero, on the
// first byte that is not a digit, so that the general path can decide.
// A text that would be past most_bits is left to the general path too, which
// counts its digits before storing any.
template <unsigned bits, typename Sink>
bool read_compact_power_of_two(const char* first, const char* end, bool negative, Sink& z, std::uint64_t most_bits) {
  constexpr std::size_t per_limb = GMP_NUMB_BITS / bits;
  constexpr unsigned base = 1u << bits;
  const std::size_t length = std::size_t(end - first);
  if (std::uint64_t{length} * bits > most_bits) {
    const unsigned top = class_of(first);
    if (top >= base || power_of_two_bits(length, bits, top) > most_bits) return false;
  }
  const std::size_t full = length / per_limb, rest = length % per_limb;
  const std::size_t limbs = full + (rest != 0);
  mp_limb_t* out = z.write(with_spare(limbs));
  const char* p = first + length;
  unsigned seen = 0;
  for (std::size_t n = 0; n < full; ++n) {
    p -= per_limb;
    if (bits == 4 && kSixteenAtOnce) {
      std::uint64_t value;
      if (!pack_sixteen_hex(p, value)) return false;
      out[n] = static_cast<mp_limb_t>(value);
      continue;
    }
    if (bits == 4 && kEightAtOnce) {
      std::uint64_t high, low;
      if (!pack_eight_hex(p, high) || !pack_eight_hex(p + 8, low)) return false;
      out[n] = static_cast<mp_limb_t>(high << 32 | low);
      continue;
    }
    // A constant count lets the compiler unroll this into independent steps.
    out[n] = pack_digits<bits>(p, per_limb, seen);
    if (seen >= base) return false;
  }
  if (rest) {
    out[full] = pack_digits<bits>(first, rest, seen);
    if (seen >= base) return false;
  }
  const mp_size_t size = static_cast<mp_size_t>(limbs);
  z.finish(negative ? -size : size);
  return true;
}

// Packs digits of 1, 3 or 4 bits, least significant first, into limbs.
template <typename Sink>
void read_power_of_two(const char* first, const char* end, std::size_t digits,
                       unsigned bits, bool negative, Sink& z) {
  // Counted in 64 bits: digits * bits passes SIZE_MAX on a 32-bit platform.
  const std::uint64_t limbs = (std::uint64_t{digits} * bits + GMP_NUMB_BITS - 1) / GMP_NUMB_BITS;
  mp_limb_t* out = z.write(with_spare(limbs));
  std::size_t n = 0;
  mp_limb_t acc = 0;
  unsigned shift = 0;
  for (const char* p = end; p != first;) {
    const unsigned char d = class_of(--p);
    if (d == kSpace) continue;
    acc |= static_cast<mp_limb_t>(d) << shift;
    shift += bits;
    if (shift >= GMP_NUMB_BITS) {
      out[n++] = acc;
      shift -= GMP_NUMB_BITS;
      acc = shift ? static_cast<mp_limb_t>(d) >> (bits - shift) : 0;
    }
  }
  if (shift) out[n++] = acc;
  const mp_size_t size = static_cast<mp_size_t>(n);
  z.finish(negative ? -size : size);
}

// Decimal goes through GMP's subquadratic conversion, which wants digit
// values rather than characters. Bytes are checked as they are copied, and
// nothing is stored unless every one is a digit or white space.
template <typename Sink>
bool read_decimal(const char* first, const char* end, bool negative, Sink& z, std::uint64_t most_bits) {
  const std::size_t length = std::size_t(end - first);
  // Up to 19 digits fit one 64-bit limb: no digit copy, no conversion call.
  if (GMP_NUMB_BITS == 64 && length <= 19) {
    std::uint64_t value = 0;
    for (const char* p = first; *p; ++p) {
      const unsigned char d = class_of(p);
      if (d == kSpace) continue;
      if (d > 9) return true;
      value = value * 10 + d;
    }
    // Only a bound below a word (a count's) can be passed here.
    if (most_bits < 64 && 64 - std::uint64_t(__builtin_clzll(value)) > most_bits) return false;
    // The first digit is not 0, so the value takes its one limb.
    mp_limb_t* out = z.write(2);
    out[0] = static_cast<mp_limb_t>(value);
    z.finish(negative ? -1 : 1);
    return true;
  }
  // A text long enough to be past the bound is counted first, without a
  // copy: one past it for certain is never converted, and the copy of one
  // that is not takes only its digits' room.
  std::size_t room = length;
  if (decimal_surely_past(length, most_bits)) {
    std::uint64_t digits = 0;
    if (!count_digits(first, 10, digits)) return true;  // invalid: zero
    if (decimal_surely_past(digits, most_bits)) return false;
    room = std::size_t(digits);
  }
  // Digit values on the stack when they fit; no memory for a larger buffer
  // ends the call like any other exhaustion.
  unsigned char local[512];
  const Buffer heap(room > sizeof local ? room : 0);
  unsigned char* values = heap.get() ? heap.get() : local;
  std::size_t n = 0;
  const char* p = first;
#if defined(__SSE2__)
  // Sixteen digits at a time while there are only digits; the loop below
  // takes the rest from the first block with any other byte.
  for (; length - std::size_t(p - first) >= 16; p += 16, n += 16) {
    const __m128i v = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_set1_epi8('0'));
    // Less '0', exactly the digits are at most 9 unsigned.
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(9)), v)) != 0xffff) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(values + n), v);
  }
#endif
  for (; *p; ++p) {
    const unsigned char d = class_of(p);
    if (d == kSpace) continue;
    if (d > 9) return true;
    values[n++] = d;
  }
  // log2(10) < 10/3; mpn_set_str wants one limb beyond the largest value.
  const std::uint64_t limbs = (std::uint64_t{n} * 10 / 3 + 1) / GMP_NUMB_BITS + 2;
  if constexpr (std::is_same_v<Sink, IntegerLimbs>) {
    if (reads_decimal_fast(n)) {
      read_decimal_values(z.z, values, n);
      if (negative) mpz_neg(z.z, z.z);
      return z.within(most_bits);
    }
  }
  mp_limb_t* out = z.write(static_cast<mp_size_t>(limbs));
  const mp_size_t size = static_cast<mp_size_t>(mpn_set_str(out, values, n, 10));
  z.finish(negative ? -size : size);
  // The count left it within a bit or so of the bound: the value tells.
  return z.within(most_bits);
}

// The prefix every reader shares: white space, a sign, then a digit at once
// (no "+", no blank after the sign), the base it opens, and the leading
// zeros. p is left at the first significant digit, or at the NUL of a zero;
// false for a text invalid already there.
[[gnu::always_inline]] inline bool read_prefix(const char*& p, bool& negative, unsigned& base) {
  while (class_of(p) == kSpace) ++p;
  negative = *p == '-';
  if (negative) ++p;
  if (class_of(p) > 9) return false;
  base = 10;
  if (*p == '0') {
    ++p;
    base = 8;
    if (*p == 'x' || *p == 'X') {
      base = 16;
      ++p;
    } else if (*p == 'b' || *p == 'B') {
      base = 2;
      ++p;
    }
  }
  while (*p == '0' || class_of(p) == kSpace) ++p;
  return true;
}

// False when the value is past most_bits, with z left at zero. length is
// strlen(text).
template <typename Sink>
[[gnu::always_inline]] inline bool parse(const char* text, std::size_t length, Sink& z, std::uint64_t most_bits) {
  if (!text) return true;
  const char* const end = text + length;
  const char* p = text;
  bool negative = false;
  unsigned base = 10;
  if (!read_prefix(p, negative, base)) return true;
  if (*p == '\0') return true;  // only zeros: a valid zero

  // The common texts, results handed back in, have no blanks: read those in
  // one pass.
  if (base == 16 && read_compact_power_of_two<4>(p, end, negative, z, most_bits)) return true;
  if (base == 2 && read_compact_power_of_two<1>(p, end, negative, z, most_bits)) return true;
  if (base == 10) return read_decimal(p, end, negative, z, most_bits);

  // Check every byte before storing anything, so a bad text leaves no value.
  const char* first = p;
  std::uint64_t digits = 0;
  if (!count_digits(p, base, digits)) return true;
  const unsigned bits = bits_per_digit(base);
  if (power_of_two_bits(digits, bits, class_of(first)) > most_bits) return false;
  read_power_of_two(first, end, std::size_t(digits), bits, negative, z);
  return true;
}

}  // namespace

bool parse_operand(const char* text, std::size_t length, mpz_ptr z, std::uint64_t most_bits) noexcept {
  IntegerLimbs sink{z};
  return parse(text, length, sink, most_bits);
}


std::size_t short_length(const char* text) noexcept { return text ? strnlen(text, kShortText + 1) : 0; }

void parse_short_operand(const char* text, std::size_t length, mp_limb_t (&limbs)[kShortLimbs], mpz_ptr view) noexcept {
  // kShortText bytes hold at most 4 bits each (hex; decimal 3.33, octal 3),
  // and every path asks for at most two limbs beyond the value's.
  static_assert(kShortLimbs * GMP_NUMB_BITS >= kShortText * 4 + 2 * GMP_NUMB_BITS, "short limbs too few");
  ShortLimbs sink{limbs, 0};
  parse(text, length, sink, kMaxOperandBits);
  mpz_roinit_n(view, limbs, sink.size);
}

// Most significant digits held in OperandScan::leading: 52 bits, exact in a
// double.
unsigned leading_capacity(unsigned base) { return base == 10 ? 15 : 52 / bits_per_digit(base); }

// Rounding of the logarithms, which pass 2^26 with 26 bits of fraction left:
// far more than they can be off.
constexpr double kLog2Slack = 1e-6;

OperandScan scan_operand(const char* text) noexcept {
  OperandScan scan;
  if (!text) return scan;
  const char* p = text;
  bool negative = false;
  unsigned base = 10;
  if (!read_prefix(p, negative, base)) return scan;
  const char* first = p;
  const unsigned capacity = leading_capacity(base);
  std::uint64_t digits = 0, leading = 0;
  bool blanks = false;
  unsigned last = 0;
  for (; *p; ++p) {
    const unsigned char d = class_of(p);
    if (d == kSpace) {
      blanks = true;
      continue;
    }
    if (d >= base) return scan;  // invalid: zero
    last = d;
    if (digits < capacity) leading = leading * base + d;
    ++digits;
  }
  scan.leading_digits = unsigned(digits < capacity ? digits : capacity);
  if (digits == 0) {
    scan.log2_low = scan.log2_high = -HUGE_VAL;
    return scan;
  }
  scan.sign = negative ? -1 : 1;
  scan.base = base;
  scan.first = first;
  scan.end = p;
  scan.digits = digits;
  // Any white space after the first digit keeps them from being compared as bytes.
  scan.blanks = blanks;
  scan.last = last;
  scan.leading = leading;
  // leading * base^rest <= |value| < (leading + 1) * base^rest.
  const double rest = double(digits - scan.leading_digits) * (base == 10 ? kLog2Of10 : bits_per_digit(base));
  scan.log2_low = std::log2(double(leading)) + rest - kLog2Slack;
  scan.log2_high = scan.exact() ? scan.log2_low + 2 * kLog2Slack : std::log2(double(leading + 1)) + rest + kLog2Slack;
  return scan;
}

std::uint64_t OperandScan::least_bits() const noexcept {
  if (sign == 0) return 0;
  if (base != 10) return power_of_two_bits(digits, bits_per_digit(base), class_of(first));
  const double bits = std::floor(log2_low) + 1;
  return bits < 1 ? 1 : std::uint64_t(bits);
}

std::uint64_t OperandScan::most_bits() const noexcept {
  if (sign == 0 || base != 10) return least_bits();
  return std::uint64_t(std::floor(log2_high)) + 1;
}

void Glance::look(const char* text, std::size_t length) noexcept {
  text_ = text;
  length_ = length;
  scanned_ = false;
  // The prefix's bytes hold no bits; after it no digit holds more than 4,
  // and a decimal one less than 10/3.
  if (!text) {
    length_bits_ = 0;
    return;
  }
  const char* p = after_blanks(text);
  if (*p == '-') ++p;
  std::uint64_t rest = length - std::size_t(p - text);
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    length_bits_ = (rest - 2) * 4;
  } else if (p[0] == '0' && (p[1] == 'b' || p[1] == 'B')) {
    length_bits_ = rest - 2;
  } else if (p[0] == '0') {
    length_bits_ = rest * 3;
  } else {
    length_bits_ = rest * 10 / 3 + 1;
  }
}

namespace {

// The digit values of two texts of the same base and count, compared in order.
int compare_digits(const OperandScan& a, const OperandScan& b) {
  // Only decimal, octal and binary digits compare as bytes: hex has two cases.
  if (!a.blanks && !b.blanks && a.base != 16) {
    const int c = std::memcmp(a.first, b.first, std::size_t(a.digits));
    return (c > 0) - (c < 0);
  }
  const char* p = a.first;
  const char* q = b.first;
  for (;;) {
    while (class_of(p) == kSpace) ++p;
    while (class_of(q) == kSpace) ++q;
    if (!*p) return 0;  // both end together: the counts are equal
    const unsigned x = class_of(p++), y = class_of(q++);
    if (x != y) return x < y ? -1 : 1;
  }
}

}  // namespace

int compare_magnitudes(const OperandScan& a, const OperandScan& b) noexcept {
  if (a.sign == 0 || b.sign == 0) return (a.sign != 0) - (b.sign != 0);
  if (a.base == b.base) {
    if (a.digits != b.digits) return a.digits < b.digits ? -1 : 1;
    return compare_digits(a, b);
  }
  if (a.exact() && b.exact()) return (a.leading > b.leading) - (a.leading < b.leading);
  if (a.log2_high < b.log2_low) return -1;
  if (a.log2_low > b.log2_high) return 1;
  return kUndecided;
}

}  // namespace quorix
