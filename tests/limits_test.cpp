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

struct NamedCall {
  const char* what;
  std::function<const char*()> call;
};

TEST(Limits, OperandsGmpWouldSignalOnAreRefused) {
  const NamedCall cases[] = {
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
  for (const NamedCall& c : cases)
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

// The largest operands each work bound accepts, and the smallest it refuses.
TEST(Limits, WorkBoundsKeepModularPowersGcdsAndPrimesShort) {
  auto powmod = module().get<qx_ttt_t>("gmp_powmod");
  auto answered = [](const char* r) { return std::strcmp(r, "0x0") != 0 && std::strcmp(r, "") != 0; };
  auto refused = [](const char* r) { return std::strcmp(r, "0x0") == 0; };
  // Exponent and modulus of 23,537 bits are the most of one size accepted.
  const std::string e_most = text2("gmp_add", power_of_two(23536).c_str(), "1");
  const std::string e_past = text2("gmp_add", power_of_two(23537).c_str(), "1");
  // A modulus of one word still costs a word per exponent bit: 3·10^8 bits
  // at most.
  const std::string e_word = "0x" + std::string(75000001, 'f');
  // Operands of 2^23 bits are the largest whose gcd is taken.
  const std::string g_most = text2("gmp_add", power_of_two(8388607).c_str(), "1");
  const std::string g_past = text2("gmp_add", power_of_two(8388608).c_str(), "1");
  const std::string g_past_odd = text2("gmp_add", g_past.c_str(), "2");
  const std::string big = hex_ones(250000);
  const std::string p2048 = power_of_two(2048), p8192 = power_of_two(8192);
  const NamedCall accepted[] = {
      {"powmod of 23,537 bits", [&] { return powmod("3", e_most.c_str(), e_most.c_str()); }},
      {"powmod with a 10^6-bit modulus and a small exponent", [&] { return powmod("3", "2", big.c_str()); }},
      {"powmod to -1 with a 2^23-bit modulus", [&] { return powmod(g_most.c_str(), "-1", text2("gmp_add", g_most.c_str(), "2")); }},
      {"gcd of two 2^23-bit operands", [&] { return text2("gmp_gcd", g_most.c_str(), text2("gmp_sub", g_most.c_str(), "2")); }},
  };
  for (const NamedCall& c : accepted) in_child(c.what, [&] { return answered(c.call()); });
  const NamedCall past[] = {
      {"powmod of 23,538 bits", [&] { return powmod("3", e_past.c_str(), e_past.c_str()); }},
      {"powmod modulo 3 to a 3·10^8-bit exponent", [&] { return powmod("2", e_word.c_str(), "3"); }},
      {"powmod to -1 past the gcd bound", [&] { return powmod(g_past.c_str(), "-1", g_past_odd.c_str()); }},
      {"gcd past the bound", [&] { return text2("gmp_gcd", g_past.c_str(), g_past_odd.c_str()); }},
      {"lcm past the bound", [&] { return text2("gmp_lcm", g_past.c_str(), g_past_odd.c_str()); }},
      {"next prime above 2^8192", [&] { return text1("gmp_probab_nextprime", p8192.c_str()); }},
  };
  // Past each bound nothing is computed: the refusal comes at once.
  for (const NamedCall& c : past) in_child(c.what, [&] { return refused(c.call()); }, 10);

  in_child("powmod of 3 squared modulo a 10^6-bit modulus is 9", [&] {
    return std::strcmp(powmod("3", "2", big.c_str()), "0x9") == 0;
  });
  in_child("next prime above 2^2048", [&] {
    const std::string r = text1("gmp_probab_nextprime", p2048.c_str());
    return r.size() == p2048.size() && r > p2048 && module().get<qx_tr_r>("gmp_probab_prime")(r.c_str(), 30) > 0;
  });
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
