// Each export timed against the same work written straight on GMP, in the
// same process: read every operand with mpz_init_set_str (base 0), one GMP
// operation, write the text with mpz_get_str into a fresh buffer, release.
// The run ends with the median ratio export/direct for every workload.
//
//   quorix-bench [google benchmark flags]   the timings and the ratio table
//   quorix-bench --operands FILE            the workloads' texts, for the
//                                           Python and Node scripts
//   quorix-bench --peak quorix|gmp          peak memory of one multiply of
//                                           two 10^6-hex-digit operands
//
// The threads/ rows call one export on one thread and on QUORIX_BENCH_THREADS
// (8) threads at once, in pairs of short windows: calls per second of wall
// time, the ratio many / one, and how CPU time per call moved.
#include <benchmark/benchmark.h>
#include <gmp.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "quorix.h"

namespace {

using Texts = std::vector<std::string>;

// n random hex digits, the first one nonzero, in hex form.
std::string random_hex(std::size_t n, std::mt19937_64& rng) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s = "0x";
  s.reserve(n + 2);
  s += kDigits[1 + rng() % 15];
  while (s.size() < n + 2) s += kDigits[rng() % 16];
  return s;
}

std::string to_text(mpz_srcptr z, int base) {
  std::string s(mpz_sizeinbase(z, base) + 2, '\0');
  mpz_get_str(&s[0], base, z);
  s.resize(std::strlen(s.c_str()));
  return base == 16 ? "0x" + s : s;
}

// The same value written in decimal.
std::string hex_to_dec(const std::string& hex) {
  mpz_t z;
  mpz_init_set_str(z, hex.c_str(), 0);
  std::string s = to_text(z, 10);
  mpz_clear(z);
  return s;
}

std::string next_prime_above(const std::string& hex) {
  mpz_t z;
  mpz_init_set_str(z, hex.c_str(), 0);
  mpz_nextprime(z, z);
  std::string s = to_text(z, 16);
  mpz_clear(z);
  return s;
}

// One GMP operation on the operands; answers the integer to write as text.
using DirectText = std::function<mpz_srcptr(mpz_t*)>;
using DirectReal = std::function<double(mpz_t*)>;

struct Workload {
  Workload(std::string f, std::string o, std::size_t n, Texts t)
      : family(std::move(f)), op(std::move(o)), size(n), texts(std::move(t)) {}

  std::string family, op;
  std::size_t size;  // operand size in hex digits (or the value's, for decimal text)
  Texts texts;
  // Exactly one of each pair is set.
  std::function<const char*(const Texts&)> export_text;
  std::function<double(const Texts&)> export_real;
  DirectText direct_text;
  DirectReal direct_real;
  int out_base = 16;

  std::string name() const { return family + "/" + op + "/" + std::to_string(size); }
};

void (*gmp_free)(void*, std::size_t);

void run_direct(benchmark::State& state, const Workload& w) {
  const std::size_t n = w.texts.size();
  for (auto _ : state) {
    mpz_t z[3];
    for (std::size_t i = 0; i < n; ++i) mpz_init_set_str(z[i], w.texts[i].c_str(), 0);
    if (w.direct_text) {
      char* s = mpz_get_str(nullptr, w.out_base, w.direct_text(z));
      benchmark::DoNotOptimize(s);
      gmp_free(s, std::strlen(s) + 1);
    } else {
      benchmark::DoNotOptimize(w.direct_real(z));
    }
    for (std::size_t i = 0; i < n; ++i) mpz_clear(z[i]);
  }
}

void run_export(benchmark::State& state, const Workload& w) {
  for (auto _ : state) {
    if (w.export_text)
      benchmark::DoNotOptimize(w.export_text(w.texts));
    else
      benchmark::DoNotOptimize(w.export_real(w.texts));
  }
}

const char* c(const Texts& t, int i) { return t[i].c_str(); }

