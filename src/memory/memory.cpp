#include "memory/memory.h"

#include <gmp.h>

#include <csetjmp>
#include <cstdint>
#include <cstdlib>

#include "memory/allocation.h"

#if defined(__SANITIZE_ADDRESS__)
#define QUORIX_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORIX_ASAN 1
#endif
#endif
#ifdef QUORIX_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace quorix {
namespace {

// GCC's builtin pair only saves and restores the frame, stack and resume
// pointers: a few instructions, where glibc's _setjmp takes some thirty. On
// Windows, longjmp unwinds through SEH, which GMP's frames are not made for.
// The sanitizers follow only glibc's pair, so their builds keep it.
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
#define QUORIX_LANDING_JUMP(l) _longjmp((l).buffer, 1)
#endif

// The call running on this thread, if any: calls do not nest.
struct Open {
  BlockList* list;
  Landing* landing;
};
thread_local Open current = {nullptr, nullptr};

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

void* allocate(std::size_t size) {
  const std::size_t whole = with_header(size);
  Block* b = memory_fault_due() ? nullptr : static_cast<Block*>(std::malloc(whole));
  if (!b) give_up();
  link(b);
  return b + 1;
}

void release(void* p, std::size_t) {
  Block* b = header(p);
  unlink(b);
  std::free(b);
}

void* reallocate(void* p, std::size_t, std::size_t size) {
  const std::size_t whole = with_header(size);
  Block* old = header(p);
  // On failure the old block is still whole and still on its list.
  Block* b = memory_fault_due() ? nullptr : static_cast<Block*>(std::realloc(old, whole));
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
    std::free(b);
    b = next;
  }
  head->prev = head->next = head;
  list.to_settle = false;
}

BlockList* kept_call_list() noexcept {
  BlockList* list = current.list;
  return list && list->outlives_call ? list : nullptr;
}

bool run_within(BlockList& list, void (*body)(void*), void* context) noexcept {
  Open& open = current;  // one look-up of the thread's slot
  Landing landing;
  open = {&list, &landing};
  if (QUORIX_LANDING_SET(landing) != 0) {
    open = {nullptr, nullptr};
    release_blocks(list);
    return false;
  }
  body(context);
  open = {nullptr, nullptr};
  return true;
}

void* take(std::size_t size) noexcept { return allocate(size); }
void* retake(void* block, std::size_t size) noexcept { return block ? reallocate(block, 0, size) : allocate(size); }
void give_back(void* block) noexcept { release(block, 0); }
void abandon_call() noexcept { give_up(); }

}  // namespace quorix
