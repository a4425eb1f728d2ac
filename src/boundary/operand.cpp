// The operand reader. It accepts exactly the texts that GMP's base-detecting
// reader accepts under the C locale, but classes bytes with its own table so
// that a host's setlocale() cannot change what counts as white space, and it
// builds the limbs directly instead of going through a digit copy.
#include "operand.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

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
    value[' '] = kSpace;
  }
};
constexpr ByteClasses kClasses;

inline unsigned char class_of(const char* p) {
  return kClasses.value[static_cast<unsigned char>(*p)];
}

// The most limbs GMP lets an integer have; past them it aborts the process.
// With a 32-bit mp_size_t, as on Windows, that is less than 2^32 bits.
constexpr std::uint64_t kMaxLimbs =
    sizeof(mp_size_t) == sizeof(int) ? ULONG_MAX / GMP_NUMB_BITS : INT_MAX;

// Packs digits of 1, 3 or 4 bits, least significant first, into limbs.
void read_power_of_two(const char* first, const char* end, std::size_t digits,
                       unsigned bits, bool negative, mpz_ptr z) {
  // Counted in 64 bits: digits * bits passes SIZE_MAX on a 32-bit platform.
  const std::uint64_t limbs = (std::uint64_t{digits} * bits + GMP_NUMB_BITS - 1) / GMP_NUMB_BITS;
  if (limbs > kMaxLimbs) return;  // more than GMP can hold reads as zero
  mp_limb_t* out = mpz_limbs_write(z, static_cast<mp_size_t>(limbs));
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
  mpz_limbs_finish(z, negative ? -size : size);
}

// Decimal goes through GMP's subquadratic conversion, which wants digit
// values rather than characters.
void read_decimal(const char* first, const char* end, std::size_t digits,
                  bool negative, mpz_ptr z) {
  // log2(10) < 10/3; mpn_set_str wants one limb beyond the largest value.
  // Counted in 64 bits, as digits * 10 passes SIZE_MAX on a 32-bit platform.
  const std::uint64_t limbs = (std::uint64_t{digits} * 10 / 3 + 1) / GMP_NUMB_BITS + 2;
  if (limbs > kMaxLimbs) return;
  unsigned char local[512];
  std::unique_ptr<unsigned char[]> heap;
  unsigned char* values = local;
  if (digits > sizeof local) {
    heap.reset(new (std::nothrow) unsigned char[digits]);
    // No memory for the digits means none for the value either: read as zero.
    if (!heap) return;
    values = heap.get();
  }
  std::size_t n = 0;
  for (const char* p = first; p != end; ++p) {
    const unsigned char d = class_of(p);
    if (d != kSpace) values[n++] = d;
  }
  mp_limb_t* out = mpz_limbs_write(z, static_cast<mp_size_t>(limbs));
  const mp_size_t size = static_cast<mp_size_t>(mpn_set_str(out, values, n, 10));
  mpz_limbs_finish(z, negative ? -size : size);
}

}  // namespace

void parse_operand(const char* text, mpz_ptr z) noexcept {
  if (!text) return;
  const char* p = text;
  while (class_of(p) == kSpace) ++p;
  const bool negative = *p == '-';
  if (negative) ++p;
  // A digit must follow at once: no "+", no blank after the sign.
  if (class_of(p) > 9) return;

  unsigned base = 10;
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
  if (*p == '\0') return;  // only zeros: a valid zero

  // Check every byte before storing anything, so a bad text leaves no value.
  const char* first = p;
  std::size_t digits = 0;
  for (; *p; ++p) {
    const unsigned char d = class_of(p);
    if (d == kSpace) continue;
    if (d >= base) return;
    ++digits;
  }

  switch (base) {
    case 16: read_power_of_two(first, p, digits, 4, negative, z); break;
    case 8: read_power_of_two(first, p, digits, 3, negative, z); break;
    case 2: read_power_of_two(first, p, digits, 1, negative, z); break;
    default: read_decimal(first, p, digits, negative, z); break;
  }
}

}  // namespace quorix
