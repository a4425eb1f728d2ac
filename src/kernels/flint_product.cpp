// FLINT's product, compiled for AVX2 and FMA like FLINT itself: nothing here
// runs before product.cpp has seen that the CPU has both.
#include <flint/flint.h>
#include <flint/fft_small.h>

#include <cstdarg>
#include <cstring>

#include "memory/memory.h"
#include "kernels/product.h"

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
void keep_profiles_of_four_primes() {
  constexpr ulong kMostPrimes = 4;
  ulong kept = 0;
  while (kept < first_tables->profiles_size && first_tables->profiles[kept].np <= kMostPrimes) ++kept;
  first_tables->profiles_size = kept;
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
  if (!within_memory(load_blocks, [] {
        mpn_ctx_init(first_tables, UWORD(0x0003f00000000001));
        keep_profiles_of_four_primes();
      })) {
    give_back_flints_memory_functions();
    return false;
  }
  tables_built = true;
  return true;
}

void flint_multiply(mp_limb_t* out, const mp_limb_t* a, long an, const mp_limb_t* b, long bn) noexcept {
  mpn_ctx_mpn_mul(thread_tables(), out, a, an, b, bn);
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
