// Operand text: the one syntax in which every export reads its integers.
#ifndef QUORIX_BOUNDARY_OPERAND_H
#define QUORIX_BOUNDARY_OPERAND_H

#include <gmp.h>

#include <cstddef>

namespace quorix {

// Reads text into z (which holds zero on entry). Invalid text, and a null
// pointer, leave z at zero; the text is never written.
void parse_operand(const char* text, mpz_ptr z) noexcept;

// A short text (at most kShortText bytes, or null) reads into the caller's
// kShortLimbs limbs with no memory taken: view is then a read-only integer
// over them, which GMP must never write.
constexpr std::size_t kShortText = 64;
constexpr std::size_t kShortLimbs = kShortText * 4 / GMP_NUMB_BITS + 2;
bool is_short_operand(const char* text) noexcept;
void parse_short_operand(const char* text, mp_limb_t (&limbs)[kShortLimbs], mpz_ptr view) noexcept;

}  // namespace quorix

#endif
