// FLINT's product, compiled for AVX2 and FMA on x86-64 like FLINT itself:
// nothing here runs before product.cpp has seen that the CPU has both. On
// aarch64 FLINT's FFT runs on NEON, which every such CPU has.
#include <flint/flint.h>
#include <flint/fft_small.h>

#include <cfenv>
#include <cstdarg>
#include <cstring>
#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "kernels/crossovers.h"
#include "kernels/pool.h"
#include "kernels/product.h"
#include "memory/memory.h"

namespace quorix {
namespace {

// FLINT's blocks are the module's, on the lists of the call that takes them,
// so running out of memory in FLINT gives the call up like anywhere else.
void* flint_take(std::size_t size) { return take(size); }
void* flint_take_zeroed(std::size_t count, std::size_t size) {
  const std::size_t whole = count * size;
  if (size && whole / size != count) abandon_call();
  return std::memset(take(whole), 0, whole);
}
void* flint_retake(void* block, std::size_t size) { return retake(block, size); }
// FLINT frees null pointers too, as free() allows.
void flint_give_back(void* block) {
  if (block) give_back(block);
}
// FLINT's own errors end the call, not the host.
void flint_gives_up() { abandon_call(); }

// The tables of roots and CRT data. Their first part is built when the
// module is loaded, on a list of its own: blocks that outlive every call
// must not be on a call's list, which a call that gives up releases, and
// building them fills FLINT's thread-local caches of small primes, which it
// keeps. If memory runs out there, the list is released and the module goes
// on without FLINT. After that they are only read: each thread multiplies
// with a copy of its own that points at them, and grows its deeper tables
// and its working buffer there. A thread's copy and what it grows are on the
// list of its text calls: kept while the tables of one prime stay within
// 1 MiB, forgotten when a call gives up (its list held them) and released
// with the rest when the thread ends. The first tables are released when the
// module is unloaded.
mpn_ctx_t first_tables;
bool tables_built = false;
BlockList load_blocks;

// FLINT's own memory functions, given back when the module is unloaded.
struct MemoryFunctions {
  void* (*allocate)(std::size_t);
  void* (*allocate_zeroed)(std::size_t, std::size_t);
  void* (*reallocate)(void*, std::size_t);
  void (*release)(void*);
  void* (*allocate_aligned)(std::size_t, std::size_t);
  void (*release_aligned)(void*);
} flints_own;

thread_local mpn_ctx_struct* mine = nullptr;

// This thread's copy of the first tables, made on its first product.
mpn_ctx_struct* thread_tables() {
  if (__builtin_expect(mine != nullptr, 1)) return mine;
  void* copy = take(sizeof(mpn_ctx_struct));
  return mine = static_cast<mpn_ctx_struct*>(std::memcpy(copy, first_tables, sizeof(mpn_ctx_struct)));
}

// Tables of one prime to this depth hold 1 MiB.
constexpr ulong kKeptDepth = 18;
static_assert(kKeptDepth >= SD_FFT_CTX_INIT_DEPTH, "the first tables are shared and never dropped");

// Gives back the tables of each prime from depth on, which are all the
// thread's own (the first tables end below it).
void drop_tables_from(mpn_ctx_struct& tables, ulong depth) {
  for (sd_fft_ctx_struct& fft : tables.ffts) {
    for (ulong k = depth; k < fft.w2tab_depth; ++k) {
      flint_aligned_free(fft.w2tab[k]);
      fft.w2tab[k] = nullptr;
    }
    if (fft.w2tab_depth > depth) fft.w2tab_depth = depth;
  }
}

void drop_buffer(mpn_ctx_struct& tables) {
  flint_aligned_free(tables.buffer);
  tables.buffer = nullptr;
  tables.buffer_alloc = 0;
}

// FLINT chooses, for each product, among ways of splitting it over 4 to 8
// primes, by a cost that leaves out the CRT, whose work grows with the square
// of the primes: on one core its choice measured up to 1.6 times slower than
// the best way. With 4 primes, products and squares of 500 to 350,000 limbs,
// balanced or not, measured within a tenth of the best way and mostly the
// best, and larger ones mostly within a tenth (a square of 400,000 limbs 1.3
// times the best). 5 primes were about as fast, but took a quarter more
// memory at 62,500 limbs (the transform's length doubles). The ways come in
// order of primes, and the first also bounds the operands FLINT takes by its
// fast reduction, so the kept ones are a prefix.
//
// On 8 threads FLINT's own choice is the one: each takes one prime of 8
// for its transforms, and the CRT is spread over all of them. On 2 and 4
// the ways of 4 primes share out as evenly.
ulong all_profiles = 0;
ulong four_prime_profiles = 0;

void count_profiles() {
  constexpr ulong kMostPrimes = 4;
  all_profiles = first_tables->profiles_size;
  while (four_prime_profiles < all_profiles && first_tables->profiles[four_prime_profiles].np <= kMostPrimes)
    ++four_prime_profiles;
}

// The helpers of this thread's product, which FLINT asks for when it starts
// it; a helper whose job ran out of memory gives the product up when FLINT
// gives them back, after it has waited for every one.
thread_local thread_pool_handle product_helpers[8];
thread_local int product_helper_count = 0;
thread_local bool product_helper_failed = false;

slong request_helpers(thread_pool_handle** handles, slong) {
  *handles = product_helpers;
  return product_helper_count;
}
void wake_helper(thread_pool_handle helper, void (*job)(void*), void* arg) { assign(helper, job, arg); }
void wait_for_helper(thread_pool_handle helper) {
  if (!collect(helper)) product_helper_failed = true;
}
void give_back_helpers(thread_pool_handle*, slong) {}

const mpn_ctx_threads_struct pool_threads = {request_helpers, wake_helper, wait_for_helper, give_back_helpers};

// The threads for a product of zn limbs: 1, 2, 4 or 8, as many as are idle.
int threads_for(long zn) {
  const int wanted = zn >= kProductLimbsPerThread[3] ? 8
                     : zn >= kProductLimbsPerThread[2] ? 4
                     : zn >= kProductLimbsPerThread[1] ? 2
                                                       : 1;
  if (wanted == 1) return 1;
  int got = hire(product_helpers, wanted - 1) + 1;
  int threads = got >= 8 ? 8 : got >= 4 ? 4 : got >= 2 ? 2 : 1;
  dismiss(product_helpers + threads - 1, got - threads);
  return threads;
}

// FLINT's transforms compute in doubles, and some of their steps raise
// exceptions (overflow, invalid) whose results they do not use. A host may
// have unmasked those, as Free Pascal and Delphi programs do, and would be
// ended by a trap: FLINT runs with every exception masked, and the host's
// modes and flags are put back after it, also when the call gives up.
// Helpers start with the default modes, all masked. On x86-64 only the SSE
// state matters, set directly: MinGW's feholdexcept leaves its masks alone.
class ExceptionsMasked {
 public:
#if defined(__x86_64__)
  ExceptionsMasked() noexcept : host_(_mm_getcsr()) { _mm_setcsr(host_ | kAllMasked); }
  ~ExceptionsMasked() { _mm_setcsr(host_); }
#else
  ExceptionsMasked() noexcept { feholdexcept(&host_); }
  ~ExceptionsMasked() { fesetenv(&host_); }
#endif
  ExceptionsMasked(const ExceptionsMasked&) = delete;
  ExceptionsMasked& operator=(const ExceptionsMasked&) = delete;

