#include "boundary/thread_state.h"

#include <cstdlib>
#include <new>

#include "kernels/decimal.h"
#include "kernels/pool.h"
#include "kernels/product.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
extern "C" int __cxa_atexit(void (*handler)(void*), void* argument, void* dso);
extern "C" __attribute__((visibility("hidden"))) void* __dso_handle;
#endif

namespace quorix {
namespace {

ThreadState* make_state() {
  void* memory = std::malloc(sizeof(ThreadState));
  return memory ? new (memory) ThreadState : nullptr;
}

// What the kernels keep for a thread's next calls, found through its own
// pointers: those blocks went with the thread's list.
void forget_kept_tables() {
  forget_product_tables();
  forget_decimal_tables();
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

#ifdef _WIN32
SRWLOCK registry_lock = SRWLOCK_INIT;
struct RegistryLock {
  RegistryLock() { AcquireSRWLockExclusive(&registry_lock); }
  ~RegistryLock() { ReleaseSRWLockExclusive(&registry_lock); }
};
#else
pthread_mutex_t registry_lock = PTHREAD_MUTEX_INITIALIZER;
struct RegistryLock {
  RegistryLock() { pthread_mutex_lock(&registry_lock); }
  ~RegistryLock() { pthread_mutex_unlock(&registry_lock); }
};
// A fork while another thread holds the lock would leave it held in the
// child, whose first call on any thread would wait for ever: fork takes it
// first, from the moment the module is loaded.
const bool registry_fork_handlers =
    pthread_atfork([] { pthread_mutex_lock(&registry_lock); }, [] { pthread_mutex_unlock(&registry_lock); },
                   [] { pthread_mutex_unlock(&registry_lock); }) == 0;
#endif

// Every state not yet released, so that unloading the module releases those
// of threads still running.
ThreadState* registry = nullptr;

void enlist(ThreadState* state) {
  RegistryLock held;
  state->next = registry;
  if (registry) registry->prev = state;
  registry = state;
}

void delist(ThreadState* state) {
  RegistryLock held;
  if (state->prev) state->prev->next = state->next;
  else registry = state->next;
  if (state->next) state->next->prev = state->prev;
}

// Releases every state on the list: no thread may be inside a call.
void release_every_state() {
  ThreadState* state;
  {
    RegistryLock held;
    state = registry;
    registry = nullptr;
  }
  while (state) {
    ThreadState* next = state->next;
    release(state);
    state = next;
  }
}

#ifndef _WIN32

// The state is found through a pointer in the module's thread-local storage,
// of the initial-exec model (the module's storage is a few words, placed
// with the C library's own when the module loads): storage of the dynamic
// models is allocated on a thread's first use, and when that fails glibc
// ends the process. It is released by the destructor of a thread-specific
// key, which never allocates either (glibc's registration of a thread-exit
// destructor aborts when memory is out). The key's destructors run until no
// value is left, so a state made by a call from another key's destructor is
// released too.
thread_local ThreadState* mine = nullptr;

void end_of_thread(void* object) {
  ThreadState* const state = static_cast<ThreadState*>(object);
  delist(state);
  release(state);
  mine = nullptr;
  forget_kept_tables();
}

pthread_key_t key;
const bool have_key = pthread_key_create(&key, end_of_thread) == 0;

// Set once exit() has begun. The module's destructor then runs with other
// threads perhaps still inside calls, and libraries finalized after it may
// still call: what they use stays, and the memory goes with the process.
// When the module is only closed, its destructor runs before this handler.
// Registered with the module's own handle: atexit, which a sanitizer takes
// over, may register it for the process, to run once the module is gone.
bool exiting = false;
const bool exit_handler = __cxa_atexit([](void*) { exiting = true; }, nullptr, &__dso_handle) == 0;

// Once a thread: apart, so that every call's look-up saves no registers.
[[gnu::noinline, gnu::cold]] ThreadState* made_for_this_thread() {
  if (!have_key) return nullptr;
  ThreadState* state = make_state();
  if (!state) return nullptr;
  if (pthread_setspecific(key, state) != 0) {
    release(state);
    return nullptr;
  }
  enlist(state);
  return mine = state;
}

__attribute__((destructor)) void end_of_module() {
  close_pool();
  if (exiting || !exit_handler) return;
  // Closed by the host: no thread is inside a call, and the key's
  // destructor must not run once the module is gone.
  if (have_key) pthread_key_delete(key);
  release_every_state();
  release_products();
}

}  // namespace

ThreadState* this_thread_state() noexcept {
  ThreadState* state = mine;
  return __builtin_expect(state != nullptr, 1) ? state : made_for_this_thread();
}

#else

// Windows runs the DLL's entry point on every thread that ends, and again when
// the DLL is freed: a thread's state is found through a TLS slot of its own,
// and every state is on the list, so that freeing the DLL releases those of
// threads still running.
DWORD slot_index = TLS_OUT_OF_INDEXES;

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
  release_every_state();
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
  forget_kept_tables();
}

}  // namespace quorix
