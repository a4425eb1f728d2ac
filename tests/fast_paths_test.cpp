// The module's fast paths against the host's own GMP on random huge operands:
// sizes just around every crossover, balanced and unbalanced, signs, and
// values with long runs of zero and one bits where carries go wrong. ctest
// runs it twice, on FLINT's products where the CPU has them and with
// QUORIX_FLINT=off, so both paths give the same answers.
#include <gmp.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernels/crossovers.h"
#include "module.h"

namespace {

const Module& module() {
  static Module m;
  return m;
}

struct Host {
  gmp_randstate_t state;
  Host() {
    gmp_randinit_default(state);
    gmp_randseed_ui(state, 13);
  }
  ~Host() { gmp_randclear(state); }
};

Host& host() {
  static Host h;
  return h;
}

std::string hex(mpz_srcptr z) {
  std::vector<char> s(mpz_sizeinbase(z, 16) + 2);
  mpz_get_str(s.data(), 16, z);
  std::string t = s.data();
  return t[0] == '-' ? "-0x" + t.substr(1) : "0x" + t;
}

// A value of exactly `limbs` 64-bit limbs, random or of long bit runs.
void random_limbs(mpz_ptr z, long limbs, bool runs, bool negative) {
  const mp_bitcnt_t bits = mp_bitcnt_t(limbs) * 64;
  if (runs)
    mpz_rrandomb(z, host().state, bits);
  else
    mpz_urandomb(z, host().state, bits);
  mpz_setbit(z, bits - 1);
  if (negative) mpz_neg(z, z);
}

struct Integers {
  mpz_t a, b, want;
  Integers() { mpz_inits(a, b, want, nullptr); }
  ~Integers() { mpz_clears(a, b, want, nullptr); }
};

TEST(FastPaths, ProductsAroundTheCrossoversAreGmps) {
  auto mul = module().get<qx_tt_t>("gmp_mul");
  const long p = quorix::kFastProductLimbs, s = quorix::kFastSquareLimbs;
  // Limbs of the smaller and the larger operand.
  const std::vector<std::pair<long, long>> sizes = {
      {p - 1, p - 1}, {p, p}, {p + 1, p + 1}, {p - 1, 5 * p}, {p, 3 * p + 7}, {p + 1, 40 * p},
      {s - 1, s - 1}, {s, s}, {s + 1, s + 1}, {3 * s, 3 * s}, {70000, 70001}};
  Integers z;
  int k = 0;
  for (const auto& [small, large] : sizes) {
    for (bool square : {false, true}) {
      if (square && small != large) continue;
      ++k;
      random_limbs(z.a, large, k % 3 == 0, k % 2 == 0);
      if (square)
        mpz_set(z.b, z.a);
      else
        random_limbs(z.b, small, k % 4 == 1, k % 5 == 0);
      mpz_mul(z.want, z.a, z.b);
      const std::string a = hex(z.a), b = hex(z.b);
      // Both orders: the module puts the larger operand first itself.
      EXPECT_EQ(mul(a.c_str(), b.c_str()), hex(z.want)) << small << " x " << large << (square ? " square" : "");
      EXPECT_EQ(mul(b.c_str(), a.c_str()), hex(z.want)) << large << " x " << small;
    }
  }
}

// All ones times all ones carries through every limb of the product.
TEST(FastPaths, ProductsOfExtremeValues) {
  auto mul = module().get<qx_tt_t>("gmp_mul");
  Integers z;
  for (long limbs : {quorix::kFastProductLimbs, quorix::kFastSquareLimbs, 20000L}) {
    mpz_ui_pow_ui(z.a, 2, 64 * limbs);
    mpz_sub_ui(z.a, z.a, 1);
    mpz_mul_2exp(z.b, z.a, 64);  // low limb zero
    mpz_add_ui(z.b, z.b, 1);
    for (mpz_srcptr x : {static_cast<mpz_srcptr>(z.a), static_cast<mpz_srcptr>(z.b)}) {
      mpz_mul(z.want, x, z.a);
      const std::string tx = hex(x), ta = hex(z.a);
      EXPECT_EQ(mul(tx.c_str(), ta.c_str()), hex(z.want)) << limbs;
    }
  }
}

// A product whose working memory (FLINT's buffer, 64 MiB) is a mapping of
// its own, for huge pages.
TEST(FastPaths, ProductsInBlocksMappedForHugePagesAreGmps) {
  auto mul = module().get<qx_tt_t>("gmp_mul");
  Integers z;
  random_limbs(z.a, 1 << 19, false, false);
  random_limbs(z.b, (1 << 19) - 5, true, true);
  mpz_mul(z.want, z.a, z.b);
  const std::string a = hex(z.a), b = hex(z.b);
  EXPECT_EQ(mul(a.c_str(), b.c_str()), hex(z.want));
}

// GMP's own division, roots and gcd take their large products from the
// module too: operands from just past the crossovers to where those
// algorithms nest many products, balanced and not, signs, bit runs, and a
// gcd as large as the operands.
TEST(FastPaths, GmpsOwnAlgorithmsOnTheProductsAreGmps) {
  const Module& m = module();
  auto div = m.get<qx_tt_t>("gmp_div");
  auto mod = m.get<qx_tt_t>("gmp_mod");
  auto sqrt = m.get<qx_t_t>("gmp_sqrt");
  auto sqrtrem = m.get<qx_t_t>("gmp_sqrtrem");
  auto root = m.get<qx_tt_t>("gmp_root");
  auto rootrem = m.get<qx_tt_t>("gmp_rootrem");
  auto gcd = m.get<qx_tt_t>("gmp_gcd");
  auto lcm = m.get<qx_tt_t>("gmp_lcm");
  const long p = quorix::kFastProductLimbs;
  Integers z;
  mpz_t g, r;
  mpz_inits(g, r, nullptr);
  int k = 0;
  // Limbs of the divisor and of the quotient.
  for (const auto& [dn, qn] : std::vector<std::pair<long, long>>{
           {p, p}, {2 * p + 3, 2 * p}, {3000, 3000}, {3000, 700}, {700, 9000}, {20000, 20000}, {20000, 1}}) {
    ++k;
    random_limbs(z.a, dn + qn, k % 3 == 0, k % 2 == 0);
    random_limbs(z.b, dn, k % 4 == 1, k % 5 == 0);
    const std::string a = hex(z.a), b = hex(z.b), where = std::to_string(dn) + "/" + std::to_string(qn);
    mpz_tdiv_qr(z.want, r, z.a, z.b);
    EXPECT_EQ(div(a.c_str(), b.c_str()), hex(z.want)) << where;
    EXPECT_EQ(mod(a.c_str(), b.c_str()), hex(r)) << where;
    mpz_abs(z.a, z.a);
    const std::string abs_a = hex(z.a);
    mpz_sqrtrem(z.want, r, z.a);
    EXPECT_EQ(sqrt(abs_a.c_str()), hex(z.want)) << where;
    EXPECT_EQ(sqrtrem(abs_a.c_str()), hex(r)) << where;
    mpz_rootrem(z.want, r, z.a, 3 + 2 * (k % 2));
    const std::string n = std::to_string(3 + 2 * (k % 2));
    EXPECT_EQ(root(abs_a.c_str(), n.c_str()), hex(z.want)) << where;
    EXPECT_EQ(rootrem(abs_a.c_str(), n.c_str()), hex(r)) << where;
    // a and b times a common factor of dn limbs.
    random_limbs(g, dn, k % 2 == 1, false);
    mpz_mul(z.a, z.a, g);
    mpz_mul(z.b, z.b, g);
    const std::string ga = hex(z.a), gb = hex(z.b);
    mpz_gcd(z.want, z.a, z.b);
    EXPECT_EQ(gcd(ga.c_str(), gb.c_str()), hex(z.want)) << where;
    mpz_lcm(z.want, z.a, z.b);
    EXPECT_EQ(lcm(ga.c_str(), gb.c_str()), hex(z.want)) << where;
  }
  mpz_clears(g, r, nullptr);
}

// The next prime above a word, found without GMP below 2^64 - 59: every
// length of word, the ends of the range, and strong pseudoprimes (to the
// bases 2 and 3; 2, 3, 5, 7; and the primes up to 23) as the first
// candidate.
TEST(FastPaths, NextPrimesOfOneWordAreGmps) {
  auto next = module().get<qx_t_t>("gmp_probab_nextprime");
  Integers z;
  std::vector<std::string> values = {"0",
                                     "1",
                                     "2",
                                     "3",
                                     "1373652",
                                     "3215031750",
                                     "3825123056546413050",
                                     "0xfffffffb",
                                     "0x7fffffffffffffff",
                                     "0xffffffffffffffc4",
                                     "0xffffffffffffffc5",
                                     "0xffffffffffffffff"};
  for (int bits = 1; bits <= 64; ++bits)
    for (int k = 0; k < 40; ++k) {
      mpz_urandomb(z.a, host().state, bits);
      values.push_back(hex(z.a));
    }
  for (const std::string& v : values) {
    mpz_set_str(z.a, v.c_str(), 0);
    mpz_nextprime(z.want, z.a);
    EXPECT_EQ(next(v.c_str()), hex(z.want)) << v;
  }
}

// GMP's prime test on a word, answered without GMP: its verdicts (2 below
// 35 2^46, where GMP counts its Baillie-PSW test as proof, 1 above, 0 for
// composites, whatever the rounds) at the ends of those ranges and on strong
// pseudoprimes, as the module's GMP 6.3.0 gave them; and on random words and
// primes of every length against the host's GMP, which agrees on which are
// prime (the host's own bound for 2 may differ).
TEST(FastPaths, PrimeTestsOfOneWordAreGmps) {
  auto prime = module().get<qx_tr_r>("gmp_probab_prime");
  struct Case {
    const char* n;
    double reps, want;
  };
  const Case cases[] = {{"0", 25, 0},
                        {"1", 25, 0},
                        {"-2", 25, 2},
                        {"1000003", 25, 2},
                        {"1373653", 25, 0},
                        {"3215031751", 25, 0},
                        {"2462906046218231", 25, 2},
                        {"-2462906046218231", 1, 2},
                        {"2462906046218251", 25, 1},
                        {"2462906046218251", 0, 1},
                        {"2462906046218251", 1e300, 1},
                        {"3825123056546413051", 25, 0},
                        {"18446744073709551557", 64, 1},
                        {"0xffffffffffffffff", 25, 0}};
  for (const Case& c : cases) EXPECT_EQ(prime(c.n, c.reps), c.want) << c.n << ", " << c.reps << " rounds";
  Integers z;
  for (int bits = 2; bits <= 64; ++bits)
    for (int k = 0; k < 20; ++k) {
      mpz_urandomb(z.a, host().state, bits);
      if (k % 2) mpz_nextprime(z.a, z.a);
      if (mpz_sizeinbase(z.a, 2) > 64) continue;
      if (k % 3 == 0) mpz_neg(z.a, z.a);
      const std::string n = hex(z.a);
      const double got = prime(n.c_str(), 25);
      EXPECT_EQ(got > 0, mpz_probab_prime_p(z.a, 25) > 0) << n;
      if (got > 0) EXPECT_EQ(got, mpz_cmpabs_ui(z.a, 35UL << 46) < 0 ? 2 : 1) << n;
    }
}

// Powers by squaring: results just around the size where they leave GMP,
// bases with powers of two in them, negative bases, odd and even exponents.
TEST(FastPaths, PowersAreGmps) {
  auto pow = module().get<qx_tt_t>("gmp_pow");
  Integers z;
  const long edge = long(quorix::kFastPowerLimbs);
  struct Case {
    const char* base;
    unsigned long e;
  };
  std::vector<Case> cases = {{"3", 1000000}, {"-3", 999999}, {"0xfffffffffffffff1", (unsigned long)edge - 1},
                             {"0xfffffffffffffff1", (unsigned long)edge}, {"0xfffffffffffffff1", (unsigned long)edge + 1},
                             {"0x60", 2 * (unsigned long)edge + 3}, {"0x100000000", 100000}, {"-12", 300001}};
  random_limbs(z.a, 7, true, true);
  const std::string seven = hex(z.a);
  cases.push_back({seven.c_str(), (unsigned long)edge / 7 + 1});
  cases.push_back({seven.c_str(), 30 * (unsigned long)edge / 7});
  for (const Case& c : cases) {
    mpz_set_str(z.a, c.base, 0);
    mpz_pow_ui(z.want, z.a, c.e);
    EXPECT_EQ(pow(c.base, std::to_string(c.e).c_str()), hex(z.want)) << c.base << "^" << c.e;
  }
}

// Where the odd part's recursion stops for GMP, and far past it.
TEST(FastPaths, FactorialsAreGmps) {
  auto factorial = module().get<qx_t_t>("gmp_factorial");
  Integers z;
  // The smallest n whose n! passes the size where it leaves GMP, estimated
  // as the module does.
  unsigned long edge = 2;
  while (double(edge) * (64 - __builtin_clzl(edge) - 1) / 64 < quorix::kFastFactorialLimbs) ++edge;
  for (unsigned long n : {edge - 1, edge, edge + 1, 2 * edge - 1, 2 * edge, 2 * edge + 1, 100000UL, 262144UL, 300001UL}) {
    mpz_fac_ui(z.want, n);
    EXPECT_EQ(factorial(std::to_string(n).c_str()), hex(z.want)) << n;
  }
}

// Doubling from the two halves' F(h) and F(h-1): every parity of n and h.
TEST(FastPaths, FibonacciNumbersAreGmps) {
  auto fibonacci = module().get<qx_t_t>("gmp_fibonacci");
  Integers z;
  const unsigned long edge = (unsigned long)(quorix::kFastFibonacciLimbs * 64 / 0.6942419136306174);
  for (unsigned long n : {edge - 1, edge, edge + 1, edge + 2, 2 * edge + 3, 1000000UL, 1048576UL, 1048577UL}) {
    mpz_fib_ui(z.want, n);
    EXPECT_EQ(fibonacci(std::to_string(n).c_str()), hex(z.want)) << n;
  }
}

// Long decimal texts, read by halves: lengths around where that starts and
// where a level is added, one with halves on two threads, then shorter and
// longer ones that take the powers the thread kept for a text cut into
// pieces of the same size; runs of zeros across the joins, all nines, a
// power of ten, a sign, blanks.
TEST(FastPaths, LongDecimalTextsReadAsGmpReadsThem) {
  auto tohex = module().get<qx_t_t>("gmp_tohex");
  Integers z;
  const std::size_t edge = quorix::kDecimalReadBasecaseDigits, leaf = quorix::kDecimalReadLeafDigits;
  std::vector<std::string> texts;
  for (std::size_t n : {edge + 1, 4 * leaf, 4 * leaf + 1, 3 * edge + 17, 2 * quorix::kThreadedDecimalDigits + 3,
                        16 * leaf, 4 * leaf - 7, 16 * leaf - 5}) {
    std::string t(n, '0');
    for (std::size_t i = 0; i < n; ++i) t[i] = char('0' + gmp_urandomm_ui(host().state, 10));
    t[0] = '7';
    // Zeros at the top of every low half.
    for (std::size_t i = n / 2; i < n / 2 + 40 && i < n; ++i) t[i] = '0';
    texts.push_back(t);
  }
  texts.push_back(std::string(edge + 5, '9'));
  texts.push_back("1" + std::string(2 * edge, '0'));
  texts.push_back("-" + texts[1]);
  texts.push_back("  " + texts[2].substr(0, 100) + " " + texts[2].substr(100) + "\n");
  for (const std::string& t : texts) {
    ASSERT_EQ(mpz_set_str(z.want, t.c_str(), 10), 0);
    EXPECT_EQ(tohex(t.c_str()), hex(z.want)) << t.size() << " digits";
  }
}

}  // namespace

