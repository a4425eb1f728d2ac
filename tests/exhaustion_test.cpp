// Memory running out for real: each case runs in a child whose address space
// is capped a little above what it already uses, calls an export whose work
// cannot fit, and must get the allocation-failure answer ("" or NaN) instead
// of an abort; then every case of the table must answer as before, still
// under the cap.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "module.h"
#include "threads.h"

namespace {

const Module& module() {
  static Module m;
  return m;
}

// What the process maps now, from /proc/self/status.
long mapped_bytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmSize:", 0) == 0) return std::stol(line.substr(7)) * 1024;
  return -1;
}

// Room left under the cap: enough for the table's small cases, far too
// little for any of the calls below.
constexpr long kHeadroom = 24L << 20;
// Less than one operand at the operand bound (8 MiB).
constexpr long kSmallHeadroom = 4L << 20;

enum Cap { kCapped, kRefused, kIgnored };

// qemu-user accepts a cap on the address space and ignores it, as its own
// memory is the guest's: a cap that does not read back is not in force.
Cap cap_address_space(long headroom = kHeadroom) {
  const long now = mapped_bytes();
  if (now < 0) return kRefused;
  const rlimit limit = {rlim_t(now + headroom), rlim_t(now + headroom)};
  rlimit in_force{};
  if (setrlimit(RLIMIT_AS, &limit) != 0 || getrlimit(RLIMIT_AS, &in_force) != 0) return kRefused;
  return in_force.rlim_cur == limit.rlim_cur ? kCapped : kIgnored;
}

// Whether a capped child would be capped at all; tried in a child, as the
// cap cannot be lifted again.
bool cap_is_ignored() {
  const pid_t pid = fork();
  if (pid == 0) _exit(cap_address_space());
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == kIgnored;
}

struct Exhausting {
  const char* what;
  std::function<bool()> fails;  // the call gave the allocation-failure answer
};

// Hex text of the given number of digits; operand texts are made before
// the cap, as a host holds them already.
std::string digits(std::size_t n, char d) { return "0x" + std::string(n, d); }

TEST(Exhaustion, EveryFamilyAnswersAsForAFailedAllocationAndGoesOn) {
#if defined(QUORIX_SANITIZED) || defined(QUORIX_SYSTEM_GMP)
  GTEST_SKIP() << "a sanitizer's shadow memory cannot live under a capped address space, "
                  "and with the system's GMP exhaustion still aborts";
#endif
  if (cap_is_ignored()) GTEST_SKIP() << "a cap on the address space is accepted but not enforced here (qemu-user)";
  // Operands at the operand bound, 8 MiB of limbs: reading one alone passes
  // the cap.
  static const std::string big = digits(1 << 24, '7'), half = digits(1 << 23, '3'), modulus = digits(1 << 20, '7'),
                           gcd_operand = digits(1 << 20, '7');
  static const std::string decimal = std::string(20000000, '9');
  // 2^66438552 in hex and in octal: equal values, which no scan orders.
  static const std::string power_hex = "0x1" + std::string(16609638, '0'), power_octal = "01" + std::string(22146184, '0');
  static const std::string negative_octal = "-" + power_octal;
  auto text1 = [](const char* f, const char* a) { return *module().get<qx_t_t>(f)(a) == '\0'; };
  auto text2 = [](const char* f, const char* a, const char* b) {
    return *module().get<qx_tt_t>(f)(a, b) == '\0';
  };
  const Exhausting cases[] = {
      {"factorial of 3300000", [&] { return text1("gmp_factorial", "3300000"); }},
      {"fibonacci of 95000000", [&] { return text1("gmp_fibonacci", "95000000"); }},
      {"3 to the 42000000", [&] { return text2("gmp_pow", "3", "42000000"); }},
      {"mul", [&] { return text2("gmp_mul", half.c_str(), half.c_str()); }},
      {"todec", [&] { return text1("gmp_todec", big.c_str()); }},
      {"sqrt", [&] { return text1("gmp_sqrt", big.c_str()); }},
      {"gcd", [&] { return text2("gmp_gcd", big.c_str(), gcd_operand.c_str()); }},
      {"powmod", [&] { return *module().get<qx_ttt_t>("gmp_powmod")(big.c_str(), "3", modulus.c_str()) == '\0'; }},
      {"reading decimal", [&] { return text1("gmp_tohex", decimal.c_str()); }},
      {"abscompare", [&] {
         return std::isnan(module().get<qx_tt_r>("gmp_abscompare")(negative_octal.c_str(), power_hex.c_str()));
       }},
      {"compare", [&] {
         return std::isnan(module().get<qx_tt_r>("gmp_compare")(power_octal.c_str(), power_hex.c_str()));
       }},
  };
  for (const Exhausting& c : cases) {
    in_child(c.what, [&] {
      if (cap_address_space(kSmallHeadroom) != kCapped) return false;
      if (!c.fails()) {
        std::fprintf(stderr, "%s: not the allocation-failure answer\n", c.what);
        return false;
      }
      // Twice over: once right after the failure, once after another.
      const bool again = c.fails();
      const int failing = module().cases_failing();
      if (failing) std::fprintf(stderr, "%s: %d cases answer otherwise afterwards\n", c.what, failing);
      return again && failing == 0;
    });
  }
}

