// The call frame shared by every export: read the operands first to last,
// let the operation guard and compute, put its answer, release, return.
//
// An operation receives the operand integers and returns the integer that
// holds its answer, or `refused` to have the call answer "0x0". The integers
// are released by Integer's destructor whichever way the operation went.
#ifndef QUORIX_BOUNDARY_FRAME_H
#define QUORIX_BOUNDARY_FRAME_H

#include <cstddef>

#include "integer.h"
#include "operand.h"
#include "result_slot.h"

namespace quorix {

constexpr mpz_srcptr refused = nullptr;

template <std::size_t N>
struct Operands {
  explicit Operands(const char* const (&texts)[N]) noexcept {
    for (std::size_t i = 0; i < N; ++i) parse_operand(texts[i], z[i]);
  }
  Integer z[N];
};

enum class Form { hex, dec };

// Text-returning export. The slot is filled only after every operand has been
// read, so the host may pass the previous result back in.
template <Form form = Form::hex, std::size_t N, typename Op>
const char* text_call(const char* const (&texts)[N], Op op) noexcept {
  Operands<N> in(texts);
  const mpz_srcptr answer = op(in.z);
  if (answer == refused)
    set_result_rejected();
  else if (form == Form::dec)
    set_result_dec(answer);
  else
    set_result_hex(answer);
  return result_text();
}

// Real-returning export: never touches the result slot.
template <std::size_t N, typename Op>
double real_call(const char* const (&texts)[N], Op op) noexcept {
  Operands<N> in(texts);
  return op(in.z);
}

}  // namespace quorix

#endif
