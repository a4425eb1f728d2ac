// What a thread keeps between its text-returning calls: its result slot, the
// integers its calls read operands into, and the list of the blocks its calls
// take and keep (the integers' limbs, the product tables of that thread).
// Made on the thread's first text call and released when the thread ends or
// the module is unloaded, so that threads never share a text or a block.
#ifndef QUORIX_BOUNDARY_THREAD_STATE_H
#define QUORIX_BOUNDARY_THREAD_STATE_H

#include <cstddef>

#include "boundary/result_slot.h"
#include "memory/integer.h"
#include "memory/memory.h"

namespace quorix {

constexpr std::size_t kMostOperands = 3;

struct ThreadState {
  BlockList blocks{true};
  ResultSlot result_slot;
  Integer kept[kMostOperands];
#ifdef _WIN32
  // Every thread's state, for freeing the DLL.
  ThreadState* prev = nullptr;
  ThreadState* next = nullptr;
#endif
};

// The calling thread's state; null only when there was no memory to make it.
ThreadState* this_thread_state() noexcept;

// After a call gave up: its blocks are gone, and with them the limbs of the
// kept integers and the product tables of this thread.
void forget_kept_state(ThreadState& state) noexcept;

}  // namespace quorix

#endif
