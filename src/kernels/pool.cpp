#include "kernels/pool.h"

#include "kernels/product.h"
#include "kernels/thread_count.h"
#include "memory/allocation.h"

#ifdef __linux__
#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <atomic>
#include <cfenv>
#include <cstdlib>
#endif

namespace quorix {

#ifdef __linux__
namespace {

const int cap = thread_cap(std::getenv("QUORIX_THREADS"));

// Asked only by calls large enough to share their work.
int threads_now() {
  if (cap <= 1) return 1;
  cpu_set_t set;
  return thread_limit(sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : kMostThreads, cap);
}

// The jobs of one call come in quick succession (a threaded product hands
// out four in turn), and a thread woken from sleep takes tens of
// microseconds to run here: a helper that finished a job, and a call waiting
// for one, look again for so long before they sleep.
constexpr int kSpins = 4000;

inline void pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Spins while !ready() for a while; whether it became ready.
template <typename Ready>
bool spin_until(Ready ready) {
  for (int i = 0; i < kSpins; ++i) {
    if (ready()) return true;
    pause();
  }
  return ready();
}

struct Helper {
  pthread_t thread;
  pthread_cond_t wake;  // a job, or the pool closing
  pthread_cond_t done;  // the job finished
  bool started;
  bool hired;
  // Set by the call, with the job's fields before it; cleared by the helper.
  std::atomic<bool> has_job;
  // Set by the helper, with ok before it; cleared by the call.
  std::atomic<bool> finished;
  bool running;      // assigned and not yet collected
  bool sleeping;     // the helper waits on wake, the lock held to change it
  bool collecting;   // the call waits on done, likewise
  bool ok;
  bool quit;
  void (*job)(void*);
  void* arg;
  long blocks_before_fault;
  // What the current job takes, adopted by its call; and what the helper
  // keeps between jobs (its product tables).
  BlockList blocks;
  BlockList kept{true};
};

pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
Helper helpers[kMostHelpers];
int started = 0;
bool closed = false;

void* helper_main(void* self) {
  Helper& h = *static_cast<Helper*>(self);
  // A helper inherits the floating-point modes of the host thread that
  // started it, traps a host unmasked included; it works for every thread's
  // calls, so it keeps the defaults.
  fesetenv(FE_DFL_ENV);
  set_kept_list(&h.kept);
  for (;;) {
    if (!spin_until([&] { return h.has_job.load(std::memory_order_acquire); })) {
      pthread_mutex_lock(&lock);
      while (!h.has_job.load(std::memory_order_acquire) && !h.quit) {
        h.sleeping = true;
        pthread_cond_wait(&h.wake, &lock);
        h.sleeping = false;
      }
      const bool stop = !h.has_job.load(std::memory_order_acquire);
      pthread_mutex_unlock(&lock);
      if (stop) break;
    }
    h.has_job.store(false, std::memory_order_relaxed);
    void (*const job)(void*) = h.job;
    void* const arg = h.arg;
    set_blocks_before_fault(h.blocks_before_fault);
    const bool ok = run_within(h.blocks, job, arg);
    set_blocks_before_fault(-1);
    if (!ok) {
      // The tables may have been growing when memory ran out.
      release_blocks(h.kept);
      forget_product_tables();
    } else if (h.kept.to_settle) {
      h.kept.to_settle = false;
      settle_products();
    }
    h.ok = ok;
    h.finished.store(true, std::memory_order_release);
    pthread_mutex_lock(&lock);
    if (h.collecting) pthread_cond_signal(&h.done);
    pthread_mutex_unlock(&lock);
  }
  release_blocks(h.kept);
  forget_product_tables();
  return nullptr;
}

// With the lock held. The helper inherits no signal: the host's handlers
// run on the host's threads.
bool start(Helper& h) {
  pthread_cond_init(&h.wake, nullptr);
  pthread_cond_init(&h.done, nullptr);
  h.has_job.store(false);
  h.finished.store(false);
  h.running = h.sleeping = h.collecting = h.quit = false;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  // The module's deepest call needs some 20 KiB of stack.
  pthread_attr_setstacksize(&attr, std::size_t(1) << 20);
  sigset_t all, was;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &was);
  const bool made = pthread_create(&h.thread, &attr, helper_main, &h) == 0;
  pthread_sigmask(SIG_SETMASK, &was, nullptr);
  pthread_attr_destroy(&attr);
  if (!made) {
    pthread_cond_destroy(&h.wake);
    pthread_cond_destroy(&h.done);
  }
  return made;
}

// fork copies only the thread that calls it: the child has no helpers, and
// the lock, taken before the fork, is the child's to release.
void before_fork() { pthread_mutex_lock(&lock); }
void after_fork_parent() { pthread_mutex_unlock(&lock); }
void after_fork_child() {
  for (Helper& h : helpers) {
    // An idle helper's tables are the child's to release; a hired one's
    // lists may have been changing as the fork was made, and stay behind as
    // the memory of any thread that is gone.
    if (h.started && !h.hired) release_blocks(h.kept);
    h.started = h.hired = h.running = false;
    h.has_job.store(false);
    h.finished.store(false);
    h.blocks.head.prev = h.blocks.head.next = &h.blocks.head;
    h.kept.head.prev = h.kept.head.next = &h.kept.head;
  }
  started = 0;
  pthread_mutex_unlock(&lock);
}


// Registered as the module loads, before any call can hold the lock: a fork
// made at any moment, even during the first call that starts helpers, finds
// the handlers that release it in the child. Without them no helper starts,
// as a child would wait for helpers it does not have.
const bool fork_handlers = pthread_atfork(before_fork, after_fork_parent, after_fork_child) == 0;

}  // namespace

