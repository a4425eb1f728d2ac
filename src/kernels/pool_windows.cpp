// The pool of pool.h on Windows' own thread pool: a private pool of at most
// seven threads, made by the first call that wants a helper. A job is a work
// object made when it is assigned and closed when it is collected, so no
// code of the module runs on a pool thread once the call that assigned it
// has returned, and a host may free the DLL at any moment between calls: a
// DLL cannot join threads of its own while it is freed, but it need not wait
// for the pool's, which run nothing of it by then.
#include "kernels/pool.h"

#ifdef _WIN32
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "kernels/product.h"
#include "kernels/thread_count.h"
#include "memory/allocation.h"

namespace quorix {
namespace {

const int cap = thread_cap(std::getenv("QUORIX_THREADS"));

// Asked only by calls large enough to share their work.
int threads_now() {
  if (cap <= 1) return 1;
  DWORD_PTR process, system;
  const bool known = GetProcessAffinityMask(GetCurrentProcess(), &process, &system);
  return thread_limit(known ? __builtin_popcountll(process) : kMostThreads, cap);
}

// As on Linux: a call's jobs come in quick succession, and a pool thread
// that sleeps takes tens of microseconds to wake, so a call waiting for a job
// looks again for a while before it sleeps.
constexpr int kSpins = 4000;

struct Helper {
  PTP_WORK work;  // the job assigned and not yet collected, if any
  bool hired;
  std::atomic<bool> finished;
  bool ok;
  void (*job)(void*);
  void* arg;
  long blocks_before_fault;
  // What the job takes, adopted by its call.
  BlockList blocks;
};

// What a pool thread keeps between jobs (its product tables), made on its
// first job and released when the thread ends or the pool is closed. Every
// one is on a list, for the closing.
struct PoolThread {
  BlockList kept{true};
  PoolThread* prev = nullptr;
  PoolThread* next = nullptr;
};

SRWLOCK lock = SRWLOCK_INIT;
Helper helpers[kMostHelpers];
int hired_count = 0;  // helpers hired, one pool thread made for each
PTP_POOL pool = nullptr;
TP_CALLBACK_ENVIRON environment;
DWORD thread_slot = TLS_OUT_OF_INDEXES;
PoolThread* pool_threads = nullptr;
bool closed = false;

// With the lock held; whether the pool is there.
bool open_pool() {
  if (pool) return true;
  if (closed) return false;
  thread_slot = TlsAlloc();
  if (thread_slot == TLS_OUT_OF_INDEXES) return false;
  pool = CreateThreadpool(nullptr);
  if (!pool) {
    TlsFree(thread_slot);
    thread_slot = TLS_OUT_OF_INDEXES;
    return false;
  }
  SetThreadpoolThreadMaximum(pool, kMostHelpers);
  // No callback library: under Wine it takes a reference of its own to the
  // DLL, which then stays loaded; calls wait for their jobs instead.
  InitializeThreadpoolEnvironment(&environment);
  SetThreadpoolCallbackPool(&environment, pool);
  return true;
}

PoolThread* this_pool_thread() {
  if (auto* mine = static_cast<PoolThread*>(TlsGetValue(thread_slot))) return mine;
  void* memory = std::malloc(sizeof(PoolThread));
  if (!memory) return nullptr;
  auto* made = new (memory) PoolThread;
  if (!TlsSetValue(thread_slot, made)) {
    std::free(made);
    return nullptr;
  }
  AcquireSRWLockExclusive(&lock);
  made->next = pool_threads;
  if (pool_threads) pool_threads->prev = made;
  pool_threads = made;
  ReleaseSRWLockExclusive(&lock);
  return made;
}

void release(PoolThread* t) {
  release_blocks(t->kept);
  t->~PoolThread();
  std::free(t);
}

// The failure landing is set here, inside the callback, so that running out
// of memory never unwinds through the pool's own frames. A thread that has
// no memory for its record gives its call up like any other failure.
void CALLBACK run_job(PTP_CALLBACK_INSTANCE, void* context, PTP_WORK) {
  Helper& h = *static_cast<Helper*>(context);
  bool ok = false;
  if (PoolThread* t = this_pool_thread()) {
    set_kept_list(&t->kept);
    set_blocks_before_fault(h.blocks_before_fault);
    ok = run_within(h.blocks, h.job, h.arg);
    set_blocks_before_fault(-1);
    if (!ok) {
      // The tables may have been growing when memory ran out.
      release_blocks(t->kept);
      forget_product_tables();
    } else if (t->kept.to_settle) {
      t->kept.to_settle = false;
      settle_products();
    }
    set_kept_list(nullptr);
  }
  h.ok = ok;
  h.finished.store(true, std::memory_order_release);
}

}  // namespace

int hire(int* out, int n) noexcept {
  if (n <= 0 || cap <= 1) return 0;
  const int limit = threads_now();
  int got = 0;
  AcquireSRWLockExclusive(&lock);
  if (open_pool()) {
    for (int i = 0; i < limit - 1 && got < n; ++i)
      if (!helpers[i].hired) out[got++] = i;
    // A thread for every hired helper, made now: a job would wait for ever
    // in a pool that cannot make one. Fewer helpers where they cannot all be
    // made.
    while (got > 0 && !SetThreadpoolThreadMinimum(pool, DWORD(hired_count + got))) --got;
    for (int k = 0; k < got; ++k) helpers[out[k]].hired = true;
    hired_count += got;
  }
  ReleaseSRWLockExclusive(&lock);
  return got;
}

void assign(int helper, void (*job)(void*), void* arg) noexcept {
  Helper& h = helpers[helper];
  h.job = job;
  h.arg = arg;
  h.blocks_before_fault = blocks_before_fault();
  h.finished.store(false, std::memory_order_relaxed);
  h.work = CreateThreadpoolWork(run_job, &h, &environment);
  if (h.work) {
    SubmitThreadpoolWork(h.work);
    return;
  }
  // No work object: the job runs here, inside the call.
  job(arg);
  h.ok = true;
  h.finished.store(true, std::memory_order_release);
}

bool collect(int helper) noexcept {
  Helper& h = helpers[helper];
  for (int i = 0; i < kSpins && !h.finished.load(std::memory_order_acquire); ++i) YieldProcessor();
  if (h.work) {
    // Returns once the callback has, so nothing of the job is left running.
    WaitForThreadpoolWorkCallbacks(h.work, FALSE);
    CloseThreadpoolWork(h.work);
    h.work = nullptr;
  }
  h.finished.store(false, std::memory_order_relaxed);
  adopt_blocks(h.blocks);
  return h.ok;
}

void dismiss(const int* helper, int n) noexcept {
  for (int k = 0; k < n; ++k) {
    Helper& h = helpers[helper[k]];
    if (h.work) collect(helper[k]);
    AcquireSRWLockExclusive(&lock);
    h.hired = false;
    // Idle threads beyond those still hired may leave.
    if (pool) SetThreadpoolThreadMinimum(pool, DWORD(--hired_count));
    ReleaseSRWLockExclusive(&lock);
  }
}

void end_of_pool_thread() noexcept {
  if (thread_slot == TLS_OUT_OF_INDEXES) return;
  auto* t = static_cast<PoolThread*>(TlsGetValue(thread_slot));
  if (!t) return;
  TlsSetValue(thread_slot, nullptr);
  AcquireSRWLockExclusive(&lock);
  if (t->prev) t->prev->next = t->next;
  else pool_threads = t->next;
  if (t->next) t->next->prev = t->prev;
  ReleaseSRWLockExclusive(&lock);
  release(t);
}

// Between calls no job is outstanding, so closing the pool waits for none,
// and its threads leave on their own.
void close_pool() noexcept {
  AcquireSRWLockExclusive(&lock);
  closed = true;
  PTP_POOL const was = pool;
  pool = nullptr;
  PoolThread* t = pool_threads;
  pool_threads = nullptr;
  ReleaseSRWLockExclusive(&lock);
  if (was) {
    DestroyThreadpoolEnvironment(&environment);
    CloseThreadpool(was);
  }
  while (t) {
    PoolThread* const next = t->next;
    release(t);
    t = next;
  }
  if (thread_slot != TLS_OUT_OF_INDEXES) TlsFree(thread_slot);
  thread_slot = TLS_OUT_OF_INDEXES;
}

}  // namespace quorix

#endif
