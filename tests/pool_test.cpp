// The helpers that share huge calls: every threaded path against the host's
// GMP on both sides of its crossover, and the hazards of threads inside a
// host: fork, threads that cannot start, unloading, host threads calling at
// once, and QUORIX_THREADS=1. ctest runs each test in a process of its own,
// and OneThreadWhenTurnedOff only with QUORIX_THREADS=1.
#include <gmp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pthread.h>
#include <time.h>

#include <cstdio>
#include <atomic>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "kernels/crossovers.h"
#include "memory/sanitizers.h"
#include "module.h"

namespace {

// Threads of this process, from /proc.
int threads_now() {
  int count = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++count;
    closedir(d);
  }
  return count;
}

// Threads of this process once those that ended have left it, or after half
// a second: under qemu-user a joined thread stays in /proc for a while.
int threads_settled(int at_most) {
  for (int i = 0; i < 100 && threads_now() > at_most; ++i) usleep(5000);
  return threads_now();
}

// Threads of the process before the module started any: ThreadSanitizer's
// runtime starts one of its own with the first other thread.
const int kHostThreads = [] {
  const int before = threads_now();
  std::thread([] {}).join();
  return threads_settled(before);
}();

// ThreadSanitizer ends a forked child of a process with threads that starts
// one: the plain and ASan builds run these.
#ifdef QUORIX_TSAN
#define SKIP_UNDER_TSAN() GTEST_SKIP() << "ThreadSanitizer does not follow threads started after a fork"
#else
#define SKIP_UNDER_TSAN() (void)0
#endif
// qemu-user 7.2 fails an assertion of its own when a forked child of a
// process with threads starts one.
#ifdef QUORIX_EMULATED
#define SKIP_UNDER_QEMU() GTEST_SKIP() << "qemu-user cannot start threads in a child of a process with threads"
#else
#define SKIP_UNDER_QEMU() (void)0
#endif

// The CPUs this process may run on now, at most 8.
int cpus_now() {
  cpu_set_t set;
  const int cpus = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 8;
  return cpus < 8 ? cpus : 8;
}

// The threads a call may use, as the module counts them, for the settings
// the tests make (a count, 0, or none).
int thread_limit() {
  const int cpus = cpus_now();
  const char* cap = std::getenv("QUORIX_THREADS");
  if (!cap || !*cap) return cpus;
  const int n = std::atoi(cap) < 1 ? 1 : std::atoi(cap);
  return n < cpus ? n : cpus;
}

// Whether the huge calls here are threaded: only FLINT's products and what
// is built on them are, on x86-64 CPUs with AVX2 and FMA and on aarch64.
bool calls_are_threaded() {
#if defined(QUORIX_MODULE_HAS_FLINT) && (defined(__x86_64__) || defined(__aarch64__))
  const char* flint = std::getenv("QUORIX_FLINT");
  if (flint && std::string(flint) == "off") return false;
#ifdef __x86_64__
  if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) return false;
#endif
  return thread_limit() > 1;
#else
  return false;
#endif
}

std::string text(mpz_srcptr z, int base) {
  std::vector<char> s(mpz_sizeinbase(z, base) + 2);
  mpz_get_str(s.data(), base, z);
  std::string t = s.data();
  if (base == 10) return t;
  return t[0] == '-' ? "-0x" + t.substr(1) : "0x" + t;
}

struct Random {
  gmp_randstate_t state;
  Random() {
    gmp_randinit_default(state);
    gmp_randseed_ui(state, 19);
  }
  ~Random() { gmp_randclear(state); }
  // Exactly `bits` bits, with long runs of ones and zeros when runs.
  void draw(mpz_ptr z, mp_bitcnt_t bits, bool runs) {
    if (runs)
      mpz_rrandomb(z, state, bits);
    else
      mpz_urandomb(z, state, bits);
    mpz_setbit(z, bits - 1);
  }
};

struct Z {
  mpz_t v;
  Z() { mpz_init(v); }
  ~Z() { mpz_clear(v); }
  operator mpz_ptr() { return v; }
};

// A product of n-limb operands runs on 2, 4 and 8 threads from these.
const long kThreadedProducts[] = {quorix::kProductLimbsPerThread[1], quorix::kProductLimbsPerThread[2],
                                  quorix::kProductLimbsPerThread[3]};

