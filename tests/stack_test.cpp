// Every export at its largest operands on a host thread with a 64 KiB stack.
// GMP keeps small temporaries on the stack, and along its deeper call chains
// (a division under a square root, matrix products under a gcd) up to
// 32 KiB each once added up to more than 100 KiB; the module's GMP takes
// those above 2 KiB from the heap instead
// (scripts/patches/gmp-stack-temporaries.patch). Each case runs in a child,
// where the small thread's answer must be the main thread's, or pass a check
// that is much cheaper than the call.
#include <gtest/gtest.h>
#include <alloca.h>
#include <pthread.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "child.h"
#include "module.h"

namespace {

const Module& module() {
  static Module m;
  return m;
}

// The deepest calls took under 20 KiB on x86-64: threads of 24 KiB passed,
// and of 32 KiB under ASan, whose redzones enlarge the module's own frames.
constexpr std::size_t kStack = 64 * 1024;

// digits pseudo-random hex digits in hex form, the first nonzero.
std::string random_hex(std::size_t digits, unsigned seed) {
  std::string s = "0x";
  s.reserve(digits + 2);
  unsigned long long x = seed;
  for (std::size_t i = 0; i < digits; ++i) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    s += "0123456789abcdef"[(x >> 60) | (i == 0)];
  }
  return s;
}

std::string random_decimal(std::size_t digits, unsigned seed) {
  std::string s;
  s.reserve(digits);
  unsigned long long x = seed;
  for (std::size_t i = 0; i < digits; ++i) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    s += char(i ? '0' + (x >> 33) % 10 : '1' + (x >> 33) % 9);
  }
  return s;
}

struct StackCase {
  const char* what;
  const char* name;
  std::vector<std::string> args;
  double real;
  // Whether an answer is right, where that is much cheaper than the call;
  // else the answer must be the main thread's.
  bool (*holds)(const StackCase&, const std::string&) = nullptr;
};

// The answer as text: a text result as it is, a real one exactly.
std::string answer(const StackCase& sc) {
  qx_case c{};
  c.name = sc.name;
  for (std::size_t i = 0; i < sc.args.size(); ++i) c.arg[i] = sc.args[i].c_str();
  c.real = sc.real;
  const char* text;
  double value;
  module().call(c, text, value);
  if (text) return text;
  char real[40];
  std::snprintf(real, sizeof real, "%a", value);
  return real;
}

// r is the inverse of a modulo m when a r mod m is 1.
bool is_inverse(const StackCase& c, const std::string& r) {
  const std::string product = module().get<qx_tt_t>("gmp_mul")(c.args[0].c_str(), r.c_str());
  return std::strcmp(module().get<qx_tt_t>("gmp_mod")(product.c_str(), c.args[2].c_str()), "0x1") == 0;
}

struct Job {
  const StackCase* c;
  std::string answer;
};

__attribute__((noinline)) void run_job(Job* job) { job->answer = answer(*job->c); }

void* small_thread(void* p) {
  // Where the platform's least stack is larger (128 KiB on Arm64 Linux), the
  // call is left no more than kStack of it.
  pthread_attr_t attr;
  void* low = nullptr;
  std::size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstack(&attr, &low, &size);
    pthread_attr_destroy(&attr);
  }
  char here;
  const std::size_t free_bytes = low ? std::size_t(&here - static_cast<char*>(low)) : 0;
  if (free_bytes > kStack) {
    volatile char* spent = static_cast<volatile char*>(alloca(free_bytes - kStack));
    spent[0] = 0;
    run_job(static_cast<Job*>(p));
    spent[0] = 1;
  } else {
    run_job(static_cast<Job*>(p));
  }
  return nullptr;
}

// The answer on a thread whose stack is kStack (glibc takes its TLS and the
// thread's descriptor from that too, so the call has somewhat less).
bool answer_on_small_thread(Job& job) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  const std::size_t least = PTHREAD_STACK_MIN;
  bool ok = pthread_attr_setstacksize(&attr, kStack > least ? kStack : least) == 0;
  pthread_t thread;
  ok = ok && pthread_create(&thread, &attr, small_thread, &job) == 0 && pthread_join(thread, nullptr) == 0;
  pthread_attr_destroy(&attr);
  return ok;
}