// Decimal text below the halves, both ways: digit counts at the 19-digit
// chunks, at the levels of the writer's division tree (where a piece of
// kDecimalBasecaseDigits 2^k gains a level) and where reading leaves its
// basecase, each as 10^d, 10^d - 1 of either sign, 2^k and 2^k - 1 of
// about d digits, random digits with zero chunks at the chunk edges, and 9s
// then 0s at the top split.
TEST(FastPaths, DecimalTextsOfEverySizeAreWrittenAndReadAsGmpDoes) {
  auto todec = module().get<qx_t_t>("gmp_todec");
  auto tohex = module().get<qx_t_t>("gmp_tohex");
  Integers z;
  const unsigned long base = quorix::kDecimalBasecaseDigits;
  std::vector<unsigned long> counts = {1, 2, 18, 19, 20, 21, 37, 38, 39, 57, 58, 95, 96, 397, 398};
  for (unsigned long d : {base, 2 * base, 4 * base, 16 * base, quorix::kDecimalReadBasecaseDigits})
    for (unsigned long near : {d - 19, d - 1, d, d + 1, d + 19}) counts.push_back(near);
  for (unsigned long d : counts) {
    std::vector<std::string> texts;
    std::string nines(d, '9');
    texts.push_back("1" + std::string(d, '0'));
    texts.push_back(nines);
    texts.push_back("-" + nines);
    // Random digits; every third chunk of 19, counted from the low end, zeros.
    std::string digits(d, '0');
    for (unsigned long i = 0; i < d; ++i)
      if ((d - 1 - i) / 19 % 3 != 1) digits[i] = char('0' + gmp_urandomm_ui(host().state, 10));
    digits[0] = '8';
    texts.push_back(digits);
    texts.push_back(nines.substr(0, d - d / 2) + std::string(d / 2, '0'));
    for (const std::string& t : texts) {
      ASSERT_EQ(mpz_set_str(z.want, t.c_str(), 10), 0);
      EXPECT_EQ(todec(hex(z.want).c_str()), t) << d << " digits";
      EXPECT_EQ(tohex(t.c_str()), hex(z.want)) << d << " digits";
    }
    const mp_bitcnt_t bits = mp_bitcnt_t(double(d) * 3.321928094887362);
    mpz_set_ui(z.a, 0);
    mpz_setbit(z.a, bits);
    for (int minus = 0; minus < 2; ++minus) {
      mpz_sub_ui(z.a, z.a, minus);
      std::vector<char> want(mpz_sizeinbase(z.a, 10) + 2);
      mpz_get_str(want.data(), 10, z.a);
      EXPECT_EQ(todec(hex(z.a).c_str()), std::string(want.data())) << "2^" << bits << " - " << minus;
      EXPECT_EQ(tohex(want.data()), hex(z.a)) << "2^" << bits << " - " << minus;
    }
  }
}