TEST(Pool, ThreadedPathsAreGmps) {
  Module m;
  Random random;
  Z a, b, want;
  int k = 0;
  // Products and squares whose sizes together fall on each side of each
  // thread count's crossover.
  for (long zn : kThreadedProducts)
    for (long limbs : {zn / 2 - 1, zn / 2, zn / 2 + 1}) {
      const bool square = ++k % 3 == 0;
      random.draw(a, mp_bitcnt_t(limbs) * 64, k % 2 == 0);
      if (square)
        mpz_set(b, a);
      else
        random.draw(b, mp_bitcnt_t(zn - limbs) * 64, k % 4 == 1);
      mpz_mul(want, a, b);
      EXPECT_EQ(m.get<qx_tt_t>("gmp_mul")(text(a, 16).c_str(), text(b, 16).c_str()), text(want, 16))
          << limbs << " by " << (zn - limbs) << " limbs";
    }
  // Decimal text written and read by halves on two threads, and the
  // unpadded leading halves whose length is known only once written.
  const unsigned long d = quorix::kThreadedDecimalDigits;
  for (unsigned long digits : {2 * d - 3, 2 * d + 5, 3 * d, 5 * d + 1, 9 * d}) {
    random.draw(a, mp_bitcnt_t(double(digits) * 3.3219280948873623), ++k % 2 == 0);
    const std::string decimal = text(a, 10), hex = text(a, 16);
    EXPECT_EQ(m.get<qx_t_t>("gmp_todec")(hex.c_str()), decimal) << digits << " digits";
    EXPECT_EQ(m.get<qx_t_t>("gmp_tohex")(decimal.c_str()), hex) << digits << " digits";
  }
  // A power of ten and one below it: the longest and shortest texts of a size.
  mpz_ui_pow_ui(a, 10, 6 * d);
  EXPECT_EQ(m.get<qx_t_t>("gmp_todec")(text(a, 16).c_str()), text(a, 10));
  mpz_sub_ui(a, a, 1);
  EXPECT_EQ(m.get<qx_t_t>("gmp_todec")(text(a, 16).c_str()), text(a, 10));
  // Factorials whose swing is a product of more words than the threaded
  // crossover, Fibonacci numbers whose doubling squares pass theirs, and a
  // power whose last squares are threaded products.
  for (unsigned long n : {20000ul, 40000ul, 300000ul}) {
    mpz_fac_ui(want, n);
    EXPECT_EQ(m.get<qx_t_t>("gmp_factorial")(std::to_string(n).c_str()), text(want, 16)) << n << "!";
  }
  for (unsigned long n : {1800000ul, 1900000ul, 4000001ul}) {
    mpz_fib_ui(want, n);
    EXPECT_EQ(m.get<qx_t_t>("gmp_fibonacci")(std::to_string(n).c_str()), text(want, 16)) << "F(" << n << ")";
  }
  mpz_ui_pow_ui(want, 3, 5000000);
  EXPECT_EQ(m.get<qx_tt_t>("gmp_pow")("3", "5000000"), text(want, 16));
  if (calls_are_threaded()) {
    EXPECT_GT(threads_now(), kHostThreads) << "no helper started";
  }
  EXPECT_LE(threads_now(), kHostThreads + thread_limit() - 1) << "more helpers than the limit";
  EXPECT_EQ(m.cases_failing(), 0);
}

// The square of a, from the module, checked against GMP here.
bool square_is_right(const Module& m, const std::string& a) {
  Z z, want;
  mpz_set_str(z, a.c_str(), 0);
  mpz_mul(want, z, z);
  return m.get<qx_tt_t>("gmp_mul")(a.c_str(), a.c_str()) == text(want, 16);
}

// A huge product and a huge decimal text, checked against GMP here.
const std::string& threaded_operand() {
  static const std::string a = "0x" + std::string(2000000, 'e') + "5";
  return a;
}

bool threaded_square_is_right(const Module& m) { return square_is_right(m, threaded_operand()); }

bool threaded_decimal_is_right(const Module& m) {
  static const std::string a = "0x" + std::string(500000, '9') + "1";
  Z z;
  mpz_set_str(z, a.c_str(), 0);
  return m.get<qx_t_t>("gmp_todec")(a.c_str()) == text(z, 10);
}

