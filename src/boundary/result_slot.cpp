#include "result_slot.h"

#include <cstddef>
#include <cstdlib>

#include "allocation.h"

namespace quorix {
namespace {

// Constant texts live as long as the module and are never released.
constexpr char kEmpty[] = "";
constexpr char kRejected[] = "0x0";

struct ResultSlot {
  const char* text = nullptr;
  bool owned = false;
};
ResultSlot result_slot;

void release() {
  if (result_slot.owned) std::free(const_cast<char*>(result_slot.text));
  result_slot.owned = false;
}

void hold_constant(const char* text) {
  release();
  result_slot.text = text;
}

// Releases the owned text and obtains a fresh buffer; on failure the slot
// holds "" and nullptr is returned.
char* replace_with_buffer(std::size_t size) {
  release();
  char* buffer = static_cast<char*>(allocate_result(size));
  if (!buffer) {
    result_slot.text = kEmpty;
    return nullptr;
  }
  result_slot.text = buffer;
  result_slot.owned = true;
  return buffer;
}

// Lower-case hex digits of |z|, most significant first; returns the end.
char* write_hex_digits(mpz_srcptr z, char* out) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const std::size_t n = mpz_size(z);
  if (n == 0) {
    *out++ = '0';
    return out;
  }
  const mp_limb_t* limbs = mpz_limbs_read(z);
  mp_limb_t top = limbs[n - 1];
  int shift = GMP_NUMB_BITS - 4;
  while (((top >> shift) & 0xf) == 0) shift -= 4;
  for (; shift >= 0; shift -= 4) *out++ = kDigits[(top >> shift) & 0xf];
  for (std::size_t i = n - 1; i-- > 0;) {
    const mp_limb_t limb = limbs[i];
    for (int s = GMP_NUMB_BITS - 4; s >= 0; s -= 4) *out++ = kDigits[(limb >> s) & 0xf];
  }
  return out;
}

}  // namespace

void set_result_hex(mpz_srcptr z) noexcept {
  // Sign, "0x", the digits (exact in base 16) and the NUL.
  char* buffer = replace_with_buffer(mpz_sizeinbase(z, 16) + 4);
  if (!buffer) return;
  char* out = buffer;
  if (mpz_sgn(z) < 0) *out++ = '-';
  *out++ = '0';
  *out++ = 'x';
  *write_hex_digits(z, out) = '\0';
}

void set_result_dec(mpz_srcptr z) noexcept {
  // Sign, the digits (the count may be one too many, never too few), the NUL.
  char* buffer = replace_with_buffer(mpz_sizeinbase(z, 10) + 2);
  if (!buffer) return;
  mpz_get_str(buffer, 10, z);
}

void set_result_rejected() noexcept { hold_constant(kRejected); }

const char* result_text() noexcept { return result_slot.text ? result_slot.text : kEmpty; }

}  // namespace quorix
