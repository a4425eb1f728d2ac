// FLINT's own routines on the heavy workloads of quorix-bench, the figures
// quorix's fast products are held against. FLINT sits on the module's private
// GMP, which cannot share a process with the system's GMP that quorix-bench
// links, so this program is linked statically on the private GMP, MPFR and
// FLINT alone. It measures what quorix-bench's direct GMP side does: every
// operand read with fmpz_set_str (base 16, or 10 for decimal texts), one
// FLINT operation, the answer written with fmpz_get_str into a fresh buffer,
// buffer and integers released.
//
//   quorix-flint-anchor OPERANDS [google benchmark flags]
//
// OPERANDS is the file of `quorix-bench --operands`; the benchmarks carry its
// workload names with /flint in place of /quorix and /gmp.
#include <benchmark/benchmark.h>
#include <flint/fmpz.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Workload {
  std::string name;
  std::vector<std::string> texts;
  int out_base;
  std::function<void(fmpz*)> op;  // answers in z[0]
};

// The operation of each op, and the smallest size measured: the heavy rows,
// where FLINT's routines are the figures to match.
struct Op {
  std::size_t from;
  std::function<void(fmpz*)> run;
};
const std::map<std::string, Op>& ops() {
  static const std::map<std::string, Op> all = {
      {"mul", {100000, [](fmpz* z) { fmpz_mul(z, z, z + 1); }}},
      {"todec", {100000, [](fmpz*) {}}},
      {"tohex_from_dec", {100000, [](fmpz*) {}}},
      {"factorial_n", {100000, [](fmpz* z) { fmpz_fac_ui(z, fmpz_get_ui(z)); }}},
      {"three_pow_n", {1000000, [](fmpz* z) { fmpz_pow_ui(z, z, fmpz_get_ui(z + 1)); }}},
      {"fibonacci_n", {1000000, [](fmpz* z) { fmpz_fib_ui(z, fmpz_get_ui(z)); }}},
  };
  return all;
}

// fmpz_set_str takes no base prefix; skipping it costs nothing.
int set_text(fmpz* z, const std::string& text) {
  const bool hex = !text.compare(0, 2, "0x");
  return fmpz_set_str(z, text.c_str() + (hex ? 2 : 0), hex ? 16 : 10);
}

// Reads the header lines "family op size count out" and their texts.
bool read_operands(const char* path, std::vector<Workload>& out) {
  std::ifstream in(path);
  std::string header;
  while (std::getline(in, header)) {
    std::istringstream fields(header);
    std::string family, op, size, form;
    std::size_t count = 0;
    if (!(fields >> family >> op >> size >> count >> form) || count > 3) return false;
    std::vector<std::string> texts(count);
    for (std::string& t : texts)
      if (!std::getline(in, t)) return false;
    const auto known = ops().find(op);
    if (known == ops().end() || std::stoul(size) < known->second.from) continue;
    for (const std::string& t : texts) {
      fmpz_t z;
      fmpz_init(z);
      const bool read = set_text(z, t) == 0;
      fmpz_clear(z);
      if (!read) return false;
    }
    out.push_back({family + "/" + op + "/" + size, texts, form == "dec" ? 10 : 16, known->second.run});
  }
  return in.eof();
}

void run(benchmark::State& state, const Workload& w) {
  const std::size_t n = w.texts.size();
  for (auto _ : state) {
    fmpz z[3];
    for (std::size_t i = 0; i < n; ++i) {
      fmpz_init(z + i);
      set_text(z + i, w.texts[i]);
    }
    w.op(z);
    char* s = fmpz_get_str(nullptr, w.out_base, z);
    benchmark::DoNotOptimize(s);
    flint_free(s);
    for (std::size_t i = 0; i < n; ++i) fmpz_clear(z + i);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: quorix-flint-anchor OPERANDS [benchmark flags]\n");
    return 2;
  }
  // The FLINT build is compiled for AVX2 and FMA throughout.
  if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) {
    std::fprintf(stderr, "quorix-flint-anchor: this CPU lacks AVX2 or FMA, no FLINT figures\n");
    return 0;
  }
  static std::vector<Workload> all;
  if (!read_operands(argv[1], all)) {
    std::fprintf(stderr, "quorix-flint-anchor: cannot read the operands in %s\n", argv[1]);
    return 1;
  }
  // One thread, FLINT's default, made explicit; QUORIX_BENCH_FLINT_THREADS
  // gives FLINT's pool that many (scripts/bench.sh runs 8).
  const char* threads = std::getenv("QUORIX_BENCH_FLINT_THREADS");
  flint_set_num_threads(threads && std::atoi(threads) > 1 ? std::atoi(threads) : 1);
  benchmark::AddCustomContext("flint_threads", std::to_string(flint_get_num_threads()));
  for (const Workload& w : all) benchmark::RegisterBenchmark((w.name + "/flint").c_str(), run, std::cref(w));
  // Shows in the output which GMP the process runs: the private one.
  benchmark::AddCustomContext("gmp", gmp_version);
  // The rest are Google Benchmark's.
  std::memmove(argv + 1, argv + 2, (argc - 1) * sizeof *argv);
  --argc;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