TEST(Pool, ForkedChildCallsAfterThreadedCall) {
  SKIP_UNDER_TSAN();
  SKIP_UNDER_QEMU();
  Module m;
  in_child(
      "fork after a threaded call",
      [&] {
        if (!threaded_square_is_right(m) || !threaded_decimal_is_right(m)) return false;
        const pid_t pid = fork();
        if (pid < 0) return false;
        if (pid == 0) {
          alarm(60);  // a child that hangs ends
          _exit(threaded_square_is_right(m) && threaded_decimal_is_right(m) && m.cases_failing() == 0 ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 && threaded_square_is_right(m);
      },
      90);
}

// A fork made by one thread while another makes the process's first
// threaded call, which starts the helpers: each child's calls must answer,
// with no lock left held. Each trial is a process whose pool is empty.
TEST(Pool, ForkDuringTheFirstThreadedCall) {
#ifdef QUORIX_SANITIZED
  GTEST_SKIP() << "a sanitizer's allocator is not fork-safe: a child forked while another thread allocates "
                  "may wait for ever on its lock";
#endif
  SKIP_UNDER_QEMU();
  if (under_valgrind()) GTEST_SKIP() << "valgrind runs one thread at a time: the forks would all come before the call";
  Module m;
  const int trials = 20;
  for (int trial = 0; trial < trials; ++trial)
    in_child(
        "fork during the first threaded call, trial " + std::to_string(trial),
        [&] {
          threaded_operand();  // made here: a fork must not find its guard held
          std::atomic<bool> done{false};
          bool first = false;
          std::thread caller([&] {
            first = threaded_square_is_right(m);
            done = true;
          });
          // Forks all through the call, the helpers' start included.
          std::vector<pid_t> children;
          while (!done && children.size() < 40) {
            const pid_t pid = fork();
            if (pid < 0) break;
            if (pid == 0) {
              alarm(60);  // a child that hangs ends
              _exit(threaded_square_is_right(m) ? 0 : 1);
            }
            children.push_back(pid);
          }
          caller.join();
          bool children_right = !children.empty();
          for (pid_t pid : children) {
            int status = 0;
            waitpid(pid, &status, 0);
            children_right = children_right && WIFEXITED(status) && WEXITSTATUS(status) == 0;
          }
          return first && children_right;
        },
        120);
}

// A host cancels a thread inside a threaded call: the cancel takes effect
// after the call, at the host's own cancellation point, and the helpers go
// on serving other calls.
TEST(Pool, CancelledThreadEndsAfterItsCall) {
  Module m;
  in_child(
      "cancelled during threaded calls",
      [&] {
        for (int round = 0, rounds = under_valgrind() ? 3 : 30; round < rounds; ++round) {
          struct Run {
            const Module* m;
            bool all_right = true;
            int calls = 0;
          } run{&m};
          pthread_t thread;
          if (pthread_create(&thread, nullptr,
                             [](void* p) -> void* {
                               Run& r = *static_cast<Run*>(p);
                               for (;;) {
                                 r.all_right = r.all_right && threaded_square_is_right(*r.m);
                                 ++r.calls;
                                 pthread_testcancel();
                               }
                             },
                             &run) != 0)
            return false;
          usleep(useconds_t(2000 + round * 500));
          pthread_cancel(thread);
          timespec limit;
          clock_gettime(CLOCK_REALTIME, &limit);
          limit.tv_sec += 30;
          if (pthread_timedjoin_np(thread, nullptr, &limit) != 0) return false;
          if (!run.all_right) return false;
        }
        return threaded_square_is_right(m) && threaded_decimal_is_right(m) && m.cases_failing() == 0;
      },
      120);
}

TEST(Pool, CallsAreRightWhenNoThreadCanStart) {
  SKIP_UNDER_TSAN();
  Module m;
  in_child(
      "no thread can start",
      [&] {
        // Root passes the process limit: the child becomes nobody first.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return false;
        const rlimit none = {0, 0};
        if (setrlimit(RLIMIT_NPROC, &none) != 0) return false;
        std::string probe;
        try {
          std::thread([] {}).join();
          probe = "a thread started";
        } catch (const std::exception&) {
        }
        if (!probe.empty()) return false;
        return threaded_square_is_right(m) && threaded_decimal_is_right(m) &&
               threads_settled(kHostThreads) == kHostThreads && m.cases_failing() == 0;
      },
      90);
}

// A product that takes 8 threads where there are, and is quick.
bool threaded_product_is_right(const Module& m) {
  static const std::string a = "0x" + std::string(520000, 'c') + "3";
  return square_is_right(m, a);
}

// Each round loads the module, makes threaded calls on a thread of its own
// (a thread that called keeps the module loaded until it ends) and unloads
// it: then no helper is left.
TEST(Pool, UnloadingJoinsEveryHelper) {
  if (void* loaded = dlopen(QUORIX_MODULE_PATH, RTLD_NOW | RTLD_NOLOAD)) {
    dlclose(loaded);
    GTEST_SKIP() << "an earlier test's thread keeps the module loaded: ctest runs this one alone";
  }
  // Under valgrind each round takes seconds; a few show a helper left behind.
  const int rounds = under_valgrind() ? 8 : 100;
  for (int round = 0; round < rounds; ++round) {
    auto* m = new Module;
    bool right = false;
    std::thread([&] { right = threaded_product_is_right(*m); }).join();
    delete m;
    ASSERT_TRUE(right) << "round " << round;
    ASSERT_EQ(threads_settled(kHostThreads), kHostThreads) << "threads left after unloading, round " << round;
  }
}

// Host threads making huge calls at once share the helpers.
TEST(Pool, HostThreadsShareTheHelpers) {
  Module m;
  std::vector<std::thread> hosts;
  bool right[4] = {};
  for (int i = 0; i < 4; ++i)
    hosts.emplace_back([&, i] { right[i] = i % 2 ? threaded_square_is_right(m) : threaded_decimal_is_right(m); });
  for (std::thread& t : hosts) t.join();
  for (bool r : right) EXPECT_TRUE(r);
  EXPECT_LE(threads_settled(kHostThreads + thread_limit() - 1), kHostThreads + thread_limit() - 1)
      << "helpers beyond the limit";
}

// How QUORIX_THREADS is read, each setting in a child that loads the
// module afresh: the helpers a first threaded call starts. Values that are
// not a count set no cap.
TEST(Pool, ThreadSettingsAreReadAsDocumented) {
  if (void* loaded = dlopen(QUORIX_MODULE_PATH, RTLD_NOW | RTLD_NOLOAD)) {
    dlclose(loaded);
    GTEST_SKIP() << "the module is loaded already: ctest runs this test alone";
  }
  if (!calls_are_threaded()) GTEST_SKIP() << "huge calls keep to one thread here";
  const int cpus = cpus_now();
  const struct {
    const char* setting;
    int threads;
  } settings[] = {{"0", 1}, {"1", 1}, {"2", 2}, {" 3 ", 3}, {"1000", 8},
                  {"-1", 8}, {"abc", 8}, {"8x", 8}, {"", 8}};
  for (const auto& s : settings) {
    const int want = s.threads < cpus ? s.threads : cpus;
    in_child(std::string("QUORIX_THREADS=\"") + s.setting + "\"", [&] {
      setenv("QUORIX_THREADS", s.setting, 1);
      Module m;
      const bool right = threaded_square_is_right(m);
      if (threads_now() != kHostThreads + want - 1)
        std::fprintf(stderr, "QUORIX_THREADS=\"%s\": %d helpers, want %d\n", s.setting, threads_now() - kHostThreads,
                     want - 1);
      return right && threads_now() == kHostThreads + want - 1;
    });
  }
}

// A host that narrows its affinity after loading the module: calls use no
// more threads than the CPUs it may run on then.
TEST(Pool, CallsFollowTheAffinityOfTheirMoment) {
  if (!calls_are_threaded() || cpus_now() < 3) GTEST_SKIP() << "needs threaded calls and 3 CPUs";
  Module m;
  in_child("affinity narrowed after loading", [&] {
    cpu_set_t was, one;
    if (sched_getaffinity(0, sizeof was, &was) != 0) return false;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &was)) {
        CPU_SET(cpu, &one);
        break;
      }
    if (sched_setaffinity(0, sizeof one, &one) != 0) return false;
    const bool alone = threaded_square_is_right(m) && threads_now() == kHostThreads;
    if (sched_setaffinity(0, sizeof was, &was) != 0) return false;
    const bool shared = threaded_square_is_right(m) && threads_now() > kHostThreads;
    return alone && shared;
  });
}

TEST(Pool, OneThreadWhenTurnedOff) {
  const char* setting = std::getenv("QUORIX_THREADS");
  if (!setting || std::string(setting) != "1") GTEST_SKIP() << "run with QUORIX_THREADS=1";
  Module m;
  EXPECT_TRUE(threaded_square_is_right(m));
  EXPECT_TRUE(threaded_decimal_is_right(m));
  EXPECT_EQ(m.get<qx_t_t>("gmp_factorial")("300000")[0], '0');
  EXPECT_EQ(threads_settled(kHostThreads), kHostThreads);
}

}  // namespace