int hire(int* out, int n) noexcept {
  if (n <= 0 || cap <= 1) return 0;
  const int limit = threads_now();
  if (n > limit - 1) n = limit - 1;
  int got = 0;
  pthread_mutex_lock(&lock);
  if (closed) n = 0;  // the module is being unloaded or the process ends
  for (int i = 0; i < started && got < n; ++i)
    if (!helpers[i].hired) {
      helpers[i].hired = true;
      out[got++] = i;
    }
  while (got < n && started < limit - 1 && fork_handlers) {
    Helper& h = helpers[started];
    if (!start(h)) break;
    h.started = true;
    h.hired = true;
    out[got++] = started++;
  }
  pthread_mutex_unlock(&lock);
  return got;
}

void assign(int helper, void (*job)(void*), void* arg) noexcept {
  Helper& h = helpers[helper];
  h.running = true;
  // Under the lock, so that a helper told to quit takes the job or leaves
  // it to run here.
  pthread_mutex_lock(&lock);
  const bool gone = h.quit;
  if (!gone) {
    h.job = job;
    h.arg = arg;
    h.blocks_before_fault = blocks_before_fault();
    h.has_job.store(true, std::memory_order_release);
    if (h.sleeping) pthread_cond_signal(&h.wake);
  }
  pthread_mutex_unlock(&lock);
  if (gone) {
    // The pool closed under a call still running as the process exits.
    job(arg);
    h.ok = true;
    h.finished.store(true, std::memory_order_release);
  }
}

bool collect(int helper) noexcept {
  Helper& h = helpers[helper];
  if (!spin_until([&] { return h.finished.load(std::memory_order_acquire); })) {
    // The wait is a cancellation point, and a host may cancel its thread
    // while a helper still writes into the call's memory: a pending cancel
    // waits for the host's own next cancellation point, after the call.
    int cancel_state;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &cancel_state);
    pthread_mutex_lock(&lock);
    while (!h.finished.load(std::memory_order_acquire)) {
      h.collecting = true;
      pthread_cond_wait(&h.done, &lock);
      h.collecting = false;
    }
    pthread_mutex_unlock(&lock);
    pthread_setcancelstate(cancel_state, nullptr);
  }
  h.finished.store(false, std::memory_order_relaxed);
  h.running = false;
  const bool ok = h.ok;
  // The helper is idle until its next job, which only this call assigns.
  adopt_blocks(h.blocks);
  return ok;
}

void dismiss(const int* hired, int n) noexcept {
  for (int k = 0; k < n; ++k) {
    Helper& h = helpers[hired[k]];
    if (h.running) collect(hired[k]);
    pthread_mutex_lock(&lock);
    h.hired = false;
    pthread_mutex_unlock(&lock);
  }
}

void close_pool() noexcept {
  pthread_mutex_lock(&lock);
  closed = true;
  const int count = started;
  for (int i = 0; i < count; ++i) {
    helpers[i].quit = true;
    pthread_cond_signal(&helpers[i].wake);
  }
  pthread_mutex_unlock(&lock);
  for (int i = 0; i < count; ++i) pthread_join(helpers[i].thread, nullptr);
}

#elif !defined(_WIN32)  // Windows: pool_windows.cpp

int hire(int*, int) noexcept { return 0; }
void assign(int, void (*)(void*), void*) noexcept {}
bool collect(int) noexcept { return true; }
void dismiss(const int*, int) noexcept {}
void close_pool() noexcept {}

#endif

}  // namespace quorix
