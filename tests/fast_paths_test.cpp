// The module's fast paths against the host's own GMP on random huge operands:
// sizes just around every crossover, balanced and unbalanced, signs, and
// values with long runs of zero and one bits where carries go wrong. ctest
// runs it twice, on FLINT's products where the CPU has them and with
// QUORIX_FLINT=off, so both paths give the same answers.
#include <gmp.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crossovers.h"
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

}  // namespace