std::vector<Workload> workloads() {
  std::mt19937_64 rng(6);
  std::vector<Workload> all;
  const std::vector<std::size_t> sizes = {16, 1000, 100000};
  const std::vector<std::size_t> series = {16, 100, 1000, 10000, 100000, 1000000};
  auto hex = [&](std::size_t n) { return random_hex(n, rng); };

  auto text2 = [&](const char* family, const char* op, const std::vector<std::size_t>& at,
                   const char* (*ex)(const char*, const char*),
                   void (*gmp)(mpz_ptr, mpz_srcptr, mpz_srcptr)) {
    for (std::size_t n : at) {
      Workload w{family, op, n, {hex(n), hex(n)}};
      w.export_text = [ex](const Texts& t) { return ex(c(t, 0), c(t, 1)); };
      w.direct_text = [gmp](mpz_t* z) -> mpz_srcptr { gmp(z[0], z[0], z[1]); return z[0]; };
      all.push_back(w);
    }
  };

  // Conversions.
  std::vector<std::size_t> todec_sizes = series;
  todec_sizes.push_back(10000000);
  for (std::size_t n : todec_sizes) {
    Workload w{"conversions", "todec", n, {hex(n)}};
    w.export_text = [](const Texts& t) { return gmp_todec(c(t, 0)); };
    w.direct_text = [](mpz_t* z) -> mpz_srcptr { return z[0]; };
    w.out_base = 10;
    all.push_back(w);
  }
  for (std::size_t n : sizes) {
    Workload w{"conversions", "tohex", n, {hex(n)}};
    w.export_text = [](const Texts& t) { return gmp_tohex(c(t, 0)); };
    w.direct_text = [](mpz_t* z) -> mpz_srcptr { return z[0]; };
    all.push_back(w);
  }
  for (std::size_t n : {std::size_t(16), std::size_t(1000), std::size_t(100000), std::size_t(1000000)}) {
    Workload w{"conversions", "tohex_from_dec", n, {hex_to_dec(hex(n))}};
    w.export_text = [](const Texts& t) { return gmp_tohex(c(t, 0)); };
    w.direct_text = [](mpz_t* z) -> mpz_srcptr { return z[0]; };
    all.push_back(w);
  }
  for (std::size_t n : sizes) {
    Workload w{"conversions", "real", n, {hex(n)}};
    w.export_real = [](const Texts& t) { return gmp_real(c(t, 0)); };
    w.direct_real = [](mpz_t* z) { return mpz_get_d(z[0]); };
    all.push_back(w);
  }

  // Arithmetic.
  text2("arithmetic", "add", series, gmp_add, mpz_add);
  text2("arithmetic", "sub", sizes, gmp_sub, mpz_sub);
  std::vector<std::size_t> mul_sizes = series;
  mul_sizes.push_back(8000000);  // a product of 6.4e7 bits, near the operand bound
  text2("arithmetic", "mul", mul_sizes, gmp_mul, mpz_mul);
  for (std::size_t n : sizes) {
    Workload w{"arithmetic", "div", n, {hex(2 * n), hex(n)}};
    w.export_text = [](const Texts& t) { return gmp_div(c(t, 0), c(t, 1)); };
    w.direct_text = [](mpz_t* z) -> mpz_srcptr { mpz_tdiv_q(z[0], z[0], z[1]); return z[0]; };
    all.push_back(w);
  }

  // Comparisons: equal-length operands that differ only in the last digit,
  // so that the comparison reads them whole.
  for (std::size_t n : sizes) {
    std::string a = hex(n), b = a;
    b.back() = a.back() == '0' ? '1' : '0';
    Workload w{"comparisons", "compare", n, {a, b}};
    w.export_real = [](const Texts& t) { return gmp_compare(c(t, 0), c(t, 1)); };
    w.direct_real = [](mpz_t* z) { return double(mpz_cmp(z[0], z[1])); };
    all.push_back(w);
  }
  for (std::size_t n : sizes) {
    Workload w{"comparisons", "min", n, {hex(n), hex(n)}};
    w.export_text = [](const Texts& t) { return gmp_min(c(t, 0), c(t, 1)); };
    w.direct_text = [](mpz_t* z) -> mpz_srcptr { return mpz_cmp(z[0], z[1]) < 0 ? z[0] : z[1]; };
    all.push_back(w);
  }

  // Powers and roots.
  for (std::size_t n : sizes) {
    Workload w{"powers", "pow3", n, {hex(n), "3"}};
    w.export_text = [](const Texts& t) { return gmp_pow(c(t, 0), c(t, 1)); };
    w.direct_text = [](mpz_t* z) -> mpz_srcptr {
      mpz_pow_ui(z[0], z[0], mpz_get_ui(z[1]));
      return z[0];
    };
    all.push_back(w);
  }
  for (std::size_t n : sizes) {
    Workload w{"powers", "sqrt", n, {hex(2 * n)}};
    w.export_text = [](const Texts& t) { return gmp_sqrt(c(t, 0)); };
    w.direct_text = [](mpz_t* z) -> mpz_srcptr { mpz_sqrt(z[0], z[0]); return z[0]; };
    all.push_back(w);
  }
  // Larger moduli are past the export's work bound.
  for (std::size_t n : {std::size_t(16), std::size_t(1000)}) {
    std::string m = hex(n);
    m.back() = '1';  // odd, as most moduli in use are
    Workload w{"powers", "powmod", n, {hex(n), hex(n), m}};
    w.export_text = [](const Texts& t) { return gmp_powmod(c(t, 0), c(t, 1), c(t, 2)); };
    w.direct_text = [](mpz_t* z) -> mpz_srcptr { mpz_powm(z[0], z[0], z[1], z[2]); return z[0]; };
    all.push_back(w);
  }

  // Number theory.
  text2("number_theory", "gcd", sizes, gmp_gcd, mpz_gcd);
  for (std::size_t n : {std::size_t(16), std::size_t(1000)}) {
    Workload w{"number_theory", "probab_prime", n, {next_prime_above(hex(n))}};
    w.export_real = [](const Texts& t) { return gmp_probab_prime(c(t, 0), 25); };
    w.direct_real = [](mpz_t* z) { return double(mpz_probab_prime_p(z[0], 25)); };
    all.push_back(w);
  }
  {
    Workload w{"number_theory", "nextprime", 16, {hex(16)}};
    w.export_text = [](const Texts& t) { return gmp_probab_nextprime(c(t, 0)); };
    w.direct_text = [](mpz_t* z) -> mpz_srcptr { mpz_nextprime(z[0], z[0]); return z[0]; };
    all.push_back(w);
  }
  // F(n) has about 0.694 n bits: n chosen for a result of the given size.
  for (std::size_t n : sizes) {
    Workload w{"number_theory", "fibonacci", n, {std::to_string(std::size_t(n * 4 / 0.6942419136306174))}};
    w.export_text = [](const Texts& t) { return gmp_fibonacci(c(t, 0)); };
    w.direct_text = [](mpz_t* z) -> mpz_srcptr {
      mpz_fib_ui(z[0], mpz_get_ui(z[0]));
      return z[0];
    };
    all.push_back(w);
  }
  // Built on large products: the size is n itself for n!, 3^n and F(n).
  auto by_n = [&](const char* family, const char* op, std::vector<std::size_t> ns, bool base3,
                  std::function<const char*(const Texts&)> ex, void (*gmp)(mpz_ptr, unsigned long)) {
    for (std::size_t n : ns) {
      Workload w{family, op, n, base3 ? Texts{"3", std::to_string(n)} : Texts{std::to_string(n)}};
      w.export_text = ex;
      w.direct_text = [gmp, base3](mpz_t* z) -> mpz_srcptr {
        gmp(z[0], mpz_get_ui(z[base3 ? 1 : 0]));
        return z[0];
      };
      all.push_back(w);
    }
  };
  by_n("number_theory", "factorial_n", {10000, 100000, 1000000}, false,
       [](const Texts& t) { return gmp_factorial(c(t, 0)); }, mpz_fac_ui);
  by_n("powers", "three_pow_n", {100000, 1000000, 10000000}, true,
       [](const Texts& t) { return gmp_pow(c(t, 0), c(t, 1)); },
       [](mpz_ptr r, unsigned long n) { mpz_ui_pow_ui(r, 3, n); });
  by_n("number_theory", "fibonacci_n", {100000, 1000000, 10000000}, false,
       [](const Texts& t) { return gmp_fibonacci(c(t, 0)); }, mpz_fib_ui);
  return all;
}

