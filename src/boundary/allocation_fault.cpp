// The test variant of the allocation seam: the host arms a count of result
// allocations that fail, as they would when the heap is exhausted.
#include "allocation.h"

namespace {
int failures_armed = 0;
}

namespace quorix {

void* allocate_result(std::size_t size) noexcept {
  if (failures_armed > 0) {
    --failures_armed;
    return nullptr;
  }
  return std::malloc(size);
}

}  // namespace quorix

// Makes the next n result allocations fail (n <= 0 disarms). Text-returning
// exports share the slot, so tests call this from the thread that uses it.
extern "C" __attribute__((visibility("default"))) void quorix_fail_allocations(int n) noexcept {
  failures_armed = n > 0 ? n : 0;
}
