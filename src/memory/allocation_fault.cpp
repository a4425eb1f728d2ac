// The test variant of the allocation seams: the host arms a count of result
// allocations that fail, or the one block (GMP's or a working buffer) that
// fails, as they would when memory is exhausted.
#include "memory/allocation.h"

// Armed per thread: a test makes one thread's calls fail while others go on.
namespace {
thread_local int failures_armed = 0;
thread_local long blocks_before_failure = -1;  // none armed
}  // namespace

namespace quorix {

void* allocate_result(std::size_t size) noexcept {
  if (failures_armed > 0) {
    --failures_armed;
    return nullptr;
  }
  return std::malloc(size);
}

bool memory_fault_due() noexcept {
  if (blocks_before_failure < 0) return false;
  return blocks_before_failure-- == 0;
}

long blocks_before_fault() noexcept { return blocks_before_failure; }
void set_blocks_before_fault(long blocks) noexcept { blocks_before_failure = blocks; }

}  // namespace quorix

// Makes this thread's next n result allocations fail (n <= 0 disarms).
extern "C" __attribute__((visibility("default"))) void quorix_fail_allocations(int n) noexcept {
  failures_armed = n > 0 ? n : 0;
}

// Lets this thread's next `after` blocks succeed and makes the one after fail,
// once (a negative count disarms). Blocks are those GMP takes and the module's working buffers.
extern "C" __attribute__((visibility("default"))) void quorix_fail_memory(long after) noexcept {
  blocks_before_failure = after < 0 ? -1 : after;
}