// Throughput: every thread calls the same two-operand work on the same texts
// (which are only read); each has its own result slot in the module.
struct Parallel {
  std::string op;
  std::size_t size;
  Texts texts;
  const char* (*ex)(const char*, const char*);
  void (*gmp)(mpz_ptr, mpz_srcptr, mpz_srcptr);
};

std::vector<Parallel> parallel_workloads() {
  std::mt19937_64 rng(8);  // apart from the other workloads' operands
  std::vector<Parallel> all;
  all.push_back({"add", 16, {random_hex(16, rng), random_hex(16, rng)}, gmp_add, mpz_add});
  all.push_back({"mul", 1000000, {random_hex(1000000, rng), random_hex(1000000, rng)}, gmp_mul, mpz_mul});
  return all;
}

// What `threads` threads calling work() over and over from one start for
// about a window achieve together.
struct Throughput {
  // Calls per second of wall time: the sum of each thread's calls over its
  // own span from the start to the end of its last call, so that no thread
  // idles in the figure while others finish.
  double calls_per_second = 0;
  // CPU time per call over all threads: where it grows with the threads, the
  // calls contend (caches, memory, locks); where only the wall figure falls
  // short, the threads did not get a CPU each (other work on the machine).
  double cpu_ns_per_call = 0;
};

