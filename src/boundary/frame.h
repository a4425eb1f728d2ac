// The call frame shared by every export: read the operands first to last,
// let the operation guard and compute, put its answer, release, return. It is
// the one place that knows how a call gives up: when memory runs out anywhere
// in it, a text-returning call answers "" and a real-returning one NaN.
//
// An operation receives the operand integers and returns the integer that
// holds its answer, or `refused` to have the call answer "0x0". The integers
// are released by Integer's destructor whichever way the operation went.
// Operands past their export's bounds are refused before the operation sees
// them.
#ifndef QUORIX_BOUNDARY_FRAME_H
#define QUORIX_BOUNDARY_FRAME_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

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

// The bits each operand of an export may hold (kMaxOperandBits, or fewer
// where the export takes less: a count is a word), and a guard on all of
// them together, which sees what the texts show before any is converted:
// their lengths, signs, sizes and the values of short ones. Where an
// export's own guard tests the same after reading, they only make its
// refusal immediate; the bits an operand may hold are exact, so for some
// exports (the next prime) they are the guard.
template <std::size_t N>
struct Admission {
  std::uint64_t most_bits[N];
  bool (*together)(Glance (&operands)[N]);
};

template <std::size_t N>
constexpr Admission<N> any_operands() {
  Admission<N> a{};
  for (std::size_t i = 0; i < N; ++i) a.most_bits[i] = kMaxOperandBits;
  a.together = nullptr;
  return a;
}
template <std::size_t N>
inline constexpr Admission<N> kAnyOperands = any_operands<N>();

// Texts of up to this many bytes convert in microseconds, less than a look
// at them first would save: calls on them only read, and each export's own
// guard refuses after reading.
constexpr std::size_t kGlancedText = 2000;

