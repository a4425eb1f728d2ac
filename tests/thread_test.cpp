// Real-returning exports on eight threads at once, with text-returning calls
// on one more thread: every answer stays right. The TSan stage runs this too.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "module.h"

namespace {

const Module& module() {
  static Module m;
  return m;
}

// Operands large enough that GMP works on heap limbs, not one word.
const std::string kBig = "0x1" + std::string(200, '0') + "1";  // 2^800 + 1
const std::string kPrime = "170141183460469231731687303715884105727";  // 2^127 - 1

TEST(Threads, RealExportsRunBesideTextCalls) {
  const auto compare = module().get<qx_tt_r>("gmp_compare");
  const auto abscompare = module().get<qx_tt_r>("gmp_abscompare");
  const auto sign = module().get<qx_t_r>("gmp_sign");
  const auto even = module().get<qx_t_r>("gmp_even");
  const auto odd = module().get<qx_t_r>("gmp_odd");
  const auto real = module().get<qx_t_r>("gmp_real");
  const auto prime = module().get<qx_tr_r>("gmp_probab_prime");
  const auto mul = module().get<qx_tt_t>("gmp_mul");
  const auto todec = module().get<qx_t_t>("gmp_todec");
  const auto sub = module().get<qx_tt_t>("gmp_sub");

  constexpr int kRounds = 300;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      const std::string negative = "-" + kBig;
      const std::string mine = std::to_string(1000 + t);
      for (int i = 0; i < kRounds; ++i) {
        bool ok = compare(kBig.c_str(), mine.c_str()) > 0 && compare(mine.c_str(), mine.c_str()) == 0 &&
                  abscompare(negative.c_str(), kBig.c_str()) == 0 && sign(negative.c_str()) == -1 &&
                  odd(kBig.c_str()) == 1 && even(mine.c_str()) == (t % 2 == 0) &&
                  real(mine.c_str()) == 1000 + t && real("0x1" "0000000000000") == 4503599627370496.0 &&
                  prime(kPrime.c_str(), 25) == 1 && prime(kBig.c_str(), 10) == 0;
        if (!ok) ++wrong;
      }
    });
  }
  // The one thread that owns the result slot: each answer checked before the
  // next text call replaces it.
  int text_wrong = 0;
  const std::string square = "0x1" + std::string(400, '0');  // 2^1600
  for (int i = 0; i < kRounds; ++i) {
    const std::string big = "0x1" + std::string(200, '0');
    if (std::string(mul(big.c_str(), big.c_str())) != square) ++text_wrong;
    const char* r = sub(square.c_str(), "1");
    if (std::string(todec(r)).size() != 482) ++text_wrong;  // 2^1600 has 482 digits
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(text_wrong, 0);
}

}  // namespace