double thread_cpu_seconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + t.tv_nsec * 1e-9;
}

// Google Benchmark's Threads() gives each thread a fixed count and averages
// their times instead, which overstates throughput when threads outnumber
// free CPUs. Each thread calls once before the start, so that its first
// call's set-up is not timed.
Throughput measure_threads(int threads, std::chrono::duration<double> window, const std::function<void()>& work) {
  using Clock = std::chrono::steady_clock;
  std::atomic<int> ready{0};
  std::atomic<bool> go{false}, stop{false};
  Clock::time_point start;
  std::vector<double> rates(threads), cpu(threads);
  std::vector<std::size_t> counts(threads);
  std::vector<std::thread> pool;
  for (int i = 0; i < threads; ++i)
    pool.emplace_back([&, i] {
      work();
      ready.fetch_add(1);
      while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
      const double cpu_start = thread_cpu_seconds();
      std::size_t calls = 0;
      do {
        work();
        ++calls;
      } while (!stop.load(std::memory_order_relaxed));
      rates[i] = calls / std::chrono::duration<double>(Clock::now() - start).count();
      cpu[i] = thread_cpu_seconds() - cpu_start;
      counts[i] = calls;
    });
  while (ready.load() < threads) std::this_thread::yield();
  start = Clock::now();
  go.store(true, std::memory_order_release);
  std::this_thread::sleep_for(window);
  stop.store(true);
  for (std::thread& t : pool) t.join();
  Throughput out;
  double cpu_total = 0;
  std::size_t calls = 0;
  for (int i = 0; i < threads; ++i) {
    out.calls_per_second += rates[i];
    cpu_total += cpu[i];
    calls += counts[i];
  }
  out.cpu_ns_per_call = cpu_total / calls * 1e9;
  return out;
}

// A shared machine's speed drifts by tens of percent over seconds, so one
// thread and many are measured in pairs of short windows close together, the
// order alternating, and each pair gives a ratio; the figures are medians.
constexpr std::chrono::milliseconds kWindow{125};
constexpr int kPairs = 4;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void run_parallel(benchmark::State& state, const std::function<void()>& work) {
  const int threads = int(state.range(0));
  std::vector<double> one, many, ratio, cpu_ratio;
  for (auto _ : state) {
    for (int pair = 0; pair < kPairs; ++pair) {
      Throughput a, b;
      if (pair % 2) {
        b = measure_threads(threads, kWindow, work);
        a = measure_threads(1, kWindow, work);
      } else {
        a = measure_threads(1, kWindow, work);
        b = measure_threads(threads, kWindow, work);
      }
      one.push_back(a.calls_per_second);
      many.push_back(b.calls_per_second);
      ratio.push_back(b.calls_per_second / a.calls_per_second);
      cpu_ratio.push_back(b.cpu_ns_per_call / a.cpu_ns_per_call);
    }
    // The iteration's time is wall time per call of all threads together.
    state.SetIterationTime(1 / median(many));
  }
  state.counters["one_thread_calls_per_second"] = median(one);
  state.counters["calls_per_second"] = median(many);
  state.counters["ratio"] = median(ratio);
  state.counters["cpu_ratio"] = median(cpu_ratio);
  state.counters["threads"] = threads;
}

void run_parallel_export(benchmark::State& state, const Parallel& p) {
  const char *a = p.texts[0].c_str(), *b = p.texts[1].c_str();
  run_parallel(state, [&] { benchmark::DoNotOptimize(p.ex(a, b)); });
}

void run_parallel_direct(benchmark::State& state, const Parallel& p) {
  const char *a = p.texts[0].c_str(), *b = p.texts[1].c_str();
  run_parallel(state, [&] {
    mpz_t x, y;
    mpz_init_set_str(x, a, 0);
    mpz_init_set_str(y, b, 0);
    p.gmp(x, x, y);
    char* s = mpz_get_str(nullptr, 16, x);
    benchmark::DoNotOptimize(s);
    gmp_free(s, std::strlen(s) + 1);
    mpz_clear(x);
    mpz_clear(y);
  });
}

int throughput_threads() {
  const char* setting = std::getenv("QUORIX_BENCH_THREADS");
  const int n = setting ? std::atoi(setting) : 0;
  return n > 1 ? n : 8;
}