// Reads the operand texts, first to last, into N integers holding zero;
// false, before reading any, if a text is too long, one is past its bound
// for certain, or their guard together refuses them.
template <std::size_t N>
[[gnu::always_inline]] inline bool read_operands(const char* const (&texts)[N], Integer* z,
                                                 const Admission<N>& admission) noexcept {
  std::size_t length[N];
  bool any_long = false;
  for (std::size_t i = 0; i < N; ++i) {
    length[i] = text_length(texts[i]);
    any_long |= length[i] > kGlancedText;
  }
  if (any_long) {
    Glance glance[N];
    for (std::size_t i = 0; i < N; ++i) {
      if (too_long(length[i])) return false;
      glance[i].look(texts[i], length[i]);
    }
    for (std::size_t i = 0; i < N; ++i)
      if (glance[i].past(admission.most_bits[i])) return false;
    if (admission.together && !admission.together(glance)) return false;
  }
  for (std::size_t i = 0; i < N; ++i)
    if (!parse_operand(texts[i], length[i], z[i], admission.most_bits[i])) return false;
  return true;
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
  KeptOperands(ThreadState& state, const char* const (&texts)[N], const Admission<N>& admission) noexcept
      : z(state.kept), blocks(state.blocks) {
    admitted = read_operands(texts, z, admission);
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
  bool admitted;
};

enum class Form { hex, dec };

// Text-returning export, on the calling thread's state. The slot is filled
// only after every operand has been read, so the host may pass the thread's
// previous result back in.
// The admission is a template argument, so that its bounds and guard are
// constants where the operands are read.
template <const auto& admission, Form form = Form::hex, std::size_t N, typename Op>
const char* text_call(const char* const (&texts)[N], Op op) noexcept {
  ThreadState* const state = this_thread_state();
  if (!state) return kOutOfMemoryText;  // no memory to make one
  ResultSlot& slot = state->result_slot;
  const bool done = within_memory(state->blocks, [&] {
    KeptOperands<N> in(*state, texts, admission);
    const mpz_srcptr answer = in.admitted ? op(in.z) : refused;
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

template <Form form = Form::hex, std::size_t N, typename Op>
const char* text_call(const char* const (&texts)[N], Op op) noexcept {
  return text_call<kAnyOperands<N>, form>(texts, op);
}

// The decimal form of a valid, nonzero decimal text is its own digits, so
// they are copied, not converted twice. Only a text within a bit of the
// operand bound is read, to tell which side of it the value is.
inline const char* decimal_digits_call(const char* text, const OperandScan& scan) noexcept {
  ThreadState* const state = this_thread_state();
  if (!state) return kOutOfMemoryText;
  ResultSlot& slot = state->result_slot;
  bool within = true;
  if (scan.most_bits() > kMaxOperandBits) {
    const bool done = within_memory(state->blocks, [&] {
      const char* const texts[1] = {text};
      KeptOperands<1> in(*state, texts, kAnyOperands<1>);
      within = in.admitted;
    });
    if (!done) {
      forget_kept_state(*state);
      set_result_out_of_memory(slot);
      return result_text(slot);
    }
  }
  if (within)
    set_result_decimal_digits(slot, scan);
  else
    set_result_rejected(slot);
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
// Exports that can answer from the digits of long texts (signs, parities,
// most comparisons) say so in digits(texts), which answers NaN where the
// operands must be read after all. Operands past most_bits are not read:
// the call answers past(which, in), with in[i] read for the others. A text
// too long to be an operand answers NaN, no answer, at once.
struct ReadThem {
  template <std::size_t N>
  double operator()(const char* const (&)[N]) const noexcept { return kOutOfMemory; }
};
struct NoAnswer {
  template <std::size_t N>
  double operator()(const bool (&)[N], const mpz_srcptr (&)[N]) const noexcept { return kOutOfMemory; }
};

// Always inlined: GCC otherwise leaves it out of line for the comparisons,
// a call and a frame more on the cheapest exports.
template <Memory memory = Memory::taken, std::size_t N, typename Op, typename Digits = ReadThem,
          typename Past = NoAnswer>
[[gnu::always_inline]] inline double real_call(const char* const (&texts)[N], Op op, Digits digits = {},
                                               Past past = {}, std::uint64_t most_bits = kMaxOperandBits) noexcept {
  mp_limb_t limbs[N][kShortLimbs];
  __mpz_struct views[N];
  mpz_srcptr in[N];
  std::size_t length[N];
  bool all_short = true;
  for (std::size_t i = 0; i < N; ++i) all_short &= (length[i] = short_length(texts[i])) <= kShortText;
  if (memory == Memory::none && all_short) {
    for (std::size_t i = 0; i < N; ++i) {
      parse_short_operand(texts[i], length[i], limbs[i], &views[i]);
      in[i] = &views[i];
    }
    return op(in);
  }
  for (std::size_t i = 0; i < N; ++i)
    if (length[i] > kShortText && too_long(length[i] = text_length(texts[i]))) return kOutOfMemory;
  if constexpr (!std::is_same_v<Digits, ReadThem>) {
    bool scan = false;
    for (std::size_t i = 0; i < N; ++i) scan |= length[i] > kShortText && worth_scanning(texts[i]);
    if (scan) {
      const double known = digits(texts);
      if (known == known) return known;
    }
  }
  bool is_past[N] = {};
  bool any_past = false;
  for (std::size_t i = 0; i < N; ++i) {
    in[i] = nullptr;
    if (length[i] <= kGlancedText) continue;
    Glance glance;
    glance.look(texts[i], length[i]);
    any_past |= is_past[i] = glance.past(most_bits);
  }
  ThreadState* const state = all_short ? nullptr : this_thread_state();
  BlockList own;
  double answer = kOutOfMemory;
  const bool done = within_memory(state ? state->blocks : own, [&] {
    Integer z[N];
    for (std::size_t i = 0; i < N; ++i) {
      if (is_past[i]) continue;
      if (length[i] <= kShortText) {
        parse_short_operand(texts[i], length[i], limbs[i], &views[i]);
        in[i] = &views[i];
      } else if (parse_operand(texts[i], length[i], z[i], most_bits)) {
        in[i] = z[i];
      } else {
        any_past = is_past[i] = true;
      }
    }
    answer = any_past ? past(is_past, in) : op(in);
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