// Decimal writing by halves: sizes around where it starts and around the
// powers of two of its pieces, and values whose digits are long runs of 9s
// and 0s, where a quotient one off shows as a wrong digit at a seam.
TEST(FastPaths, LongDecimalTextsAreWrittenAsGmpWritesThem) {
  auto todec = module().get<qx_t_t>("gmp_todec");
  Integers z;
  const long edge = long(quorix::kFastDecimalWriteLimbs);
  const std::size_t leaf = quorix::kDecimalLeafDigits;
  auto expect_gmps = [&](mpz_srcptr v, const char* what) {
    std::vector<char> want(mpz_sizeinbase(v, 10) + 2);
    mpz_get_str(want.data(), 10, v);
    const std::string a = hex(v);
    EXPECT_EQ(todec(a.c_str()), std::string(want.data())) << what << ", " << mpz_sizeinbase(v, 2) << " bits";
  };
  for (long limbs : {edge - 1, edge, edge + 1, 3 * edge + 5}) {
    random_limbs(z.a, limbs, limbs % 2 == 0, limbs % 3 == 0);
    expect_gmps(z.a, "random");
  }
  // Below that edge a thread's first value of a size goes by GMP's
  // divisions, its second makes tables and its third takes them: each three
  // times, around where that starts and up to the edge.
  const long kept_edge = long(quorix::kKeptDecimalWriteLimbs);
  for (long limbs : {kept_edge - 1, kept_edge, kept_edge + 1, edge - 1}) {
    random_limbs(z.a, limbs, limbs % 2 == 1, limbs % 3 == 1);
    mpz_ui_pow_ui(z.b, 10, std::size_t(double(limbs) * 64 * 0.30103));
    mpz_sub_ui(z.b, z.b, 1);
    for (int round = 0; round < 3; ++round) {
      expect_gmps(z.a, "random, again");
      expect_gmps(z.b, "10^n - 1, again");
    }
  }
  // Digit counts at and just past 3/4 leaf 2^k, where a level is added.
  for (std::size_t digits : {16 * leaf, 24 * leaf, 24 * leaf + 1, 48 * leaf + 1}) {
    mpz_ui_pow_ui(z.a, 10, digits);
    expect_gmps(z.a, "10^n");
    mpz_sub_ui(z.b, z.a, 1);
    expect_gmps(z.b, "10^n - 1");
    mpz_add_ui(z.b, z.a, 1);
    mpz_neg(z.b, z.b);
    expect_gmps(z.b, "-(10^n + 1)");
    // 9s down to the middle, then 0s; and 1, then 0s, then 9s.
    mpz_ui_pow_ui(z.b, 10, digits / 2);
    mpz_sub(z.want, z.a, z.b);
    expect_gmps(z.want, "9s then 0s");
    mpz_ui_pow_ui(z.b, 10, digits / 3);
    mpz_sub_ui(z.b, z.b, 1);
    mpz_add(z.want, z.a, z.b);
    expect_gmps(z.want, "1, 0s, 9s");
  }
  mpz_ui_pow_ui(z.a, 5, 24 * leaf);
  expect_gmps(z.a, "5^n");
  // The thread keeps the powers of its last long text for the next values
  // that their top level splits too: 144,000 digits make pieces of 6,000 and
  // a top level of 96,000; then sizes at both ends of what those serve, and
  // past them, which make new ones.
  for (std::size_t digits : {144000, 96001, 96000, 144000, 120000, 144001, 143999}) {
    mpz_ui_pow_ui(z.a, 10, digits);
    mpz_sub_ui(z.b, z.a, 1);
    expect_gmps(z.b, "10^n - 1");
    mpz_ui_pow_ui(z.b, 10, digits - 1);
    mpz_neg(z.b, z.b);
    expect_gmps(z.b, "-10^(n - 1)");
    random_limbs(z.want, long(double(digits) * 3.3219 / 64), false, false);
    mpz_tdiv_r(z.want, z.want, z.a);
    mpz_ui_pow_ui(z.b, 10, digits / 3);
    mpz_tdiv_q(z.want, z.want, z.b);
    mpz_mul(z.want, z.want, z.b);
    expect_gmps(z.want, "random, then 0s");
  }
}