 private:
#if defined(__x86_64__)
  static constexpr unsigned kAllMasked = 0x1f80;
  const unsigned host_;
#else
  fenv_t host_;
#endif
};

template <typename Work>
bool guarded_with_exceptions_masked(Work work) {
  ExceptionsMasked scope;
  return guarded(work);
}

template <typename Work>
void with_exceptions_masked(Work work) {
  if (!guarded_with_exceptions_masked(work)) abandon_call();
}

void give_back_flints_memory_functions() {
  const MemoryFunctions& f = flints_own;
  __flint_set_all_memory_functions(f.allocate, f.allocate_zeroed, f.reallocate, f.release, f.allocate_aligned,
                                   f.release_aligned);
}

}  // namespace

#ifdef _WIN32
// FLINT's formatted printing, which the FLINT in the DLL reaches only on its
// way to an error (flint_throw, then the module's abort), prints every FLINT
// type and so would link in most of FLINT: ld keeps each function that has
// unwind data, so unlike the Linux module the DLL cannot drop what is never
// called. These print nothing, as the module should not.
extern "C" int flint_printf(const char*, ...) { return 0; }
extern "C" int flint_vprintf(const char*, va_list) { return 0; }
#endif

bool flint_setup() noexcept {
  MemoryFunctions& f = flints_own;
  __flint_get_all_memory_functions(&f.allocate, &f.allocate_zeroed, &f.reallocate, &f.release,
                                   &f.allocate_aligned, &f.release_aligned);
  __flint_set_memory_functions(flint_take, flint_take_zeroed, flint_retake, flint_give_back);
  flint_set_abort(flint_gives_up);
  bool built;
  {
    ExceptionsMasked scope;  // the host may load the module with them unmasked
    built = within_memory(load_blocks, [] {
      mpn_ctx_init(first_tables, UWORD(0x0003f00000000001));
      count_profiles();
      first_tables->profiles_size = four_prime_profiles;
    });
  }
  if (!built) {
    give_back_flints_memory_functions();
    return false;
  }
  tables_built = true;
  mpn_ctx_threads = &pool_threads;
  return true;
}

namespace {

// Runs product(tables) for a product of zn limbs on as many threads as suit
// it and are idle.
template <typename Product>
void on_threads(long zn, Product product) {
  mpn_ctx_struct* const tables = thread_tables();
  const int threads = threads_for(zn);
  if (threads == 1) {
    with_exceptions_masked([&] { product(tables); });
    return;
  }
  tables->profiles_size = threads == 8 ? all_profiles : four_prime_profiles;
  product_helper_count = threads - 1;
  // FLINT takes all its memory before it wakes a helper; should it run out
  // there, the helpers go back before the call gives up.
  const bool done = guarded_with_exceptions_masked([&] { product(tables); });
  tables->profiles_size = four_prime_profiles;
  dismiss(product_helpers, threads - 1);
  product_helper_count = 0;
  const bool failed = product_helper_failed;
  product_helper_failed = false;
  if (!done || failed) abandon_call();
}

}  // namespace

void flint_multiply_range(mp_limb_t* out, const mp_limb_t* a, long an, const mp_limb_t* b, long bn, long lo,
                          long hi) noexcept {
  on_threads(an + bn, [&](mpn_ctx_struct* tables) { mpn_ctx_mpn_mul_range(tables, out, a, an, b, bn, lo, hi); });
}

void* flint_factor(const mp_limb_t* b, long bn, long most_an) noexcept {
  auto* factor = static_cast<mpn_ctx_factor_struct*>(take(sizeof(mpn_ctx_factor_struct)));
  // Made on one thread: its profile is the one of 1 to 4 threads.
  with_exceptions_masked([&] { mpn_ctx_factor_init(thread_tables(), factor, b, ulong(bn), ulong(most_an)); });
  return factor;
}

void flint_multiply_by_factor(mp_limb_t* out, const mp_limb_t* a, long an, const void* factor, long lo,
                              long hi) noexcept {
  const auto* f = static_cast<const mpn_ctx_factor_struct*>(factor);
  on_threads(an + long(f->bn), [&](mpn_ctx_struct* tables) {
    mpn_ctx_mpn_mul_factor_range(tables, out, a, an, f, ulong(lo), ulong(hi));
  });
}

void flint_drop_factor(void* factor) noexcept {
  mpn_ctx_factor_clear(static_cast<mpn_ctx_factor_struct*>(factor));
  give_back(factor);
}

void flint_settle() noexcept {
  mpn_ctx_struct* t = mine;
  if (!t) return;
  // The working buffer is as large as the largest product: not kept.
  drop_buffer(*t);
  drop_tables_from(*t, kKeptDepth);
}

void flint_forget() noexcept { mine = nullptr; }

void flint_release() noexcept {
  if (!tables_built) return;
  mpn_ctx_clear(first_tables);
  flint_cleanup();
  give_back_flints_memory_functions();
  tables_built = false;
}

}  // namespace quorix
