#include "boundary/result_slot.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "memory/allocation.h"
#include "kernels/decimal.h"

namespace quorix {
namespace {

// Constant texts live as long as the module and are never released.
constexpr char kRejected[] = "0x0";

void release(ResultSlot& result_slot) {
  if (result_slot.owned) std::free(const_cast<char*>(result_slot.text));
  result_slot.owned = false;
  result_slot.capacity = 0;
}

void hold_constant(ResultSlot& result_slot, const char* text) {
  release(result_slot);
  result_slot.text = text;
}

// Small buffers are rounded up to this, so that results of similar size
// keep reusing one.
constexpr std::size_t kMinCapacity = 64;

// A buffer of at least size bytes for the next text. The owned buffer is
// written over when the text fits and would use at least half of it (the
// previous text is dead by now: every operand has been read); otherwise it is
// released and a fresh one obtained. On failure the slot holds "" and
// nullptr is returned.
char* replace_with_buffer(ResultSlot& result_slot, std::size_t size) {
  if (kReuseResultBuffer && result_slot.owned && size <= result_slot.capacity &&
      (result_slot.capacity <= kMinCapacity || size >= result_slot.capacity / 2))
    return const_cast<char*>(result_slot.text);
  release(result_slot);
  if (size < kMinCapacity) size = kMinCapacity;
  char* buffer = static_cast<char*>(allocate_result(size));
  if (!buffer) {
    result_slot.text = kOutOfMemoryText;
    return nullptr;
  }
  result_slot.text = buffer;
  result_slot.owned = true;
  result_slot.capacity = size;
  return buffer;
}

// Digits of the top limb, which is never zero.
std::size_t top_digits(mp_limb_t top) {
  const int bits = 64 - __builtin_clzll(static_cast<unsigned long long>(top));
  return static_cast<std::size_t>(bits + 3) / 4;
}

// Number of hex digits of |z|, at least one.
std::size_t hex_digits(mpz_srcptr z) {
  const std::size_t n = mpz_size(z);
  if (n == 0) return 1;
  return (n - 1) * (GMP_NUMB_BITS / 4) + top_digits(mpz_getlimbn(z, static_cast<mp_size_t>(n - 1)));
}

#if defined(__SSE2__) && GMP_NUMB_BITS == 64
// All sixteen digits of one limb at once, in the lanes of an SSE2 register.
void write_limb(mp_limb_t limb, char* out) {
  const __m128i bytes = _mm_cvtsi64_si128(static_cast<long long>(__builtin_bswap64(limb)));
  const __m128i low = _mm_set1_epi8(0x0f);
  // Each byte's high digit, then its low one, most significant byte first.
  const __m128i v = _mm_unpacklo_epi8(_mm_and_si128(_mm_srli_epi16(bytes, 4), low), _mm_and_si128(bytes, low));
  const __m128i letters = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(9)), _mm_set1_epi8('a' - '0' - 10));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_add_epi8(_mm_add_epi8(v, _mm_set1_epi8('0')), letters));
}
#else
constexpr char kDigits[] = "0123456789abcdef";

// The two digits of every byte, so that a limb is written a byte at a time.
struct HexPairs {
  char pair[256][2];
  constexpr HexPairs() : pair() {
    for (int b = 0; b < 256; ++b) {
      pair[b][0] = kDigits[b >> 4];
      pair[b][1] = kDigits[b & 0xf];
    }
  }
};
constexpr HexPairs kPairs;

// All GMP_NUMB_BITS / 4 digits of one limb, a byte at a time.
void write_limb(mp_limb_t limb, char* out) {
  for (int s = GMP_NUMB_BITS - 8; s >= 0; s -= 8, out += 2)
    std::memcpy(out, kPairs.pair[(limb >> s) & 0xff], 2);
}
#endif

