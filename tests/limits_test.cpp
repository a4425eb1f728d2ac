// Operands that GMP itself would answer with a signal or an abort, and the
// largest results the bounds allow. Each runs in a child process that must
// end normally, with the right answer, within a generous bound: a signal, an
// abort or an overrun fails the test instead of taking the suite down.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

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
std::string power_of_two(std::size_t e) {  // 2^e in hex form
  return "0x" + std::string(1, "1248"[e % 4]) + std::string(e / 4, '0');
}

// The operand bound, which is also the largest answer: 2^26 bits.
constexpr std::size_t kBoundBits = std::size_t{1} << 26;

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
  // A base of 2 meets the bound exactly.
  in_child("2^(2^26-1)", [] { return power_of_two(kBoundBits - 1) == text2("gmp_pow", "2", "0x3ffffff"); });
  in_child("2^(2^26)", [] { return std::strcmp(text2("gmp_pow", "2", "0x4000000"), "0x0") == 0; });
  in_child("-2^(2^26-1)", [] { return "-" + power_of_two(kBoundBits - 1) == text2("gmp_pow", "-2", "0x3ffffff"); });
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
  in_child("3,318,996!", [] {
    return about_bits(text1("gmp_factorial", "3318996"), std::lgamma(3318997.0) / std::log(2.0));
  });
  in_child("3,318,997! is refused", [] { return !std::strcmp(text1("gmp_factorial", "3318997"), "0x0"); });
  // F(96,664,957) has 2^26 bits, F(96,664,958) one more.
  in_child("F(96,664,957)", [] { return std::strlen(text1("gmp_fibonacci", "96664957")) == 2 + (std::size_t{1} << 24); });
  in_child("F(96,664,958) is refused", [] { return !std::strcmp(text1("gmp_fibonacci", "96664958"), "0x0"); });
}

// Whole seconds a worst case may take before its child is ended: some ten
// times what it takes here, for loaded and sanitized machines, and more
// under an emulator, which runs GMP's own products some ten times slower.
#if defined(QUORIX_EMULATED)
constexpr int kWorstCaseSeconds = 200;
#elif defined(QUORIX_SANITIZED)
constexpr int kWorstCaseSeconds = 60;
#else
constexpr int kWorstCaseSeconds = 20;
#endif

