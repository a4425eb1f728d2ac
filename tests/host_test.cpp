// The module loaded as a host loads it: every case of the shared table, and
// the promises of the boundary (chaining, slot lifetime, untouched operands).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "module.h"

namespace {

const Module& module() {
  static Module m;
  return m;
}

std::string describe(const qx_case& c) {
  std::string s = c.name;
  s += "(";
  const int n = qx_text_args(qx_exports[Module::index(c.name)].kind);
  for (int i = 0; i < n; ++i) {
    if (i) s += ", ";
    s += c.arg[i] ? "\"" + std::string(c.arg[i]).substr(0, 40) + "\"" : "null";
  }
  if (!std::strcmp(c.name, "gmp_string") || !std::strcmp(c.name, "gmp_probab_prime"))
    s += (n ? ", " : "") + std::to_string(c.real);
  return s + ")";
}

void expect_tabled_answers(const qx_case* first, const qx_case* end) {
  for (const qx_case* p = first; p != end; ++p) {
    const qx_case& c = *p;
    const char* text;
    double value;
    module().call(c, text, value);
    EXPECT_TRUE(Module::answers_as_tabled(c, text, value))
        << describe(c) << " gave " << (text ? "\"" + std::string(text).substr(0, 80) + "\"" : std::to_string(value))
        << ", want " << (c.text ? c.text : std::to_string(c.value));
  }
}

TEST(Cases, EveryExportAnswersAsTabled) { expect_tabled_answers(std::begin(qx_cases), std::end(qx_cases)); }
TEST(Cases, BoundsAnswerAsTabled) { expect_tabled_answers(std::begin(qx_bound_cases), std::end(qx_bound_cases)); }

TEST(Cases, CoverEveryExport) {
  for (const qx_export& e : qx_exports) {
    bool seen = false;
    for (const qx_case& c : qx_cases) seen = seen || !std::strcmp(c.name, e.name);
    EXPECT_TRUE(seen) << e.name;
  }
}

using text2 = qx_tt_t;
using text1 = qx_t_t;

TEST(Boundary, PreviousResultChainsBackAsOperand) {
  auto add = module().get<text2>("gmp_add");
  auto mul = module().get<text2>("gmp_mul");
  const char* r = add("0xff", "1");
  r = add(r, "1");
  EXPECT_STREQ(r, "0x101");
  r = add("1", r);
  EXPECT_STREQ(r, "0x102");
  r = mul(r, r);  // both operands are the text being replaced
  EXPECT_STREQ(r, "0x10404");
  r = module().get<text1>("gmp_todec")(r);
  EXPECT_STREQ(r, "66564");
  r = add(r, r);  // decimal form chains too
  EXPECT_STREQ(r, "0x20808");
}

TEST(Boundary, RealExportsLeaveTheResultText) {
  const char* r = module().get<text2>("gmp_add")("0x10", "0x20");
  const std::string before = r;
  EXPECT_EQ(module().get<qx_t_r>("gmp_real")(r), 48.0);
  EXPECT_GT(module().get<qx_tt_r>("gmp_compare")(r, "1"), 0);
  EXPECT_EQ(module().get<qx_tr_r>("gmp_probab_prime")(r, 10), 0.0);
  EXPECT_EQ(module().get<qx_t_r>("gmp_odd")(r), 0.0);
  EXPECT_STREQ(r, before.c_str());
  EXPECT_STREQ(module().get<text2>("gmp_sub")(r, "0x30"), "0x0");
}

TEST(Boundary, EveryTextExportAnswersWithText) {
  for (const char* operand : {"", static_cast<const char*>(nullptr), "junk"}) {
    for (const qx_export& e : qx_exports) {
      if (!qx_returns_text(e.kind)) continue;
      const qx_case c = {e.name, {operand, operand, operand}, 0, nullptr, 0, 0};
      const char* text;
      double value;
      module().call(c, text, value);
      EXPECT_NE(text, nullptr) << e.name;
    }
  }
}

TEST(Boundary, ConstantAnswersAreReplacedNotReleased) {
  auto div = module().get<text2>("gmp_div");
  const char* refused = div("1", "0");
  EXPECT_STREQ(refused, "0x0");
  EXPECT_STREQ(div("9", "3"), "0x3");
  EXPECT_STREQ(div("1", "0"), "0x0");
  EXPECT_STREQ(div("1", "0"), "0x0");
  EXPECT_STREQ(refused, "0x0");  // the constant outlives its turn in the slot
  EXPECT_STREQ(module().get<qx_r_t>("gmp_string")(NAN), "0x0");
  EXPECT_STREQ(module().get<text1>("gmp_neg")("5"), "-0x5");
}

TEST(Boundary, OperandTextsAreNeverWritten) {
  // Each operand sits in its own buffer; after every export runs on them the
  // bytes must be unchanged.
  const char* samples[] = {"0x1f", "-12345678901234567890", " 0b1 01 ", "0777", "junk", ""};
  for (const qx_export& e : qx_exports) {
    std::vector<std::string> copies;
    std::vector<std::vector<char>> buffers;
    for (const char* s : samples) buffers.emplace_back(s, s + std::strlen(s) + 1);
    for (std::size_t i = 0; i + 2 < buffers.size(); ++i) {
      const qx_case c = {e.name, {buffers[i].data(), buffers[i + 1].data(), buffers[i + 2].data()}, 3, nullptr, 0, 0};
      const char* text;
      double value;
      module().call(c, text, value);
    }
    for (std::size_t i = 0; i < buffers.size(); ++i) EXPECT_STREQ(buffers[i].data(), samples[i]) << e.name;
  }
}

TEST(Boundary, NothingCarriesOverBetweenCalls) {
  // Text-returning calls reuse the result buffer and their integers' memory;
  // each call must still see only its own operands and write only its text.
  auto add = module().get<text2>("gmp_add");
  auto powmod = module().get<qx_ttt_t>("gmp_powmod");
  const std::string big = "0x" + std::string(300, 'f');
  struct Step {
    std::function<const char*()> call;
    std::string want;
  };
  const std::string shorter = "0x" + std::string(200, 'a');
  const Step steps[] = {
      {[&] { return add(big.c_str(), "1"); }, "0x1" + std::string(300, '0')},
      {[&] { return module().get<text1>("gmp_tohex")(shorter.c_str()); }, shorter},  // over the longer text
      {[&] { return add("junk", "0x 1"); }, "0x1"},
      {[&] { return add("", nullptr); }, "0x0"},                  // invalid operands read as zero
      {[&] { return powmod("3", "5", "0x100"); }, "0xf3"},        // three operands ...
      {[&] { return module().get<text1>("gmp_neg")("x"); }, "0x0"},  // ... then one, invalid
      {[&] { return add(big.c_str(), big.c_str()); }, "0x1" + std::string(299, 'f') + "e"},
      {[&] { return module().get<text1>("gmp_todec")("-0x10"); }, "-16"},
  };
  for (const Step& step : steps) EXPECT_STREQ(step.call(), step.want.c_str());
}

TEST(Boundary, LongOperandsReadAndWriteExactly) {
  // 5000 decimal digits with blanks, against the same value written in hex.
  std::string dec = "1";
  for (int i = 0; i < 5000; ++i) dec += (i % 7 == 0) ? " 9" : "9";
  const std::string hex = module().get<text1>("gmp_tohex")(dec.c_str());
  std::string back = module().get<text1>("gmp_todec")(hex.c_str());
  std::string compact;
  for (char ch : dec)
    if (ch != ' ') compact += ch;
  EXPECT_EQ(back, compact);
}

// Real-returning exports read short texts without memory of their own: every
// syntax at the largest digits, at lengths on both sides of where that stops,
// must read as the text-returning exports read it.
TEST(Boundary, RealExportsReadTextsOfEveryLengthAlike) {
  auto tohex = module().get<qx_t_t>("gmp_tohex");
  auto compare = module().get<qx_tt_r>("gmp_compare");
  auto real = module().get<qx_t_r>("gmp_real");
  auto odd = module().get<qx_t_r>("gmp_odd");
  const struct {
    std::string prefix;
    char digit;
  } forms[] = {{"0x", 'f'}, {"0X", 'F'}, {"", '9'}, {"0", '7'}, {"0b", '1'}, {"  -0x", 'f'}, {"\t-", '9'}};
  for (const auto& f : forms) {
    for (std::size_t length = f.prefix.size() + 1; length <= 80; ++length) {
      std::string text = f.prefix + std::string(length - f.prefix.size(), f.digit);
      for (const std::string& t : {text, text + " ", text + "z"}) {
        const std::string hex = tohex(t.c_str());
        EXPECT_EQ(compare(t.c_str(), hex.c_str()), 0) << t;
        EXPECT_EQ(real(t.c_str()), real(hex.c_str())) << t;
        EXPECT_EQ(odd(t.c_str()), hex != "0x0" ? 1.0 : 0.0) << t;
      }
    }
  }
}

}  // namespace

namespace {

TEST(Boundary, UnloadingReleasesTheLastText) {
  // Each cycle leaves an owned text in the slot; the sanitizer and valgrind
  // runs report it as lost unless unloading releases it.
  for (int cycle = 0; cycle < 3; ++cycle) {
    Module own;
    EXPECT_STREQ(own.get<qx_t_t>("gmp_tohex")("1000000000000000000000"), "0x3635c9adc5dea00000");
  }
}

}  // namespace
