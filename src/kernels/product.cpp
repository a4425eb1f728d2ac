#include "kernels/product.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "kernels/crossovers.h"
#include "memory/integer.h"
#include "memory/memory.h"

// FLINT's small-prime FFT exists for x86-64 (AVX2) and aarch64 (NEON).
#if defined(QUORIX_FLINT) && (defined(__x86_64__) || defined(__aarch64__))
#define QUORIX_FLINT_FFT 1
#endif

// GMP's own: the low limbs of a product, in time short of the product's (in
// every GMP since 5.0, not in its manual). rp has n limbs, apart from both.
extern "C" void __gmpn_mullo_n(mp_limb_t* rp, const mp_limb_t* xp, const mp_limb_t* yp, mp_size_t n);

#ifdef QUORIX_FLINT_FFT
// The module's GMP asks this first for each of its products of 256 limbs and
// more, its own and those inside division, roots, gcd or its conversions (a
// patch of ours, in scripts/patches): 1 when written, 0 to leave it to GMP.
extern "C" int (*__gmpn_product_hook)(mp_limb_t*, const mp_limb_t*, mp_size_t, const mp_limb_t*, mp_size_t);
#endif

namespace quorix {
namespace {

#ifdef QUORIX_FLINT_FFT
// Runs work with FLINT's tables, or answers false where the call keeps to
// GMP's products: a call on a list of its own, which goes when it returns,
// cannot keep the tables on it.
template <typename Work>
bool with_flint_tables(Work work) {
  BlockList* const list = kept_call_list();
  if (!list) return false;
  list->to_settle = true;
  // On a pool thread the tables and the buffer are the thread's own, not
  // the job's.
  BlockList* const job_list = take_onto(list);
  work();
  take_onto(job_list);
  return true;
}

// un >= vn; a square has the same operand twice.
int fast_product(mp_limb_t* rp, const mp_limb_t* up, mp_size_t un, const mp_limb_t* vp, mp_size_t vn) {
  if (vn < (up == vp && un == vn ? kFastSquareLimbs : kFastProductLimbs)) return 0;
  return with_flint_tables([&] { flint_multiply_range(rp, up, long(un), vp, long(vn), 0, long(un + vn)); });
}

bool choose_flint() {
  const char* setting = std::getenv("QUORIX_FLINT");
  if (setting && !std::strcmp(setting, "off")) return false;
#ifdef __x86_64__
  // libgcc's check includes the operating system's saving of the AVX state.
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) return false;
#endif
  // Every aarch64 CPU has NEON, which FLINT's FFT takes there.
  if (!flint_setup()) return false;
  __gmpn_product_hook = fast_product;
  return true;
}

// Cleared when the first tables go: a call made after that, from another
// library's destructor say, multiplies on GMP's side.
bool use_flint = choose_flint();
#else
constexpr bool use_flint = false;
#endif

bool same_value(mpz_srcptr a, mpz_srcptr b) { return a == b || mpz_cmp(a, b) == 0; }

}  // namespace

#ifndef QUORIX_FLINT_FFT
// Never called: without FLINT every product is GMP's.
void flint_settle() noexcept {}
void flint_forget() noexcept {}
void flint_release() noexcept {}
#endif

bool fast_products() noexcept { return use_flint; }

void settle_products() noexcept {
  if (use_flint) flint_settle();
}

void forget_product_tables() noexcept {
  if (use_flint) flint_forget();
}

void release_products() noexcept {
  if (!use_flint) return;
#ifdef QUORIX_FLINT_FFT
  __gmpn_product_hook = nullptr;
  use_flint = false;
#endif
  flint_release();
}

void multiply(mpz_ptr r, mpz_srcptr a, mpz_srcptr b) noexcept {
  // One operand for both sides lets GMP and FLINT square.
  mpz_mul(r, a, same_value(a, b) ? a : b);
}

#ifdef QUORIX_FLINT_FFT
Factor::Factor(mpz_srcptr b, std::size_t most_limbs) noexcept : b_(b), most_limbs_(most_limbs) {
  const std::size_t bn = mpz_size(b);
  if (!use_flint || (bn < most_limbs ? bn : most_limbs) < std::size_t(kFastProductLimbs)) return;
  with_flint_tables([&] { transforms_ = flint_factor(mpz_limbs_read(b), long(bn), long(most_limbs)); });
}

