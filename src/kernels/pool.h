// The threads that share a huge call's work: a pool of at most seven
// helpers for the whole process, started one at a time by the first calls
// that want them (never at load), each with every signal blocked. A call
// hires the helpers that are idle and runs the rest itself, so calls never
// wait for one another's work, and host threads calling at once share the
// pool rather than multiplying it. A thread that fails to start leaves the
// call with fewer helpers. After fork, the child's pool is empty and grows
// again on demand; unloading the module joins every helper. A call waits
// for its helpers with cancellation held off, so a host that cancels the
// thread sees it end after the call.
//
// A job runs inside the call that assigned it: what it takes from memory is
// on a list of the helper's, which the call adopts when it collects the job,
// and running out of memory in the job gives that call up. A job reads what
// the call owns but resizes none of it; it writes only integers it made and
// memory set aside for it. On Linux the helpers are the pool's own threads;
// on Windows they are jobs on Windows' thread pool (pool_windows.cpp), which
// may run on any of its threads; elsewhere no helper is ever hired.
#ifndef QUORIX_KERNELS_POOL_H
#define QUORIX_KERNELS_POOL_H

#include <type_traits>

#include "memory/memory.h"

namespace quorix {

// Hires up to n idle helpers, starting new ones within the limit, and writes
// their numbers at out; returns how many. The limit is on the threads a call
// may use, its own included: the CPUs the process may run on at the call, at
// most 8, capped by QUORIX_THREADS (0 or 1 turns the helpers off).
int hire(int* out, int n) noexcept;
// Starts job(arg) on a hired helper.
void assign(int helper, void (*job)(void*), void* arg) noexcept;
// Waits for the helper's job and adopts its blocks; false if memory ran out
// in it (the call must then give up).
bool collect(int helper) noexcept;
// Gives hired helpers back, collecting any job still running on them.
void dismiss(const int* helpers, int n) noexcept;

// Stops and joins every helper: when the module is unloaded.
void close_pool() noexcept;

#ifdef _WIN32
// Releases what a pool thread kept: when it ends (any thread may end here).
void end_of_pool_thread() noexcept;
#endif

// Runs far() on a helper, if one is idle, while this thread runs near(); on
// this thread one after the other otherwise. Gives the call up, once both
// are done, if memory ran out in either.
template <typename Far, typename Near>
void side_by_side(Far&& far, Near&& near) noexcept {
  int helper;
  if (!hire(&helper, 1)) {
    far();
    near();
    return;
  }
  using Job = std::remove_reference_t<Far>;
  assign(helper, [](void* f) { (*static_cast<Job*>(f))(); }, const_cast<void*>(static_cast<const void*>(&far)));
  const bool near_done = guarded(near);
  const bool far_done = collect(helper);
  dismiss(&helper, 1);
  if (!near_done || !far_done) abandon_call();
}

// side_by_side where the halves are worth a thread (apart), else one after
// the other here.
template <typename Far, typename Near>
void side_by_side_if(bool apart, Far&& far, Near&& near) noexcept {
  if (apart) {
    side_by_side(far, near);
  } else {
    near();
    far();
  }
}

}  // namespace quorix

#endif