// Memory running out on one thread gives up that thread's calls alone: while
// the factorials and powers of one thread cannot fit, a second thread runs
// the case table, every answer right and every text it holds untouched, and
// the first thread's next small call answers. The first is the child's own
// thread, on the heap that the cap bounds, as in the test above; the second
// has its heap (glibc reserves each thread's first) before the cap.
TEST(Exhaustion, OneThreadRunsOutWhileAnotherAnswers) {
#if defined(QUORIX_SANITIZED) || defined(QUORIX_SYSTEM_GMP)
  GTEST_SKIP() << "a sanitizer's shadow memory cannot live under a capped address space, "
                  "and with the system's GMP exhaustion still aborts";
#endif
  if (cap_is_ignored()) GTEST_SKIP() << "a cap on the address space is accepted but not enforced here (qemu-user)";
  in_child("one thread out of memory", [] {
    Faults faults;
    std::atomic<bool> warmed{false}, capped{false}, exhausting_done{false};
    std::thread other([&] {
      table_round(module(), 0, "other thread before the cap", faults);
      warmed = true;
      while (!capped) std::this_thread::yield();
      constexpr int n = sizeof qx_cases / sizeof qx_cases[0];
      for (int round = 0; !exhausting_done; ++round) table_round(module(), round * 37 % n, "other thread", faults);
      table_round(module(), 0, "other thread afterwards", faults);
    });
    auto factorial = module().get<qx_t_t>("gmp_factorial");
    auto pow = module().get<qx_tt_t>("gmp_pow");
    const bool twenty = same(factorial("20"), "0x21c3677c82b40000");
    while (!warmed) std::this_thread::yield();
    const bool cap = cap_address_space() == kCapped;
    capped = true;
    int fitted = 0;
    for (int i = 0; i < 3; ++i) {
      fitted += *factorial("3300000") != '\0';
      fitted += *pow("3", "42000000") != '\0';
    }
    const bool twenty_after = same(factorial("20"), "0x21c3677c82b40000");
    exhausting_done = true;
    other.join();
    if (faults.count()) std::fprintf(stderr, "%s\n", faults.first().c_str());
    if (fitted) std::fprintf(stderr, "%d calls fitted under the cap\n", fitted);
    return cap && twenty && twenty_after && !fitted && faults.count() == 0;
  });
}