// Roots of up to two words from the operand's logarithm: operand sizes around
// where that starts and far past it, roots of 2 to 128 bits, perfect powers and their
// neighbours (where the bounded powers cannot tell and the power itself is
// taken), and negative operands of odd degree.
TEST(FastPaths, RootsOfUpToTwoWordsAreGmps) {
  auto root = module().get<qx_tt_t>("gmp_root");
  auto rootrem = module().get<qx_tt_t>("gmp_rootrem");
  mpz_t a, r, want, rest;
  mpz_inits(a, r, want, rest, nullptr);
  for (const unsigned long bits : {4000ul, 4096ul, 4200ul, 100000ul, 1000000ul}) {
    for (const unsigned long root_bits : {2ul, 17ul, 32ul, 33ul, 53ul, 63ul, 64ul, 65ul, 96ul, 127ul, 128ul}) {
      const unsigned long n = (bits + root_bits - 1) / root_bits;
      for (int kind = 0; kind < 4; ++kind) {
        if (kind == 0) {
          mpz_urandomb(a, host().state, bits);
          mpz_setbit(a, bits - 1);
        } else {
          // r^n - 1, r^n, r^n + 1 for a random root of root_bits bits.
          mpz_urandomb(r, host().state, root_bits);
          mpz_setbit(r, root_bits - 1);
          mpz_pow_ui(a, r, n);
          if (kind == 1) mpz_sub_ui(a, a, 1);
          if (kind == 3) mpz_add_ui(a, a, 1);
        }
        if (n % 2 == 1 && kind % 2 == 1) mpz_neg(a, a);
        mpz_rootrem(want, rest, a, n);
        mpz_abs(rest, rest);
        const std::string degree = std::to_string(n);
        EXPECT_EQ(root(hex(a).c_str(), degree.c_str()), hex(want)) << bits << " bits, degree " << n << ", kind " << kind;
        EXPECT_EQ(rootrem(hex(a).c_str(), degree.c_str()), hex(rest)) << bits << " bits, degree " << n << ", kind " << kind;
      }
    }
  }
  mpz_clears(a, r, want, rest, nullptr);
}

