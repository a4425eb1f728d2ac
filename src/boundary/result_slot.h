// The result slot: the one text the library hands back and owns until the
// next text-returning call.
#ifndef QUORIX_BOUNDARY_RESULT_SLOT_H
#define QUORIX_BOUNDARY_RESULT_SLOT_H

#include <gmp.h>

namespace quorix {

// Each setter releases the text the slot owns, then fills it. Callers read all
// of their operands first, since one of them may be the text released here.
void set_result_hex(mpz_srcptr z) noexcept;
void set_result_dec(mpz_srcptr z) noexcept;
void set_result_rejected() noexcept;
// The allocation-failure answer "".
void set_result_out_of_memory() noexcept;

// The slot's current text; never null once a setter has run.
const char* result_text() noexcept;

}  // namespace quorix

#endif
