#include "memory/memory.h"

#include <gmp.h>

#include <atomic>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "memory/allocation.h"
#include "memory/sanitizers.h"

#ifdef QUORIX_ASAN
#include <sanitizer/asan_interface.h>
#endif

// The largest blocks are mapped on their own, for huge pages. Not under ASan,
// whose redzones and leak checks see only what malloc hands out, nor under
// TSan, which does not follow a mapping that mremap moves and so takes the
// next one at its old place for memory another thread wrote.
#if defined(__linux__) && !defined(QUORIX_ASAN) && !defined(QUORIX_TSAN)
#define QUORIX_MAPPED_BLOCKS 1
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#ifdef _WIN32
#include <windows.h>
#endif

namespace quorix {
namespace {

// GCC's builtin pair only saves and restores the frame, stack and resume
// pointers: a few instructions, where glibc's _setjmp takes some thirty. On
// Windows, longjmp unwinds through SEH, which GMP's frames are not made for.
// The sanitizers follow only glibc's pair, so their builds keep it: _setjmp
// with longjmp, the same function as _longjmp in glibc, but the one TSan
// intercepts. Past _longjmp, TSan's own stack of the thread's calls would
// keep every frame a failed call jumped over, and its record of stacks grow
// by all of them at each allocation after.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUORIX_GLIBC_LANDING 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUORIX_GLIBC_LANDING 1
#endif
#endif
#ifndef QUORIX_GLIBC_LANDING
struct Landing {
  void* buffer[5];
};
#define QUORIX_LANDING_SET(l) __builtin_setjmp((l).buffer)
#define QUORIX_LANDING_JUMP(l) __builtin_longjmp((l).buffer, 1)
#else
struct Landing {
  jmp_buf buffer;
};
#define QUORIX_LANDING_SET(l) _setjmp((l).buffer)
#define QUORIX_LANDING_JUMP(l) longjmp((l).buffer, 1)
#endif

// The call running on this thread, if any: calls do not nest.
struct Open {
  BlockList* list;
  Landing* landing;
};
thread_local Open current = {nullptr, nullptr};

// A pool thread's own kept list; null on every other thread.
thread_local BlockList* pool_kept = nullptr;

// Blocks taken outside any call: only the module's own set-up and tear-down,
// which the loader runs on one thread.
BlockList loose_blocks;

Block* header(void* p) { return static_cast<Block*>(p) - 1; }

void link(Block* b) {
  Block* head = current.list ? &current.list->head : &loose_blocks.head;
  b->prev = head;
  b->next = head->next;
  head->next->prev = b;
  head->next = b;
}

void unlink(Block* b) {
  b->prev->next = b->next;
  b->next->prev = b->prev;
}

[[noreturn]] __attribute__((noinline)) void give_up() {
  // Only a call can give up; outside one there is nowhere to go.
  if (!current.landing) std::abort();
#ifdef QUORIX_ASAN
  // The frames jumped over leave their stack poisoned otherwise.
  __asan_handle_no_return();
#endif
  QUORIX_LANDING_JUMP(*current.landing);
}

std::size_t with_header(std::size_t size) {
  if (size > SIZE_MAX - sizeof(Block)) give_up();
  return size + sizeof(Block);
}

#ifdef QUORIX_MAPPED_BLOCKS
// glibc keeps freed blocks of up to 32 MiB in its heap for later ones, and
// maps larger ones afresh each time, faulting their 4 KiB pages in one by
// one at some 2.5 us each. Blocks that large the module maps itself, for
// transparent huge pages, which fault in 2 MiB at a time. From 4 MiB, single
// huge calls were faster still, but repeated products of 2^22 to 2^23 bits
// 20-30% slower: glibc, no longer seeing large blocks freed, gave the top of
// its heap back after each call and faulted it in again. The fault-injection
// variant maps from 16 KiB, so that its tests' operands of some 20 KB reach
// mapped blocks, their resizing and their release.
#ifdef QUORIX_FAULT_INJECTION
constexpr std::size_t kMappedFrom = std::size_t(16) << 10;
#else
constexpr std::size_t kMappedFrom = std::size_t(32) << 20;
#endif

bool is_mapped(const Block* b) { return b->mapped != 0; }

std::size_t page_size() { return std::size_t(sysconf(_SC_PAGESIZE)); }

// The whole pages holding `whole` bytes, or 0 if no length can.
std::size_t mapping_length(std::size_t whole) {
  const std::size_t page = page_size();
  return whole > SIZE_MAX - page ? 0 : (whole + page - 1) & ~(page - 1);
}

// Huge pages fill only the aligned spans of a mapping, of what one page of
// page-table entries maps (2 MiB with 4 KiB pages): a mapping that can hold
// one is taken with room to start on such a span, the rest given back.
Block* map_block(std::size_t whole) {
  const std::size_t length = mapping_length(whole), page = page_size(), huge = page / sizeof(void*) * page;
  const std::size_t slack = length >= huge ? huge - page : 0;
  if (!length || length > SIZE_MAX - slack) return nullptr;
  void* p = mmap(nullptr, length + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  char* const taken = static_cast<char*>(p);
  const std::size_t skip = slack ? (huge - reinterpret_cast<std::uintptr_t>(taken) % huge) % huge : 0;
  if (skip) munmap(taken, skip);
  if (slack > skip) munmap(taken + skip + length, slack - skip);
  // Only advice: where there are no huge pages the mapping serves as it is.
  madvise(taken + skip, length, MADV_HUGEPAGE);
  Block* b = reinterpret_cast<Block*>(taken + skip);
  b->mapped = length;
  return b;
}
#endif

#ifdef _WIN32
// Heaps of the module's own, each thread taking its blocks from one of them
// (its home, chosen in turn on its first block) and freeing each into the
// one it came from. Under Wine a heap has one lock, which every thread
// waited on in turn: eight threads taking and freeing small blocks from one
// heap took 600 times as long as one thread alone, and the helpers of a
// factorial spent more time waiting than multiplying. Windows' own
// low-fragmentation heap avoids that, Wine's does not. Destroyed when the
// DLL is freed, when every block is gone.
constexpr unsigned kHeaps = 16;
HANDLE heaps[kHeaps];
SRWLOCK heaps_lock = SRWLOCK_INIT;
std::atomic<unsigned> next_home{0};
thread_local int home = -1;

[[gnu::noinline, gnu::cold]] int choose_home() {
  const unsigned i = next_home.fetch_add(1, std::memory_order_relaxed) % kHeaps;
  AcquireSRWLockExclusive(&heaps_lock);
  if (!heaps[i]) heaps[i] = HeapCreate(0, 0, 0);
  const bool made = heaps[i] != nullptr;
  ReleaseSRWLockExclusive(&heaps_lock);
  // Without a heap of its own a thread tries again on its next block.
  return made ? home = int(i) : -1;
}

Block* heap_allocate(std::size_t size) {
  const int i = home >= 0 ? home : choose_home();
  if (i < 0) return nullptr;
  Block* b = static_cast<Block*>(HeapAlloc(heaps[i], 0, size));
  if (b) b->heap = unsigned(i);
  return b;
}
// The header, and so the heap, goes with the contents.
Block* heap_resize(Block* b, std::size_t size) { return static_cast<Block*>(HeapReAlloc(heaps[b->heap], 0, b, size)); }
void heap_free(Block* b) { HeapFree(heaps[b->heap], 0, b); }
std::size_t heap_size(Block* b) { return HeapSize(heaps[b->heap], 0, b); }

void destroy_heaps() {
  for (HANDLE& heap : heaps) {
    if (heap) HeapDestroy(heap);
    heap = nullptr;
  }
}

// Windows' heap takes blocks from 1 MiB (512 KiB on 32-bit) straight from
// VirtualAlloc and gives them back when they are freed, so every huge call
// faulted its working memory in afresh, 4 KiB at a time: that alone made
// the DLL's huge calls up to twice as slow as the Linux module's, whose heap
// keeps blocks up to 32 MiB and maps larger ones on huge pages. The blocks
// of that size last freed are kept for the next ones, up to kKeptBytes in
// all, and released when memory runs out and when the DLL is freed.
constexpr std::size_t kKeptFrom = std::size_t(512) << 10;
constexpr std::size_t kKeptBytes = std::size_t(sizeof(void*) == 8 ? 512 : 128) << 20;
constexpr int kMostKept = 16;

struct KeptBlock {
  Block* block;
  std::size_t size;
};
SRWLOCK kept_lock = SRWLOCK_INIT;
KeptBlock kept_blocks[kMostKept];  // oldest first
int kept_count = 0;
std::size_t kept_bytes = 0;

// With the lock held.
void forget_kept(int i) {
  kept_bytes -= kept_blocks[i].size;
  for (int k = i + 1; k < kept_count; ++k) kept_blocks[k - 1] = kept_blocks[k];
  --kept_count;
}

// The smallest kept block that holds whole bytes, or null.
Block* reuse_block(std::size_t whole) {
  AcquireSRWLockExclusive(&kept_lock);
  int best = -1;
  for (int i = 0; i < kept_count; ++i)
    if (kept_blocks[i].size >= whole && (best < 0 || kept_blocks[i].size < kept_blocks[best].size)) best = i;
  Block* b = best < 0 ? nullptr : kept_blocks[best].block;
  if (b) forget_kept(best);
  ReleaseSRWLockExclusive(&kept_lock);
  return b;
}

// Whether the block was kept; the oldest make room for it.
bool keep_block(Block* b) {
  const std::size_t size = heap_size(b);
  if (size < kKeptFrom || size > kKeptBytes) return false;
  Block* gone[kMostKept];
  int dropped = 0;
  AcquireSRWLockExclusive(&kept_lock);
  while (kept_count == kMostKept || kept_bytes + size > kKeptBytes) {
    gone[dropped++] = kept_blocks[0].block;
    forget_kept(0);
  }
  kept_blocks[kept_count++] = {b, size};
  kept_bytes += size;
  ReleaseSRWLockExclusive(&kept_lock);
  while (dropped) heap_free(gone[--dropped]);
  return true;
}

// Whether any block was released.
bool release_kept() {
  AcquireSRWLockExclusive(&kept_lock);
  Block* gone[kMostKept];
  const int count = kept_count;
  for (int i = 0; i < count; ++i) gone[i] = kept_blocks[i].block;
  kept_count = 0;
  kept_bytes = 0;
  ReleaseSRWLockExclusive(&kept_lock);
  for (int i = 0; i < count; ++i) heap_free(gone[i]);
  return count > 0;
}

Block* heap_block(std::size_t whole) {
  if (whole >= kKeptFrom)
    if (Block* b = reuse_block(whole)) return b;
  Block* b = heap_allocate(whole);
  if (!b && release_kept()) b = heap_allocate(whole);
  return b;
}
#endif

Block* new_block(std::size_t whole) {
#ifdef QUORIX_MAPPED_BLOCKS
  if (whole >= kMappedFrom) return map_block(whole);
#endif
#ifdef _WIN32
  return heap_block(whole);
#else
  Block* b = static_cast<Block*>(std::malloc(whole));
#ifdef __linux__
  if (b) b->mapped = 0;
#endif
  return b;
#endif
}

void drop(Block* b) {
#ifdef QUORIX_MAPPED_BLOCKS
  if (is_mapped(b)) {
    munmap(b, b->mapped);
    return;
  }
#endif
#ifdef _WIN32
  if (!keep_block(b)) heap_free(b);
#else
  std::free(b);
#endif
}

void* allocate(std::size_t size) {
  const std::size_t whole = with_header(size);
  Block* b = memory_fault_due() ? nullptr : new_block(whole);
  if (!b) give_up();
  link(b);
  return b + 1;
}

void release(void* p, std::size_t) {
  Block* b = header(p);
  unlink(b);
  drop(b);
}

// The block resized, moved or not, its links and contents kept; null if
// there is no memory for it.
Block* resize(Block* old, std::size_t whole) {
#ifdef QUORIX_MAPPED_BLOCKS
  const bool mapped = whole >= kMappedFrom;
  if (mapped && is_mapped(old)) {
    const std::size_t length = mapping_length(whole);
    if (!length) return nullptr;
    if (length == old->mapped) return old;
    void* p = mremap(old, old->mapped, length, MREMAP_MAYMOVE);
    if (p == MAP_FAILED) return nullptr;
    Block* b = static_cast<Block*>(p);
    b->mapped = length;
    return b;
  }
  // Across the threshold, into a block of the other kind.
  if (mapped || is_mapped(old)) {
    Block* b = new_block(whole);
    if (!b) return nullptr;
    const std::size_t had = (is_mapped(old) ? old->mapped : malloc_usable_size(old)) - sizeof(Block);
    const std::size_t fits = whole - sizeof(Block);
    std::memcpy(b + 1, old + 1, had < fits ? had : fits);
    b->prev = old->prev;
    b->next = old->next;
    drop(old);
    return b;
  }
#endif
#ifdef _WIN32
  // Grown into a kept block where one fits, rather than into fresh pages.
  const std::size_t had = heap_size(old);
  if (whole >= kKeptFrom && whole > had) {
    Block* b = heap_block(whole);
    if (!b) return nullptr;
    std::memcpy(b + 1, old + 1, had - sizeof(Block));
    b->prev = old->prev;
    b->next = old->next;
    drop(old);
    return b;
  }
  Block* b = heap_resize(old, whole);
  if (!b && release_kept()) b = heap_resize(old, whole);
  return b;
#else
  return static_cast<Block*>(std::realloc(old, whole));
#endif
}

void* reallocate(void* p, std::size_t, std::size_t size) {
  const std::size_t whole = with_header(size);
  Block* old = header(p);
  // On failure the old block is still whole and still on its list.
  Block* b = memory_fault_due() ? nullptr : resize(old, whole);
  if (!b) give_up();
  if (b != old) {
    b->prev->next = b;
    b->next->prev = b;
  }
  return b + 1;
}

#ifndef QUORIX_SYSTEM_GMP
// The module's GMP is its own, so no one else's allocations pass through
// here and no one else sees ours. Installed when the module is loaded,
// before any integer exists.
[[maybe_unused]] const bool installed = (mp_set_memory_functions(allocate, reallocate, release), true);
#endif

}  // namespace

void release_blocks(BlockList& list) noexcept {
  Block* head = &list.head;
  for (Block* b = head->next; b != head;) {
    Block* next = b->next;
    drop(b);
    b = next;
  }
  head->prev = head->next = head;
  list.to_settle = false;
}

BlockList* kept_call_list() noexcept {
  BlockList* list = current.list;
  if (!list) return nullptr;
  return list->outlives_call ? list : pool_kept;
}

void set_kept_list(BlockList* list) noexcept { pool_kept = list; }

BlockList* take_onto(BlockList* list) noexcept {
  BlockList* was = current.list;
  current.list = list;
  return was;
}

void adopt_blocks(BlockList& list) noexcept {
  Block* head = &list.head;
  if (head->next == head) return;
  Block* to = &current.list->head;
  // The whole chain goes in after to, in one piece.
  Block* first = head->next;
  Block* last = head->prev;
  last->next = to->next;
  to->next->prev = last;
  to->next = first;
  first->prev = to;
  head->prev = head->next = head;
}

bool run_within(BlockList& list, void (*body)(void*), void* context) noexcept {
  Open& open = current;  // one look-up of the thread's slot
  Landing landing;
  open = {&list, &landing};
  if (QUORIX_LANDING_SET(landing) != 0) {
    open = {nullptr, nullptr};
    release_blocks(list);
#ifdef _WIN32
    // Memory is short: what the call took goes back to the system, not to
    // the blocks kept for the next calls.
    release_kept();
#endif
    return false;
  }
  body(context);
  open = {nullptr, nullptr};
  return true;
}

bool run_guarded(void (*body)(void*), void* context) noexcept {
  Open& open = current;
  Landing* const outer = open.landing;
  BlockList* const list = open.list;
  Landing landing;
  open.landing = &landing;
  if (QUORIX_LANDING_SET(landing) != 0) {
    open = {list, outer};
    return false;
  }
  body(context);
  open.landing = outer;
  return true;
}

#ifdef _WIN32
void release_kept_blocks() noexcept {
  release_kept();
  destroy_heaps();
}
#endif

void* take(std::size_t size) noexcept { return allocate(size); }
void* retake(void* block, std::size_t size) noexcept { return block ? reallocate(block, 0, size) : allocate(size); }
void give_back(void* block) noexcept { release(block, 0); }
void abandon_call() noexcept { give_up(); }

}  // namespace quorix