// Long texts are ordered, signed and told odd or even from their digits:
// equal and neighbouring values in every base, either case of hex, blanks
// among the digits, leading zeros, signs, and invalid texts (zero).
TEST(FastPaths, LongTextsCompareAsGmpOrdersThem) {
  auto compare = module().get<qx_tt_r>("gmp_compare");
  auto abscompare = module().get<qx_tt_r>("gmp_abscompare");
  auto sign = module().get<qx_t_r>("gmp_sign");
  auto odd = module().get<qx_t_r>("gmp_odd");
  auto min = module().get<qx_tt_t>("gmp_min");
  auto todec = module().get<qx_t_t>("gmp_todec");
  auto text = [](mpz_srcptr z, int form) {
    const int bases[] = {10, 16, 16, 8, 2, 10};
    const int base = bases[form];
    std::vector<char> s(mpz_sizeinbase(z, base) + 2);
    mpz_get_str(s.data(), form == 2 ? -16 : base, z);
    std::string digits = s.data(), sign;
    if (digits[0] == '-') {
      sign = "-";
      digits = digits.substr(1);
    }
    const char* prefix = base == 16 ? "0x" : base == 8 ? "0" : base == 2 ? "0b" : "";
    if (form == 5)  // blanks among the digits
      for (std::size_t i = 7; i < digits.size(); i += 11) digits.insert(i, " ");
    if (base != 10) digits = "00" + digits;
    return sign + prefix + digits;
  };
  auto sgn = [](double x) { return (x > 0) - (x < 0); };
  mpz_t a, b;
  mpz_inits(a, b, nullptr);
  for (int round = 0; round < 300; ++round) {
    mpz_urandomb(a, host().state, 200 + round * 7);
    mpz_set(b, a);
    if (round % 3 == 1) mpz_add_ui(b, b, round % 2 ? 1 : 2);
    if (round % 3 == 2) mpz_mul_2exp(b, b, round % 5);
    if (round % 4 == 1) mpz_neg(a, a);
    if (round % 8 >= 5) mpz_neg(b, b);
    const std::string x = text(a, round % 6), y = text(b, (round / 6) % 6);
    EXPECT_EQ(sgn(compare(x.c_str(), y.c_str())), sgn(mpz_cmp(a, b))) << x.substr(0, 30) << " vs " << y.substr(0, 30);
    EXPECT_EQ(sgn(abscompare(x.c_str(), y.c_str())), sgn(mpz_cmpabs(a, b))) << x.substr(0, 30);
    EXPECT_EQ(sign(x.c_str()), mpz_sgn(a)) << x.substr(0, 30);
    EXPECT_EQ(odd(y.c_str()), mpz_odd_p(b) ? 1.0 : 0.0) << y.substr(0, 30);
    EXPECT_EQ(min(x.c_str(), y.c_str()), hex(mpz_cmp(a, b) < 0 ? a : b)) << x.substr(0, 30);
    std::vector<char> d(mpz_sizeinbase(a, 10) + 2);
    EXPECT_EQ(todec(x.c_str()), std::string(mpz_get_str(d.data(), 10, a))) << x.substr(0, 30);
    // One byte wrong anywhere makes the text zero.
    std::string bad = x;
    bad[bad.size() / 2] = 'z';
    EXPECT_EQ(sgn(compare(bad.c_str(), y.c_str())), -mpz_sgn(b)) << bad.substr(0, 30);
  }
  mpz_clears(a, b, nullptr);
}