TEST(Stack, EveryExportAtItsLargestOperandsFitsA64KiBThread) {
#ifdef QUORIX_SYSTEM_GMP
  GTEST_SKIP() << "the system's GMP keeps temporaries of up to 32 KiB on the stack";
#endif
  // A few million hex digits for the exports with no bound; the others at
  // their bounds (src/ops/guards.h).
  const std::string x = random_hex(4000000, 1), y = random_hex(4000000, 2), half = random_hex(2000000, 3);
  // Gcds and inverses take a smaller operand of up to 2^22 bits.
  std::string g = random_hex(1048576, 4);
  g[2] = 'f';
  std::string odd = g;
  odd.back() = '1';
  // Exponent and modulus of 21,060 bits, at the work bound of gmp_powmod.
  std::string modulus = random_hex(5265, 7);
  modulus.back() = 'b';
  const std::string exponent = random_hex(5265, 8);
  const std::string mersenne = "0x1" + std::string(2803, 'f');  // 2^11213 - 1, a prime
  std::string prime_start = random_hex(384, 9);
  prime_start[2] = 'f';
  const StackCase cases[] = {
      {"abs", "gmp_abs", {"-" + x}, 0},
      {"abscompare", "gmp_abscompare", {x, "-" + y}, 0},
      {"add", "gmp_add", {x, y}, 0},
      {"compare", "gmp_compare", {x, y}, 0},
      {"div", "gmp_div", {x, half}, 0},
      {"even", "gmp_even", {x}, 0},
      {"factorial of 3,318,996", "gmp_factorial", {"3318996"}, 0},
      {"fibonacci of 96,664,955", "gmp_fibonacci", {"96664955"}, 0},
      {"gcd of 2^22 bits", "gmp_gcd", {x, g}, 0},
      {"lcm of 2^22 bits", "gmp_lcm", {x, g}, 0},
      {"max", "gmp_max", {x, y}, 0},
      {"min", "gmp_min", {x, y}, 0},
      {"mod", "gmp_mod", {"-" + x, half}, 0},
      {"mul", "gmp_mul", {x, y}, 0},
      {"neg", "gmp_neg", {x}, 0},
      {"odd", "gmp_odd", {x}, 0},
      {"3^42,340,979", "gmp_pow", {"3", "42340979"}, 0},
      {"powmod at the work bound", "gmp_powmod", {exponent, exponent, modulus}, 0},
      // A negative exponent takes an inverse, an extended gcd.
      {"powmod inverse modulo 2^22 bits", "gmp_powmod", {x, "-1", odd}, 0, is_inverse},
      {"next prime above 1,536 bits", "gmp_probab_nextprime", {prime_start}, 0},
      {"2^11213 - 1 is prime", "gmp_probab_prime", {mersenne}, 25},
      {"real", "gmp_real", {x}, 0},
      {"cube root", "gmp_root", {x, "3"}, 0},
      {"cube root's remainder", "gmp_rootrem", {x, "3"}, 0},
      {"a root of two words", "gmp_root", {x, "166667"}, 0},
      {"a root of two words' remainder", "gmp_rootrem", {x, "166667"}, 0},
      {"sign", "gmp_sign", {"-" + x}, 0},
      {"sqrt", "gmp_sqrt", {x}, 0},
      {"sqrtrem", "gmp_sqrtrem", {x}, 0},
      {"string of the largest real", "gmp_string", {}, 1.7976931348623157e308},
      {"sub", "gmp_sub", {x, y}, 0},
      {"todec", "gmp_todec", {x}, 0},
      {"tohex of 4,000,000 decimal digits", "gmp_tohex", {random_decimal(4000000, 10)}, 0},
  };
  std::vector<ChildCheck> checks;
  for (const StackCase& c : cases) {
    checks.push_back({c.what, [&c] {
                        Job job{&c, {}};
                        if (!answer_on_small_thread(job)) return false;
                        if (job.answer.empty() || job.answer == "0x0") {
                          std::fprintf(stderr, "%s: answered \"%s\", out of memory or past a bound\n", c.what,
                                       job.answer.c_str());
                          return false;
                        }
                        return c.holds ? c.holds(c, job.answer) : job.answer == answer(c);
                      }});
  }
  in_children(checks, 120);
}

}  // namespace
