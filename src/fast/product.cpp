#include "product.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "crossovers.h"
#include "integer.h"

namespace quorix {
namespace {

#if defined(QUORIX_FLINT) && defined(__x86_64__)
bool choose_flint() {
  const char* setting = std::getenv("QUORIX_FLINT");
  if (setting && !std::strcmp(setting, "off")) return false;
  // libgcc's check includes the operating system's saving of the AVX state.
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) return false;
  flint_setup();
  return true;
}

const bool use_flint = choose_flint();

// A host that loads and unloads the module again and again must not lose
// FLINT's tables each time.
__attribute__((destructor)) void release_flint_at_unload() {
  if (use_flint) flint_release();
}
#else
constexpr bool use_flint = false;
#endif

bool same_value(mpz_srcptr a, mpz_srcptr b) { return a == b || mpz_cmp(a, b) == 0; }

}  // namespace

#if !defined(QUORIX_FLINT) || !defined(__x86_64__)
// Never called: without FLINT every product is GMP's.
void flint_multiply(mp_limb_t*, const mp_limb_t*, long, const mp_limb_t*, long) noexcept {}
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

void multiply(mpz_ptr r, mpz_srcptr a, mpz_srcptr b) noexcept {
  // One operand for both sides lets GMP and FLINT square.
  const bool square = same_value(a, b);
  if (square) b = a;
  long an = long(mpz_size(a)), bn = long(mpz_size(b));
  if (an < bn) {
    std::swap(a, b);
    std::swap(an, bn);
  }
  if (!use_flint || bn < (square ? kFastSquareLimbs : kFastProductLimbs)) {
    mpz_mul(r, a, b);
    return;
  }
  Integer product;
  mp_limb_t* out = mpz_limbs_write(product, an + bn);
  flint_multiply(out, mpz_limbs_read(a), an, mpz_limbs_read(b), bn);
  const bool negative = (mpz_sgn(a) < 0) != (mpz_sgn(b) < 0);
  mpz_limbs_finish(product, negative ? -(an + bn) : an + bn);
  mpz_swap(r, product);
}

}  // namespace quorix