// Writes each workload as a header line "family op size count out" and then
// its operand texts, one a line.
int write_operands(const char* path) {
  std::ofstream out(path);
  for (const Workload& w : workloads()) {
    out << w.family << ' ' << w.op << ' ' << w.size << ' ' << w.texts.size() << ' '
        << (w.direct_real ? "real" : w.out_base == 10 ? "dec" : "hex") << '\n';
    for (const std::string& t : w.texts) out << t << '\n';
  }
  return out ? 0 : 1;
}

long rss_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
  return -1;
}

// Peak resident memory that one 10^6-hex-digit multiply adds on top of its
// operand texts, in KiB. Run in a fresh process for each side.
int peak(const std::string& side) {
  std::mt19937_64 rng(7);
  const std::string a = random_hex(1000000, rng), b = random_hex(1000000, rng);
  std::ofstream("/proc/self/clear_refs") << "5";  // resets the high-water mark
  const long base = rss_kib("VmRSS:");
  std::size_t length = 0;
  if (side == "quorix") {
    length = std::strlen(gmp_mul(a.c_str(), b.c_str()));
  } else {
    mpz_t x, y;
    mpz_init_set_str(x, a.c_str(), 0);
    mpz_init_set_str(y, b.c_str(), 0);
    mpz_mul(x, x, y);
    char* s = mpz_get_str(nullptr, 16, x);
    length = std::strlen(s);
    gmp_free(s, length + 1);
    mpz_clear(x);
    mpz_clear(y);
  }
  std::printf("peak %s %ld KiB (%zu digits)\n", side.c_str(), rss_kib("VmHWM:") - base, length);
  return 0;
}

// Keeps every median and prints export/direct per workload at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      const bool single = r.run_type == Run::RT_Iteration && r.repetitions <= 1;
      if (!single && r.aggregate_name != "median") continue;
      if (r.counters.count("ratio"))
        scaling_[r.run_name.function_name] = r.counters;
      else
        medians_[r.run_name.function_name] = r.GetAdjustedRealTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-40s %14s %14s %8s\n", "workload", "quorix ns", "gmp ns", "ratio");
    for (const auto& [name, t] : medians_) {
      const std::string suffix = "/quorix";
      if (name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix)) continue;
      const std::string stem = name.substr(0, name.size() - suffix.size());
      const auto direct = medians_.find(stem + "/gmp");
      if (direct == medians_.end()) continue;
      std::printf("%-40s %14.1f %14.1f %8.3f\n", stem.c_str(), t, direct->second, t / direct->second);
    }
    if (scaling_.empty()) return;
    std::printf("\n%-28s %8s %14s %14s %8s %9s\n", "throughput", "threads", "calls/s", "one thread", "ratio",
                "cpu/call");
    for (const auto& [name, c] : scaling_)
      std::printf("%-28s %8.0f %14.0f %14.0f %8.2f %9.2f\n", name.c_str(), double(c.at("threads")),
                  double(c.at("calls_per_second")), double(c.at("one_thread_calls_per_second")),
                  double(c.at("ratio")), double(c.at("cpu_ratio")));
  }

 private:
  std::map<std::string, double> medians_;
  std::map<std::string, benchmark::UserCounters> scaling_;  // the threads/ rows
};

}  // namespace

int main(int argc, char** argv) {
  mp_get_memory_functions(nullptr, nullptr, &gmp_free);
  if (argc == 3 && !std::strcmp(argv[1], "--operands")) return write_operands(argv[2]);
  if (argc == 3 && !std::strcmp(argv[1], "--peak")) return peak(argv[2]);

  static const std::vector<Workload> all = workloads();
  for (const Workload& w : all) {
    benchmark::RegisterBenchmark((w.name() + "/quorix").c_str(), run_export, std::cref(w));
    benchmark::RegisterBenchmark((w.name() + "/gmp").c_str(), run_direct, std::cref(w));
  }
  static const std::vector<Parallel> parallel = parallel_workloads();
  const int threads = throughput_threads();
  for (const Parallel& p : parallel) {
    const std::string stem = "threads/" + p.op + "/" + std::to_string(p.size);
    benchmark::RegisterBenchmark((stem + "/quorix").c_str(), run_parallel_export, std::cref(p))
        ->Arg(threads)->Iterations(1)->UseManualTime();
    benchmark::RegisterBenchmark((stem + "/gmp").c_str(), run_parallel_direct, std::cref(p))
        ->Arg(threads)->Iterations(1)->UseManualTime();
  }
  // More threads than CPUs to run on share them: the report says how many.
  cpu_set_t allowed;
  const int cpus = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 0;
  benchmark::AddCustomContext("cpus_allowed", std::to_string(cpus));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
