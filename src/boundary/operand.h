// Operand text: the one syntax in which every export reads its integers.
#ifndef QUORIX_BOUNDARY_OPERAND_H
#define QUORIX_BOUNDARY_OPERAND_H

#include <gmp.h>

namespace quorix {

// Reads text into z (which holds zero on entry). Invalid text, and a null
// pointer, leave z at zero; the text is never written.
void parse_operand(const char* text, mpz_ptr z) noexcept;

}  // namespace quorix

#endif
