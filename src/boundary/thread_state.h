// What a thread keeps between its text-returning calls: its result slot, the
// integers its calls read operands into, and the list of the blocks its calls
// take and keep (the integers' limbs, the product tables of that thread).
// Made on the thread's first text call and released when the thread ends or
// the module is unloaded, so that threads never share a text or a block.
// Finding it takes no memory on any thread's first call, so a thread whose
// first call meets exhausted memory answers as any call does then.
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
  // Every thread's state is on one list, for unloading the module.
  ThreadState* prev = nullptr;
  ThreadState* next = nullptr;
};

// The calling thread's state; null only when there was no memory to make it.
ThreadState* this_thread_state() noexcept;

// After a call gave up: its blocks are gone, and with them the limbs of the
// kept integers and the product tables of this thread.
void forget_kept_state(ThreadState& state) noexcept;

}  // namespace quorix

#endif
