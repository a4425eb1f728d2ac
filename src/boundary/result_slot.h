// The result slot: the text the library hands back to a thread and owns
// until that thread's next text-returning call. Each thread has its own.
#ifndef QUORIX_BOUNDARY_RESULT_SLOT_H
#define QUORIX_BOUNDARY_RESULT_SLOT_H

#include <gmp.h>

#include <cstddef>

#include "boundary/operand.h"

namespace quorix {

struct ResultSlot {
  const char* text = nullptr;
  bool owned = false;
  std::size_t capacity = 0;  // of the owned buffer
};

// Each setter releases the text the slot owns, then fills it. Callers read all
// of their operands first, since one of them may be the text released here.
void set_result_hex(ResultSlot& slot, mpz_srcptr z) noexcept;
void set_result_dec(ResultSlot& slot, mpz_srcptr z) noexcept;
void set_result_rejected(ResultSlot& slot) noexcept;
// The decimal form of a valid decimal text, from its digits alone: the sign
// where negative, the digits without white space or leading zeros. The text
// may be the slot's own.
void set_result_decimal_digits(ResultSlot& slot, const OperandScan& scan) noexcept;
// The allocation-failure answer "", also of a thread that has no slot.
inline constexpr char kOutOfMemoryText[] = "";
void set_result_out_of_memory(ResultSlot& slot) noexcept;

// The slot's current text; never null.
const char* result_text(const ResultSlot& slot) noexcept;
// Lets the owned text go, for a thread that ends or a module unloaded.
void release_result(ResultSlot& slot) noexcept;

}  // namespace quorix

#endif
