// Operands that GMP itself would answer with a signal or an abort, and the
// largest results the bounds allow. Each runs in a child process that must
// end normally, with the right answer, within a generous bound: a signal, an
// abort or an overrun fails the test instead of taking the suite down.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "child.h"
#include "module.h"

namespace {

const Module& module() {
  static Module m;
  return m;
}

const char* text1(const char* name, const char* a) { return module().get<qx_t_t>(name)(a); }
const char* text2(const char* name, const char* a, const char* b) { return module().get<qx_tt_t>(name)(a, b); }

std::string hex_ones(std::size_t digits) { return "0x" + std::string(digits, 'f'); }
std::string power_of_two(unsigned long e) {  // 2^e in hex form
  return "0x" + std::string(1, "1248"[e % 4]) + std::string(e / 4, '0');
}

struct Refusal {
  const char* what;
  std::function<const char*()> call;
};

TEST(Limits, OperandsGmpWouldSignalOnAreRefused) {
  const Refusal cases[] = {
      {"div by zero", [] { return text2("gmp_div", "5", "0"); }},
      {"mod by zero", [] { return text2("gmp_mod", "-5", "0x0"); }},
      {"powmod zero modulus", [] { return module().get<qx_ttt_t>("gmp_powmod")("3", "5", "0"); }},
      {"powmod zero modulus, zero exponent", [] { return module().get<qx_ttt_t>("gmp_powmod")("3", "0", "0"); }},
      {"powmod no inverse", [] { return module().get<qx_ttt_t>("gmp_powmod")("6", "-1", "9"); }},
      {"powmod inverse modulo 1", [] { return module().get<qx_ttt_t>("gmp_powmod")("6", "-1", "1"); }},
      {"sqrt of negative", [] { return text1("gmp_sqrt", "-4"); }},
      {"sqrtrem of negative", [] { return text1("gmp_sqrtrem", "-0x1" QX_Z64); }},
      {"root degree 0", [] { return text2("gmp_root", "27", "0"); }},
      {"rootrem degree 0 of 0", [] { return text2("gmp_rootrem", "0", "0"); }},
      {"even root of negative", [] { return text2("gmp_root", "-27", "4"); }},
      {"string of +inf", [] { return module().get<qx_r_t>("gmp_string")(INFINITY); }},
      {"string of nan", [] { return module().get<qx_r_t>("gmp_string")(-NAN); }},
      {"factorial of 2^32-1", [] { return text1("gmp_factorial", "0xffffffff"); }},
      {"fibonacci of 2^32-1", [] { return text1("gmp_fibonacci", "4294967295"); }},
      {"pow 2^(2^32-1)", [] { return text2("gmp_pow", "2", "0xffffffff"); }},
      {"pow of a 256-bit base to 2^20", [] { return text2("gmp_pow", "0x" QX_F64, "0x100000"); }},
  };
  for (const Refusal& c : cases)
    in_child(c.what, [&] { return std::strcmp(c.call(), "0x0") == 0; });
}

TEST(Limits, ResultSizeBoundIsExactForPowersOfTwo) {
  // 2^27 bits is the largest result; a base of 2 meets it exactly.
  in_child("2^(2^27)", [] { return power_of_two(1ul << 27) == text2("gmp_pow", "2", "0x8000000"); });
  in_child("2^(2^27+1)", [] { return std::strcmp(text2("gmp_pow", "2", "0x8000001"), "0x0") == 0; });
  in_child("-2^(2^27-1)", [] {
    return "-" + power_of_two((1ul << 27) - 1) == text2("gmp_pow", "-2", "0x7ffffff");
  });
}

TEST(Limits, CheapBasesAreNeverRefused) {
  in_child("1^(2^32-1)", [] { return std::strcmp(text2("gmp_pow", "1", "0xffffffff"), "0x1") == 0; });
  in_child("(-1)^(2^32-1)", [] { return std::strcmp(text2("gmp_pow", "-1", "0xffffffff"), "-0x1") == 0; });
  in_child("0^(2^32-1)", [] { return std::strcmp(text2("gmp_pow", "-0", "0xffffffff"), "0x0") == 0; });
}

// Hex digits of a result of about `bits` bits, within one digit.
bool about_bits(const char* text, double bits) {
  const double digits = double(std::strlen(text)) - 2;
  return std::fabs(digits - bits / 4) <= 1.5;
}

TEST(Limits, LargestFactorialsAndFibonaccisAreBuilt) {
  // log2(n!) = lgamma(n + 1) / ln 2; F(n) has n log2(phi) bits.
  in_child("5,000,000!", [] {
    return about_bits(text1("gmp_factorial", "5000000"), std::lgamma(5000001.0) / std::log(2.0));
  });
  in_child("6,500,000! is refused", [] { return !std::strcmp(text1("gmp_factorial", "6500000"), "0x0"); });
  in_child("F(193,000,000)", [] {
    return about_bits(text1("gmp_fibonacci", "193000000"), 193000000 * std::log2((1 + std::sqrt(5.0)) / 2));
  });
  in_child("F(194,000,000) is refused", [] { return !std::strcmp(text1("gmp_fibonacci", "194000000"), "0x0"); });
}

TEST(Limits, WorkBoundsKeepModularPowersAndPrimesShort) {
  auto powmod = module().get<qx_ttt_t>("gmp_powmod");
  // 16,000-bit operands are accepted; 40,000-bit ones would take far too long.
  const std::string m16 = hex_ones(4000), m40 = hex_ones(10000);
  in_child("powmod of 16,000 bits", [&] {
    const std::string r = powmod("3", m16.c_str(), m16.c_str());
    return r.size() > 3000 && r.compare(0, 2, "0x") == 0;
  });
  in_child("powmod of 40,000 bits is refused", [&] { return !std::strcmp(powmod("3", m40.c_str(), m40.c_str()), "0x0"); });
  // A huge modulus with a small exponent stays cheap and is answered.
  const std::string big = hex_ones(250000);
  in_child("powmod with a 10^6-bit modulus", [&] { return std::strcmp(powmod("3", "2", big.c_str()), "0x9") == 0; });

  const std::string p2048 = power_of_two(2048), p8192 = power_of_two(8192);
  in_child("next prime above 2^2048", [&] {
    const std::string r = text1("gmp_probab_nextprime", p2048.c_str());
    return r.size() == p2048.size() && r > p2048 && module().get<qx_tr_r>("gmp_probab_prime")(r.c_str(), 30) > 0;
  });
  in_child("next prime above 2^8192 is refused", [&] { return !std::strcmp(text1("gmp_probab_nextprime", p8192.c_str()), "0x0"); });
}

TEST(Limits, RepetitionCountIsCapped) {
  // 2^4423 - 1 is prime; two billion rounds would run for days.
  const std::string m4423 = text2("gmp_sub", power_of_two(4423).c_str(), "1");
  in_child("2^4423-1 with 2147483647 rounds", [&] {
    return module().get<qx_tr_r>("gmp_probab_prime")(m4423.c_str(), 2147483647.0) == 1.0;
  });
}

TEST(Limits, HugeOperandsStayQuick) {
  const std::string big = hex_ones(250000);  // a million bits
  in_child("root of degree 2^32-1", [&] { return !std::strcmp(text2("gmp_root", big.c_str(), "0xffffffff"), "0x1"); });
  in_child("real of a million bits", [&] { return std::isinf(module().get<qx_t_r>("gmp_real")(big.c_str())); });
  in_child("product of two million-bit operands", [&] { return about_bits(text2("gmp_mul", big.c_str(), big.c_str()), 2e6); });
  in_child("gcd of two million-bit operands", [&] { return !std::strcmp(text2("gmp_gcd", big.c_str(), big.c_str()), big.c_str()); });
}

}  // namespace
