#include "boundary/thread_state.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "kernels/pool.h"
#include "kernels/product.h"

#ifdef _WIN32
#include <windows.h>
#else
extern "C" int __cxa_thread_atexit_impl(void (*destructor)(void*), void* object, void* dso);
extern "C" __attribute__((visibility("hidden"))) void* __dso_handle;
#endif

namespace quorix {
namespace {

ThreadState* make_state() {
  void* memory = std::malloc(sizeof(ThreadState));
  return memory ? new (memory) ThreadState : nullptr;
}

// Everything a thread's calls kept is a block on its list but the result
// text, so this is all a thread leaves behind.
void release(ThreadState* state) {
  release_blocks(state->blocks);
  release_result(state->result_slot);
  for (Integer& z : state->kept) z.forget();  // their limbs went with the blocks
  state->~ThreadState();
  std::free(state);
}

#ifndef _WIN32

// The state is released by a thread-exit destructor of the C library's: it
// runs as the thread ends (for the main thread, in exit()), and while one is
// still due the library does not unmap the module, so a host that closes the
// module while other threads have used it finds it still there when it loads
// it again. It is the C library's own call, without the C++ runtime's
// wrapper, which would bring that runtime's exception pool into the module.
thread_local ThreadState* mine = nullptr;

// States not yet released. The module's own destructor runs when it is
// closed with none left, or when the process exits, maybe with other threads
// still inside calls: then what they use must stay.
std::atomic<long> live_states{0};

void end_of_thread(void* object) {
  release(static_cast<ThreadState*>(object));
  live_states.fetch_sub(1, std::memory_order_relaxed);
  // A later thread-exit destructor that calls the module starts afresh.
  mine = nullptr;
  forget_product_tables();
}

// Once a thread: apart, so that every call's look-up saves no registers.
[[gnu::noinline, gnu::cold]] ThreadState* made_for_this_thread() {
  ThreadState* state = make_state();
  if (!state) return nullptr;
  if (__cxa_thread_atexit_impl(end_of_thread, state, &__dso_handle) != 0) {
    release(state);
    return nullptr;
  }
  live_states.fetch_add(1, std::memory_order_relaxed);
  return mine = state;
}

__attribute__((destructor)) void end_of_module() {
  close_pool();
  if (live_states.load(std::memory_order_relaxed) == 0) release_products();
}

}  // namespace

ThreadState* this_thread_state() noexcept {
  ThreadState* state = mine;
  return __builtin_expect(state != nullptr, 1) ? state : made_for_this_thread();
}

#else

// Windows runs the DLL's entry point on every thread that ends, and again when
// the DLL is freed: a thread's state is found through a TLS slot of its own,
// and every state is on a list, so that freeing the DLL releases those of
// threads still running.
DWORD slot_index = TLS_OUT_OF_INDEXES;
SRWLOCK registry_lock = SRWLOCK_INIT;
ThreadState* registry = nullptr;

void enlist(ThreadState* state) {
  AcquireSRWLockExclusive(&registry_lock);
  state->next = registry;
  if (registry) registry->prev = state;
  registry = state;
  ReleaseSRWLockExclusive(&registry_lock);
}

void delist(ThreadState* state) {
  AcquireSRWLockExclusive(&registry_lock);
  if (state->prev) state->prev->next = state->next;
  else registry = state->next;
  if (state->next) state->next->prev = state->prev;
  ReleaseSRWLockExclusive(&registry_lock);
}

void end_of_thread() {
  if (slot_index == TLS_OUT_OF_INDEXES) return;
  ThreadState* state = static_cast<ThreadState*>(TlsGetValue(slot_index));
  if (!state) return;
  TlsSetValue(slot_index, nullptr);
  delist(state);
  release(state);
  // The thread's other thread-local variables are not touched here: MinGW's
  // runtime has freed their storage already, in its own TLS callback.
}

void end_of_module() {
  AcquireSRWLockExclusive(&registry_lock);
  ThreadState* state = registry;
  registry = nullptr;
  ReleaseSRWLockExclusive(&registry_lock);
  while (state) {
    ThreadState* next = state->next;
    release(state);
    state = next;
  }
  TlsFree(slot_index);
  slot_index = TLS_OUT_OF_INDEXES;
}

ThreadState* made_for_this_thread() {
  if (slot_index == TLS_OUT_OF_INDEXES) return nullptr;
  ThreadState* state = make_state();
  if (!state) return nullptr;
  if (!TlsSetValue(slot_index, state)) {
    release(state);
    return nullptr;
  }
  enlist(state);
  return state;
}

}  // namespace

ThreadState* this_thread_state() noexcept {
  ThreadState* state = static_cast<ThreadState*>(TlsGetValue(slot_index));
  return state ? state : made_for_this_thread();
}

}  // namespace quorix

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      quorix::slot_index = TlsAlloc();
      break;
    case DLL_THREAD_DETACH:
      quorix::end_of_pool_thread();
      quorix::end_of_thread();
      break;
    case DLL_PROCESS_DETACH:
      // When the process ends, other threads were stopped wherever they were
      // (one may hold the list's lock) and the memory goes with the process.
      // Between calls the pool runs nothing of the module, and closing it
      // waits for none of its threads.
      if (!reserved) {
        quorix::close_pool();
        quorix::end_of_module();
        quorix::release_products();
        quorix::release_kept_blocks();
      }
      break;
  }
  return TRUE;
}

namespace quorix {

#endif

void forget_kept_state(ThreadState& state) noexcept {
  for (Integer& z : state.kept) z.forget();
  forget_product_tables();
}

}  // namespace quorix