// Memory out at a thread's first call: the thread was started before the
// cap, and calls only once the heap is exhausted. Its text call answers ""
// (there is no memory for the thread's state), its real calls answer, and
// once memory is back its calls answer as always. Nothing may end the
// process, as glibc does when a module's thread-local storage cannot be
// allocated on a thread's first use.
TEST(Exhaustion, AThreadsFirstCallMeetsExhaustedMemory) {
#if defined(QUORIX_SANITIZED) || defined(QUORIX_SYSTEM_GMP)
  GTEST_SKIP() << "a sanitizer's shadow memory cannot live under a capped address space, "
                  "and with the system's GMP exhaustion still aborts";
#endif
  if (cap_is_ignored()) GTEST_SKIP() << "a cap on the address space is accepted but not enforced here (qemu-user)";
  in_child("first call with no memory", [] {
    module();
    std::atomic<int> stage{0};
    bool out_answer = false, real_answer = false, later = false;
    std::thread late([&] {
      while (stage != 1) std::this_thread::yield();
      out_answer = same(module().get<qx_tt_t>("gmp_add")("1", "2"), "");
      real_answer = module().get<qx_t_r>("gmp_sign")("-5") == -1;
      stage = 2;
      while (stage != 3) std::this_thread::yield();
      later = same(module().get<qx_tt_t>("gmp_add")("1", "2"), "0x3") && module().cases_failing() == 0;
    });
    if (cap_address_space(kSmallHeadroom) != kCapped) return false;
    // Every block malloc will still give, down to a few bytes.
    std::vector<void*> hoard;
    hoard.reserve(1 << 16);
    for (std::size_t size = 1 << 20; size >= 16;)
      if (void* p = hoard.size() < hoard.capacity() ? std::malloc(size) : nullptr)
        hoard.push_back(p);
      else
        size /= 2;
    stage = 1;
    while (stage != 2) std::this_thread::yield();
    for (void* p : hoard) std::free(p);
    stage = 3;
    late.join();
    if (!out_answer) std::fprintf(stderr, "the first text call did not answer \"\"\n");
    if (!real_answer) std::fprintf(stderr, "the first real call did not answer\n");
    return out_answer && real_answer && later;
  });
}

// Memory running out while the module is being loaded: under caps rising
// from what the host maps already, loading it either fails, as dlopen tells
// the host, or gives a module that answers (or answers "" where a call
// cannot fit), and never aborts. Each child loads a copy of the module, so
// that none finds it loaded already.
TEST(Exhaustion, LoadingTheModuleNeverAbortsTheHost) {
#if defined(QUORIX_SANITIZED) || defined(QUORIX_SYSTEM_GMP)
  GTEST_SKIP() << "a sanitizer's shadow memory cannot live under a capped address space, "
                  "and with the system's GMP exhaustion still aborts";
#endif
  if (cap_is_ignored()) GTEST_SKIP() << "a cap on the address space is accepted but not enforced here (qemu-user)";
  const ModuleCopy copy;
  // Operands large enough for the fast product, made before the cap.
  static const std::string a = digits(16 * 700, 'e'), b = digits(16 * 650, '9');
  enum { kAnswered, kWrong, kNotLoaded, kNoRoom };
  int answered = 0;
  for (long step = 0; step < 8192 && answered < 16; ++step) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (cap_address_space(step * 4096) != kCapped) _exit(kWrong);
      void* m = dlopen(copy.path(), RTLD_NOW | RTLD_LOCAL);
      if (!m) _exit(kNotLoaded);
      auto mul = reinterpret_cast<qx_tt_t>(dlsym(m, "gmp_mul"));
      auto div = reinterpret_cast<qx_tt_t>(dlsym(m, "gmp_div"));
      const char* product = mul(a.c_str(), b.c_str());
      if (!*product) _exit(kNoRoom);
      const char* back = div(product, b.c_str());
      _exit(!*back ? kNoRoom : a == back ? kAnswered : kWrong);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_FALSE(WIFSIGNALED(status)) << "loading under a cap of " << step * 4096 << " bytes more: signal "
                                      << WTERMSIG(status);
    ASSERT_NE(WEXITSTATUS(status), kWrong) << "under a cap of " << step * 4096 << " bytes more";
    if (WEXITSTATUS(status) == kAnswered) ++answered;
  }
  EXPECT_EQ(answered, 16) << "the module never loaded and answered under the caps tried";
}

}  // namespace
