// Where result buffers come from, and the seams where tests make memory run
// out. Tests build a variant of the module with QUORIX_FAULT_INJECTION so
// that allocation failure can be forced on demand; the released module always
// takes memory straight from the heap.
#ifndef QUORIX_MEMORY_ALLOCATION_H
#define QUORIX_MEMORY_ALLOCATION_H

#include <cstddef>
#include <cstdlib>

namespace quorix {

#ifdef QUORIX_FAULT_INJECTION
void* allocate_result(std::size_t size) noexcept;
// Whether the next block for GMP or a working buffer is to fail.
bool memory_fault_due() noexcept;
// The blocks this thread has before the one that fails (-1: none armed): a
// job run for a call on a pool thread starts with its caller's.
long blocks_before_fault() noexcept;
void set_blocks_before_fault(long blocks) noexcept;
#else
inline void* allocate_result(std::size_t size) noexcept { return std::malloc(size); }
constexpr bool memory_fault_due() noexcept { return false; }
constexpr long blocks_before_fault() noexcept { return -1; }
inline void set_blocks_before_fault(long) noexcept {}
#endif

// Whether the result slot may write a new text over its old buffer when it
// fits. The fault-injection variant always asks for a fresh one, so that every
// text-returning call passes through the failure seam.
#ifdef QUORIX_FAULT_INJECTION
constexpr bool kReuseResultBuffer = false;
#else
constexpr bool kReuseResultBuffer = true;
#endif

}  // namespace quorix

#endif
