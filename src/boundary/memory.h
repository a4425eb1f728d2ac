// Memory for the module's GMP and for the module's own working buffers, and
// how a call gives up when there is none.
//
// Every block is linked into the list of the call that takes it: text-returning
// calls share one list (they run one at a time), real-returning calls have one
// per thread. When an allocation fails, the call does not return into GMP: it
// leaves at its frame's landing point, which releases every block still on the
// list and answers as for a failed allocation. So a failure leaks nothing.
#ifndef QUORIX_BOUNDARY_MEMORY_H
#define QUORIX_BOUNDARY_MEMORY_H

#include <csetjmp>
#include <cstddef>

namespace quorix {

struct alignas(16) Block {
  Block* prev;
  Block* next;
};

// A circular list with itself as the sentinel.
struct BlockList {
  Block head;
  constexpr BlockList() noexcept : head{&head, &head} {}
  BlockList(const BlockList&) = delete;
  BlockList& operator=(const BlockList&) = delete;
};

BlockList& text_call_blocks() noexcept;
BlockList& thread_blocks() noexcept;

// GCC's builtin pair only saves and restores the frame, stack and resume
// pointers: a few instructions, where glibc's _setjmp takes some fifty. On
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

// While one is open on a thread, a failed allocation on that thread jumps to
// its landing point.
// Calls do not nest, so closing one leaves the thread outside any call.
class OpenLanding {
 public:
  OpenLanding(BlockList& list, Landing& landing) noexcept;
  ~OpenLanding();
  OpenLanding(const OpenLanding&) = delete;
  OpenLanding& operator=(const OpenLanding&) = delete;
};

// Frees every block on the list: what a call that gave up left behind.
void release_all(BlockList& list) noexcept;

// Runs body; false if memory ran out in it, with every block it left on list
// released. Nothing body's frames own is destroyed on that path: the blocks
// they would have released are on the list. This is sound for GMP because it
// keeps no global state across an allocation (its temporaries hang off the
// frames of the function that took them, and those blocks are ours), so a
// jump out of it leaves nothing half-done but memory.
template <typename Body>
bool within_memory(BlockList& list, Body&& body) noexcept {
  Landing landing;
  OpenLanding open(list, landing);
  if (QUORIX_LANDING_SET(landing) != 0) {
    release_all(list);
    return false;
  }
  body();
  return true;
}

// The module's own working buffers, on the same lists: take gives up (never
// returns null) when memory runs out, inside a call.
void* take(std::size_t size) noexcept;
// A block taken here, or null, resized keeping its contents.
void* retake(void* block, std::size_t size) noexcept;
void give_back(void* block) noexcept;

// Gives the current call up as if memory had run out: for a library's own
// errors, which must not end the host.
[[noreturn]] void abandon_call() noexcept;

// A working buffer owned for a span of code; none for a size of 0.
class Buffer {
 public:
  explicit Buffer(std::size_t size) noexcept
      : data_(size ? static_cast<unsigned char*>(take(size)) : nullptr) {}
  ~Buffer() {
    if (data_) give_back(data_);
  }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  unsigned char* get() const noexcept { return data_; }

 private:
  unsigned char* data_;
};

}  // namespace quorix

#endif