Factor::~Factor() {
  if (transforms_) with_flint_tables([&] { flint_drop_factor(transforms_); });
}

bool Factor::multiply_range(mpz_ptr r, mpz_srcptr a, std::size_t lo, std::size_t hi) const {
  const std::size_t an = mpz_size(a), bn = mpz_size(b_);
  const bool by_transforms = transforms_ && an >= std::size_t(kFastProductLimbs) && an <= most_limbs_;
  if (!by_transforms && (!use_flint || std::min(an, bn) < std::size_t(kFastProductLimbs))) return false;
  Integer product;
  mp_limb_t* out = mpz_limbs_write(product, mp_size_t(an + bn));
  const mp_limb_t *x = mpz_limbs_read(a), *y = mpz_limbs_read(b_);
  if (!with_flint_tables([&] {
        if (by_transforms)
          flint_multiply_by_factor(out, x, long(an), transforms_, long(lo), long(hi));
        else if (an >= bn)
          flint_multiply_range(out, x, long(an), y, long(bn), long(lo), long(hi));
        else
          flint_multiply_range(out, y, long(bn), x, long(an), long(lo), long(hi));
      }))
    return false;
  std::memmove(out, out + lo, (hi - lo) * sizeof(mp_limb_t));
  const auto n = mp_size_t(hi - lo);
  mpz_limbs_finish(product, (mpz_sgn(a) < 0) != (mpz_sgn(b_) < 0) ? -n : n);
  mpz_swap(r, product);
  return true;
}

#else
Factor::Factor(mpz_srcptr b, std::size_t most_limbs) noexcept : b_(b), most_limbs_(most_limbs) {}
Factor::~Factor() {}
bool Factor::multiply_range(mpz_ptr, mpz_srcptr, std::size_t, std::size_t) const { return false; }
#endif

void Factor::multiply(mpz_ptr r, mpz_srcptr a) const noexcept {
  if (!multiply_range(r, a, 0, mpz_size(a) + mpz_size(b_))) quorix::multiply(r, a, b_);
}

void Factor::multiply_high(mpz_ptr r, mpz_srcptr a, std::size_t drop) const noexcept {
  const std::size_t n = mpz_size(a) + mpz_size(b_);
  if (drop >= n) {
    mpz_set_ui(r, 0);
  } else if (!multiply_range(r, a, drop, n)) {
    quorix::multiply(r, a, b_);
    mpz_tdiv_q_2exp(r, r, drop * GMP_NUMB_BITS);
  }
}

void Factor::multiply_low(mpz_ptr r, mpz_srcptr a, std::size_t limbs) const noexcept {
  // Limbs of a from `limbs` on only reach the product's from there.
  Integer low_a;
  mpz_tdiv_r_2exp(low_a, a, limbs * GMP_NUMB_BITS);
  const std::size_t an = mpz_size(low_a), bn = mpz_size(b_);
  if (an == 0 || bn == 0) {
    mpz_set_ui(r, 0);
    return;
  }
  if (multiply_range(r, low_a, 0, std::min(limbs, an + bn))) return;
  if (4 * std::min(an, bn) < 3 * limbs) {
    // Of a shorter operand, the whole product is the shorter work.
    quorix::multiply(r, low_a, b_);
    mpz_tdiv_r_2exp(r, r, limbs * GMP_NUMB_BITS);
    return;
  }
  // GMP's short product, of both operands cut to the limbs asked for: 0.6
  // of the whole one here at 200 to 500 limbs.
  Integer low_b, product;
  mpz_tdiv_r_2exp(low_b, b_, limbs * GMP_NUMB_BITS);
  const auto n = mp_size_t(limbs);
  mp_limb_t* const x = mpz_limbs_modify(low_a, n);
  mp_limb_t* const y = mpz_limbs_modify(low_b, n);
  std::fill(x + mpz_size(low_a), x + n, mp_limb_t(0));
  std::fill(y + mpz_size(low_b), y + n, mp_limb_t(0));
  __gmpn_mullo_n(mpz_limbs_write(product, n), x, y, n);
  mpz_limbs_finish(product, n);
  mpz_swap(r, product);
}

}  // namespace quorix
