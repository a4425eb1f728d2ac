// How many threads a huge call may use, its own included, on every platform:
// the CPUs the process may run on at the call (a host may narrow its
// affinity after loading the module), at most 8, capped by QUORIX_THREADS,
// read when the module loads.
#ifndef QUORIX_KERNELS_THREAD_COUNT_H
#define QUORIX_KERNELS_THREAD_COUNT_H

namespace quorix {

constexpr int kMostThreads = 8;
constexpr int kMostHelpers = kMostThreads - 1;

// QUORIX_THREADS: a whole count, blanks around it allowed. 0 means one, as
// does 1: no helpers; counts past 8 mean 8. Anything else (empty, a sign,
// other bytes) sets no cap.
inline int thread_cap(const char* setting) noexcept {
  if (!setting) return kMostThreads;
  while (*setting == ' ' || *setting == '\t') ++setting;
  long cap = 0;
  const char* digit = setting;
  for (; *digit >= '0' && *digit <= '9'; ++digit)
    if (cap < kMostThreads) cap = cap * 10 + (*digit - '0');
  const char* end = digit;
  while (*end == ' ' || *end == '\t') ++end;
  if (digit == setting || *end) return kMostThreads;
  return cap < 1 ? 1 : cap < kMostThreads ? int(cap) : kMostThreads;
}

// The threads a call may use with cpus to run on.
inline int thread_limit(int cpus, int cap) noexcept { return cpus < 1 ? 1 : cpus < cap ? cpus : cap; }

}  // namespace quorix

#endif