// Lower-case hex digits of |z|, most significant first; returns the end.
char* write_hex_digits(mpz_srcptr z, char* out) {
  const std::size_t n = mpz_size(z);
  if (n == 0) {
    *out++ = '0';
    return out;
  }
  const mp_limb_t* limbs = z->_mp_d;
  // The top limb without its leading zeros, moved as all sixteen bytes: those
  // past its digits are written over by the next limb, or, when there is
  // none, lie within the buffer (at least kMinCapacity bytes).
  constexpr std::size_t width = GMP_NUMB_BITS / 4;
  static_assert(width + 3 <= kMinCapacity, "a one-limb text must fit the smallest buffer whole");
  char top[2 * width] = {};
  write_limb(limbs[n - 1], top);
  const std::size_t digits = top_digits(limbs[n - 1]);
  std::memcpy(out, top + width - digits, width);
  out += digits;
  for (std::size_t i = n - 1; i-- > 0; out += width) write_limb(limbs[i], out);
  return out;
}

}  // namespace

void set_result_decimal_digits(ResultSlot& slot, const OperandScan& scan) noexcept {
  if (scan.sign == 0) {
    hold_constant(slot, "0");
    return;
  }
  // The text of a previous result is compacted where it is: the copy never
  // overtakes what it reads, as it only drops bytes.
  const auto at = reinterpret_cast<std::uintptr_t>(scan.first);
  const auto own = reinterpret_cast<std::uintptr_t>(slot.text);
  const bool in_place = slot.owned && at >= own && at < own + slot.capacity;
  char* out = in_place ? const_cast<char*>(slot.text) : replace_with_buffer(slot, std::size_t(scan.digits) + 2);
  if (!out) return;
  if (scan.sign < 0) *out++ = '-';
  if (!scan.blanks) {
    std::memmove(out, scan.first, std::size_t(scan.digits));
    out[scan.digits] = '\0';
    return;
  }
  for (const char* p = scan.first; p != scan.end; ++p)
    if (*p >= '0' && *p <= '9') *out++ = *p;
  *out = '\0';
}

void set_result_hex(ResultSlot& slot, mpz_srcptr z) noexcept {
  // Sign, "0x", the digits and the NUL.
  char* buffer = replace_with_buffer(slot, hex_digits(z) + 4);
  if (!buffer) return;
  char* out = buffer;
  if (mpz_sgn(z) < 0) *out++ = '-';
  *out++ = '0';
  *out++ = 'x';
  *write_hex_digits(z, out) = '\0';
}

void set_result_dec(ResultSlot& slot, mpz_srcptr z) noexcept {
  // A value of one 64-bit limb (or zero) is written here, without the
  // general conversion's set-up.
  if (GMP_NUMB_BITS == 64 && mpz_size(z) <= 1) {
    char digits[20];
    char* const end = digits + sizeof digits;
    char* p = end;
    std::uint64_t v = mpz_getlimbn(z, 0);
    do {
      *--p = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v);
    const std::size_t length = static_cast<std::size_t>(end - p);
    const bool negative = mpz_sgn(z) < 0;
    char* buffer = replace_with_buffer(slot, negative + length + 1);
    if (!buffer) return;
    if (negative) *buffer++ = '-';
    std::memcpy(buffer, p, length);
    buffer[length] = '\0';
    return;
  }
  // Sign, the digits (the count may be one too many, never too few), the NUL;
  // the writer by halves needs some room beyond.
  const std::size_t digits = mpz_sizeinbase(z, 10);
  const bool fast = writes_decimal_fast(z);
  char* buffer = replace_with_buffer(slot, digits + (fast ? 1 + kDecimalWriteSlack : 2));
  if (!buffer) return;
  if (mpz_sgn(z) < 0) *buffer++ = '-';
  *write_decimal(buffer, z, digits) = '\0';
}

void set_result_rejected(ResultSlot& slot) noexcept { hold_constant(slot, kRejected); }

void set_result_out_of_memory(ResultSlot& slot) noexcept { hold_constant(slot, kOutOfMemoryText); }

const char* result_text(const ResultSlot& slot) noexcept { return slot.text ? slot.text : kOutOfMemoryText; }

void release_result(ResultSlot& slot) noexcept { hold_constant(slot, nullptr); }

}  // namespace quorix