// The heaviest call each bound accepts, with its answer checked, and the
// first it refuses, each in a child with a time limit, several at once.
// That the refusals come before any conversion is shown by fault_test,
// where they take no memory at all.
TEST(Limits, WorstCasesAnswerOrAreRefused) {
  auto powmod = module().get<qx_ttt_t>("gmp_powmod");
  auto real1 = [](const char* f, const char* a) { return module().get<qx_t_r>(f)(a); };
  auto real2 = [](const char* f, const char* a, const char* b) { return module().get<qx_tt_r>(f)(a, b); };
  auto answered = [](const char* r) { return std::strcmp(r, "0x0") != 0 && std::strcmp(r, "") != 0; };
  auto refused = [](const char* r) { return std::strcmp(r, "0x0") == 0; };
  auto is = [](const char* r, const std::string& want) { return want == r; };

  // The operand bound: 2^(2^26) - 1 is the largest operand, in hex and in
  // decimal; 2^(2^26) is past it, and so is every text of more digits.
  static const std::string top = hex_ones(kBoundBits / 4);
  static const std::string top_decimal = text1("gmp_todec", top.c_str());
  static const std::string past_decimal = [] {
    std::string d = top_decimal;  // 2^k - 1 ends in 1, 3, 5 or 7: no carry
    d.back() = char(d.back() + 1);
    return d;
  }();
  static const std::string longer_decimal = "1" + std::string(top_decimal.size(), '0');
  static const std::string past_hex = power_of_two(kBoundBits);
  static const std::string below_top = [] {
    std::string h = top;
    h.back() = 'e';
    return h;
  }();
  // Factors whose product has 2^26 bits, and one more.
  static const std::string ones25 = hex_ones(kBoundBits / 8), two25 = power_of_two(kBoundBits / 2);
  static const std::string ones25_two25 = ones25 + std::string(kBoundBits / 8, '0');

  // gmp_powmod: exponent and modulus of 21,065 bits are the most of one size
  // accepted; a modulus of one word still costs a word per exponent bit.
  const std::string e_most = text2("gmp_add", power_of_two(21064).c_str(), "1");
  const std::string e_past = text2("gmp_add", power_of_two(21065).c_str(), "1");
  // The longest exponents the work bound takes with a modulus of 2 and of
  // 96 words, the second with a decimal base at the operand bound, whose
  // reading counts too.
  const std::string modulus2 = text2("gmp_sub", power_of_two(128).c_str(), "2");
  const std::string e_most2 = hex_ones(46153840 / 4);
  const std::string modulus96 = "0x" + std::string(1535, '9') + "1";
  const std::string e_most96 = hex_ones(53480 / 4);
  const std::string e_word = "0x" + std::string(kBoundBits / 4, 'f');
  // Operands of 2^22 bits are the largest whose gcd is taken.
  const std::string g_most = text2("gmp_add", power_of_two(4194303).c_str(), "1");
  const std::string g_past = text2("gmp_add", power_of_two(4194304).c_str(), "1");
  const std::string g_past_odd = text2("gmp_add", g_past.c_str(), "2");
  const std::string big = hex_ones(250000);
  // The next prime is searched from operands of up to 1,536 bits.
  const std::string p1536 = power_of_two(1536), below_p1536 = hex_ones(384);
  // A root of one word of the largest operand: 30 bits.
  const std::string degree = std::to_string(kBoundBits / 30 + 1);

  // Each holds when the answer is right, or the refusal came.
  const std::vector<ChildCheck> cases = {
      // The operand bound, in hex and in decimal.
      {"tohex of the largest decimal", [&] { return is(text1("gmp_tohex", top_decimal.c_str()), top); }},
      {"todec of the largest hex", [&] { return is(text1("gmp_todec", top.c_str()), top_decimal); }},
      {"todec of the largest decimal", [&] { return is(text1("gmp_todec", top_decimal.c_str()), top_decimal); }},
      {"tohex of 2^(2^26) in decimal", [&] { return refused(text1("gmp_tohex", past_decimal.c_str())); }},
      {"tohex of a longer decimal", [&] { return refused(text1("gmp_tohex", longer_decimal.c_str())); }},
      {"todec of a longer decimal", [&] { return refused(text1("gmp_todec", longer_decimal.c_str())); }},
      {"tohex of 2^(2^26)", [&] { return refused(text1("gmp_tohex", past_hex.c_str())); }},
      {"neg of 2^(2^26)", [&] { return refused(text1("gmp_neg", past_hex.c_str())); }},
      {"add of the largest and -1", [&] { return is(text2("gmp_add", top.c_str(), "-1"), below_top); }},
      {"add of the largest and 1", [&] { return refused(text2("gmp_add", top.c_str(), "1")); }},
      {"mul to 2^26 bits", [&] { return is(text2("gmp_mul", ones25.c_str(), two25.c_str()), ones25_two25); }},
      {"mul past 2^26 bits", [&] { return refused(text2("gmp_mul", two25.c_str(), two25.c_str())); }},
      {"div of the largest decimals", [&] { return is(text2("gmp_div", top_decimal.c_str(), top_decimal.c_str()), "0x1"); }},
      {"min of the largest decimal and 2^(2^26)", [&] {
         return refused(text2("gmp_min", top_decimal.c_str(), past_decimal.c_str()));
       }},
      // Refused before any text is read, where lengths, signs and short
      // operands decide.
      {"div and mod by 0", [&] {
         return refused(text2("gmp_div", top_decimal.c_str(), "0")) && refused(text2("gmp_mod", top_decimal.c_str(), "0"));
       }},
      {"sqrt of the negative largest decimal", [&] { return refused(text1("gmp_sqrt", ("-" + top_decimal).c_str())); }},
      {"the largest decimal squared, and times 3", [&] {
         return refused(text2("gmp_pow", top_decimal.c_str(), "2")) && refused(text2("gmp_mul", "3", top_decimal.c_str()));
       }},
      {"powmod modulo -5, 0 and 1", [&] {
         return refused(powmod(top_decimal.c_str(), "-1", "-5")) && refused(powmod(top_decimal.c_str(), "-1", "0")) &&
                refused(powmod(top_decimal.c_str(), "-1", "1"));
       }},
      {"sums of 20,201,782-digit decimals", [&] {
         const std::string least = "1" + std::string(top_decimal.size() - 1, '0');
         return refused(text2("gmp_add", top_decimal.c_str(), top_decimal.c_str())) &&
                refused(text2("gmp_add", least.c_str(), least.c_str())) &&
                refused(text2("gmp_sub", least.c_str(), ("-" + least).c_str()));
       }},
      {"a longer decimal behind the largest", [&] {
         return refused(text2("gmp_add", top_decimal.c_str(), longer_decimal.c_str()));
       }},
      {"min and max with an operand past the bound", [&] {
         return refused(text2("gmp_min", longer_decimal.c_str(), "1")) && refused(text2("gmp_max", "1", past_hex.c_str()));
       }},
      // Text lengths: 2^26 + 1,024 bytes, white space included.
      {"the largest hex with three blanks after each digit", [&] {
         std::string spaced = "0x";
         for (std::size_t i = 2; i < top.size(); ++i) spaced.append(1, top[i]).append(3, ' ');
         return is(text1("gmp_todec", spaced.c_str()), top_decimal);
       }},
      {"texts one byte too long", [&] {
         const std::string blanks = "1" + std::string((std::size_t{1} << 26) + 1024, ' ');
         return refused(powmod(blanks.c_str(), blanks.c_str(), blanks.c_str())) &&
                std::isnan(real2("gmp_compare", blanks.c_str(), "1")) && refused(text1("gmp_probab_nextprime", ("-" + blanks).c_str()));
       }},
      // Answered from the digits, however long.
      {"compare of the decimals", [&] { return real2("gmp_compare", past_decimal.c_str(), top_decimal.c_str()) > 0; }},
      // One operand past the bound is larger than one within it, whatever their bases.
      {"compare of 2^(2^26) and the largest decimal", [&] {
         return real2("gmp_compare", past_hex.c_str(), top_decimal.c_str()) > 0 &&
                real2("gmp_abscompare", top_decimal.c_str(), ("-" + past_hex).c_str()) < 0;
       }},
      {"compare of 20,201,782 nines and the largest", [&] {
         const std::string nines(top_decimal.size(), '9');
         return real2("gmp_compare", nines.c_str(), top.c_str()) > 0 &&
                real2("gmp_compare", ("-" + nines).c_str(), top.c_str()) < 0;
       }},
      {"abscompare of a longer decimal", [&] {
         return real2("gmp_abscompare", ("-" + longer_decimal).c_str(), past_hex.c_str()) > 0;
       }},
      {"sign of a longer decimal", [&] { return real1("gmp_sign", ("-" + longer_decimal).c_str()) == -1; }},
      {"parity of a longer decimal", [&] {
         return real1("gmp_even", longer_decimal.c_str()) == 1 && real1("gmp_odd", past_decimal.c_str()) == 0;
       }},
      {"real of the largest decimal", [&] { return std::isinf(real1("gmp_real", top_decimal.c_str())); }},
      {"real of a longer decimal", [&] { return real1("gmp_real", ("-" + longer_decimal).c_str()) == -INFINITY; }},
      // A root of one word of the largest operand, and its remainder.
      {"30-bit root of the largest", [&] {
         const std::string r = text2("gmp_root", top.c_str(), degree.c_str());
         const std::string rest = text2("gmp_rootrem", top.c_str(), degree.c_str());
         const std::string power = text2("gmp_pow", r.c_str(), degree.c_str());
         const std::string above = text2("gmp_pow", text2("gmp_add", r.c_str(), "1"), degree.c_str());
         return r.size() == 10 && power == text2("gmp_sub", top.c_str(), rest.c_str()) && above == "0x0";
       }},
      // Counts are words: a decimal text at the operand bound is not read.
      {"factorial of the largest decimal", [&] { return refused(text1("gmp_factorial", top_decimal.c_str())); }},
      {"3 to the largest decimal", [&] { return refused(text2("gmp_pow", "3", top_decimal.c_str())); }},
      {"prime test of the largest decimal", [&] {
         return module().get<qx_tr_r>("gmp_probab_prime")(top_decimal.c_str(), 30) == 0;
       }},
      // Modular powers.
      {"powmod of 21,065 bits", [&] { return answered(powmod("3", e_most.c_str(), e_most.c_str())); }},
      {"powmod of 21,066 bits", [&] { return refused(powmod("3", e_past.c_str(), e_past.c_str())); }},
      {"powmod modulo 2^128 - 2 to the longest exponent", [&] {
         return answered(powmod("3", e_most2.c_str(), modulus2.c_str()));
       }},
      {"powmod of the largest decimal to itself modulo 2^128 - 2", [&] {
         return refused(powmod(top_decimal.c_str(), top_decimal.c_str(), modulus2.c_str()));
       }},
      {"powmod of the largest decimal modulo 96 words", [&] {
         return answered(powmod(top_decimal.c_str(), e_most96.c_str(), modulus96.c_str())) &&
                refused(powmod(top_decimal.c_str(), (e_most96 + "ff").c_str(), modulus96.c_str()));
       }},
      {"powmod with a 10^6-bit modulus and a small exponent", [&] { return is(powmod("3", "2", big.c_str()), "0x9"); }},
      {"powmod modulo 3 to a 2^26-bit exponent", [&] { return is(powmod("2", e_word.c_str(), "3"), "0x2"); }},
      {"powmod to a 2^26-bit exponent past two words", [&] {
         return refused(powmod("2", e_word.c_str(), power_of_two(128).c_str()));
       }},
      {"powmod to -1 with a 2^22-bit modulus", [&] {
         return answered(powmod(g_most.c_str(), "-1", text2("gmp_add", g_most.c_str(), "2")));
       }},
      {"powmod to -1 past the gcd bound", [&] { return refused(powmod(g_past.c_str(), "-1", g_past_odd.c_str())); }},
      // Gcds.
      {"gcd of two 2^22-bit operands", [&] {
         return answered(text2("gmp_gcd", g_most.c_str(), text2("gmp_sub", g_most.c_str(), "2")));
       }},
      {"gcd of the largest and a 2^22-bit operand", [&] { return answered(text2("gmp_gcd", top.c_str(), g_most.c_str())); }},
      {"gcd past the bound", [&] { return refused(text2("gmp_gcd", g_past.c_str(), g_past_odd.c_str())); }},
      {"lcm past the bound", [&] { return refused(text2("gmp_lcm", g_past.c_str(), g_past_odd.c_str())); }},
      {"gcd of the largest decimals", [&] { return refused(text2("gmp_gcd", top_decimal.c_str(), top_decimal.c_str())); }},
      // Next primes.
      {"next prime above 1,536 bits", [&] {
         const std::string r = text1("gmp_probab_nextprime", below_p1536.c_str());
         return r.size() == p1536.size() && r > p1536 && module().get<qx_tr_r>("gmp_probab_prime")(r.c_str(), 30) > 0;
       }},
      {"next prime above 2^1536", [&] { return refused(text1("gmp_probab_nextprime", p1536.c_str())); }},
  };
  in_children(cases, kWorstCaseSeconds);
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
