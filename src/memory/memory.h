// Memory for the module's GMP and for the module's own working buffers, and
// how a call gives up when there is none.
//
// Every block is linked into the list of the call that takes it: each thread's
// text-returning calls share that thread's list, which also holds what they
// keep from one call to the next; a real-returning call has one of its own.
// When an allocation fails, the call does not return into GMP: it
// leaves at its frame's landing point, which releases every block still on the
// list and answers as for a failed allocation. So a failure leaks nothing.
#ifndef QUORIX_MEMORY_MEMORY_H
#define QUORIX_MEMORY_MEMORY_H

#include <cstddef>
#include <type_traits>

namespace quorix {

struct alignas(16) Block {
  Block* prev;
  Block* next;
#ifdef __linux__
  // The length of a block's own mapping when it was taken straight from
  // mmap (the largest ones, for huge pages), 0 when it came from malloc.
  std::size_t mapped = 0;
#endif
#ifdef _WIN32
  // Which of the module's heaps it came from (memory.cpp).
  unsigned heap = 0;
#endif
};

// A circular list with itself as the sentinel. A list that outlives its
// calls is a thread's list of text-returning calls: what those keep between
// calls stays on it.
struct BlockList {
  Block head;
  bool outlives_call;
  // Set by a kernel that left working memory for after the call (the fast
  // products' buffer): the frame settles it only then, and most calls need
  // not look.
  bool to_settle = false;
  constexpr explicit BlockList(bool outlives = false) noexcept : head{&head, &head}, outlives_call(outlives) {}
  BlockList(const BlockList&) = delete;
  BlockList& operator=(const BlockList&) = delete;
};

// Where this thread's calls keep what outlives them, when they may: the list
// of a host thread's text call (a list that outlives the call), the list of
// its own that a pool thread keeps (set_kept_list) during a job for a call,
// or null.
BlockList* kept_call_list() noexcept;

// Whether GMP's blocks are on the lists, and so may be kept: the module's
// own GMP. The system's may be on the host's allocator, which the host may
// switch between calls, so nothing of it outlives a call.
#ifdef QUORIX_SYSTEM_GMP
constexpr bool kGmpBlocksOnLists = false;
#else
constexpr bool kGmpBlocksOnLists = true;
#endif

// For a pool thread: the list of what it keeps from one job to the next.
void set_kept_list(BlockList* list) noexcept;

// Blocks this thread takes go on list, inside the call it is in, until the
// list returned is put back the same way.
BlockList* take_onto(BlockList* list) noexcept;

// Moves every block of list onto the list of the call this thread is in:
// what a job run for the call on another thread left.
void adopt_blocks(BlockList& list) noexcept;

// Frees every block on the list, which is then empty: what a call that gave
// up left behind, or all that a thread kept when it ends.
void release_blocks(BlockList& list) noexcept;

#ifdef _WIN32
// Frees the large blocks kept for later calls: when the DLL is freed.
void release_kept_blocks() noexcept;
#endif

// Runs body(context) with a failed allocation on this thread jumping back
// here; false if memory ran out in body, with every block it left on list
// released. Nothing body's frames own is destroyed on that path: the blocks
// they would have released are on the list.
//
// Leaving GMP other than by returning is sound for the GMP we pin (6.3.0,
// built with --enable-alloca=reentrant) because no allocation happens while
// GMP holds anything but memory: its temporaries are chained to the frame
// of the function that took them, not to anything global; an integer that
// fails to grow keeps its old, whole block; the prime tests' random state is
// a local of theirs. So the jump leaves behind only blocks, and those are on
// the list. Integers that outlive the call are reset by the frame.
bool run_within(BlockList& list, void (*body)(void*), void* context) noexcept;

template <typename Body>
bool within_memory(BlockList& list, Body&& body) noexcept {
  return run_within(list, [](void* b) { (*static_cast<std::remove_reference_t<Body>*>(b))(); }, &body);
}

// Runs body(context) inside the call this thread is in, with a failed
// allocation jumping back here: false then, the blocks that body left still
// on the call's list. For work that must not give the call up until other
// threads are done with what the call owns.
bool run_guarded(void (*body)(void*), void* context) noexcept;

template <typename Body>
bool guarded(Body&& body) noexcept {
  using Run = std::remove_reference_t<Body>;
  return run_guarded([](void* b) { (*static_cast<Run*>(b))(); }, const_cast<void*>(static_cast<const void*>(&body)));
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
