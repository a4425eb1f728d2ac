// The call frame shared by every export: read the operands first to last,
// let the operation guard and compute, put its answer, release, return. It is
// the one place that knows how a call gives up: when memory runs out anywhere
// in it, a text-returning call answers "" and a real-returning one NaN.
//
// An operation receives the operand integers and returns the integer that
// holds its answer, or `refused` to have the call answer "0x0". The integers
// are released by Integer's destructor whichever way the operation went.
#ifndef QUORIX_BOUNDARY_FRAME_H
#define QUORIX_BOUNDARY_FRAME_H

#include <cstddef>
#include <limits>

#include "boundary/operand.h"
#include "boundary/result_slot.h"
#include "boundary/thread_state.h"
#include "kernels/product.h"
#include "memory/integer.h"
#include "memory/memory.h"

namespace quorix {

constexpr mpz_srcptr refused = nullptr;

// What a real-returning call answers when memory runs out: no count, flag or
// value is NaN, and every comparison of NaN with a number is false.
constexpr double kOutOfMemory = std::numeric_limits<double>::quiet_NaN();

// Reads the operand texts, first to last, into N integers holding zero.
template <std::size_t N>
void read_operands(const char* const (&texts)[N], Integer* z) noexcept {
  for (std::size_t i = 0; i < N; ++i) parse_operand(texts[i], z[i]);
}

// After a call on the thread's list: the working memory that kernels left
// for after it goes.
inline void settle(BlockList& blocks) noexcept {
  if (__builtin_expect(blocks.to_settle, 0)) {
    blocks.to_settle = false;
    settle_products();
  }
}

// The thread's text-returning calls read their operands into the integers of
// its state, kept from one call to the next so that small operands find their
// limbs already allocated. When the call is done they return to zero, and
// large ones are let go so that one huge call does not hold its memory. With
// the system's GMP, whose memory functions the host may change between two
// calls, no limbs are kept at all.
template <std::size_t N>
struct KeptOperands {
  static_assert(N <= kMostOperands, "more operands than kept integers");
  KeptOperands(ThreadState& state, const char* const (&texts)[N]) noexcept : z(state.kept), blocks(state.blocks) {
    read_operands(texts, z);
  }
  ~KeptOperands() { release_all_but(nullptr); }
  // Before the result text is written, the operands it is not written from
  // and the products' working memory are let go: a large call then holds
  // only its answer beside the text.
  void release_all_but(mpz_srcptr answer) noexcept {
    for (std::size_t i = 0; i < N; ++i)
      if (z[i] != answer) z[i].reset(kKeptLimbs);
    settle(blocks);
  }
  KeptOperands(const KeptOperands&) = delete;
  KeptOperands& operator=(const KeptOperands&) = delete;

#ifdef QUORIX_SYSTEM_GMP
  static constexpr int kKeptLimbs = 0;
#else
  static constexpr int kKeptLimbs = 64;
#endif
  Integer* z;
  BlockList& blocks;
};

enum class Form { hex, dec };

// Text-returning export, on the calling thread's state. The slot is filled
// only after every operand has been read, so the host may pass the thread's
// previous result back in.
template <Form form = Form::hex, std::size_t N, typename Op>
const char* text_call(const char* const (&texts)[N], Op op) noexcept {
  ThreadState* const state = this_thread_state();
  if (!state) return kOutOfMemoryText;  // no memory to make one
  ResultSlot& slot = state->result_slot;
  const bool done = within_memory(state->blocks, [&] {
    KeptOperands<N> in(*state, texts);
    const mpz_srcptr answer = op(in.z);
    in.release_all_but(answer);
    if (answer == refused)
      set_result_rejected(slot);
    else if (form == Form::dec)
      set_result_dec(slot, answer);
    else
      set_result_hex(slot, answer);
  });
  if (!done) {
    forget_kept_state(*state);
    set_result_out_of_memory(slot);
  }
  return result_text(slot);
}

// Whether a real-returning operation may take memory. Those that never do
// (comparisons, signs, conversion to a real) need no landing point when
// their operands are short, as reading those takes none either.
enum class Memory { taken, none };

// Real-returning export: it never touches the thread's result slot or kept
// integers, so it has integers of its own. Its operations only read their
// operands, so short texts are read into limbs on the stack and seen through
// read-only integers. Long ones take their blocks on the thread's list, so
// that reading them takes the fast products as text calls do; if the call
// gives up, those blocks go as a text call's would.
// Always inlined: GCC otherwise leaves it out of line for the comparisons,
// a call and a frame more on the cheapest exports.
template <Memory memory = Memory::taken, std::size_t N, typename Op>
[[gnu::always_inline]] inline double real_call(const char* const (&texts)[N], Op op) noexcept {
  mp_limb_t limbs[N][kShortLimbs];
  __mpz_struct views[N];
  mpz_srcptr in[N];
  bool short_texts[N];
  bool all_short = true;
  for (std::size_t i = 0; i < N; ++i) all_short &= short_texts[i] = is_short_operand(texts[i]);
  if (memory == Memory::none && all_short) {
    for (std::size_t i = 0; i < N; ++i) {
      parse_short_operand(texts[i], limbs[i], &views[i]);
      in[i] = &views[i];
    }
    return op(in);
  }
  ThreadState* const state = all_short ? nullptr : this_thread_state();
  BlockList own;
  double answer = kOutOfMemory;
  const bool done = within_memory(state ? state->blocks : own, [&] {
    Integer z[N];
    for (std::size_t i = 0; i < N; ++i) {
      if (short_texts[i]) {
        parse_short_operand(texts[i], limbs[i], &views[i]);
        in[i] = &views[i];
      } else {
        parse_operand(texts[i], z[i]);
        in[i] = z[i];
      }
    }
    answer = op(in);
  });
  if (state) {
    if (done)
      settle(state->blocks);
    else
      forget_kept_state(*state);
  }
  return answer;
}

}  // namespace quorix

#endif
