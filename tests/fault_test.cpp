// The fault-injection variant of the module: a result buffer that cannot be
// allocated answers "", leaves the slot owning nothing, and the next call
// works. Leaks and bad releases show under the ASan and valgrind stages.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "module.h"

namespace {

using fail_fn = void (*)(int);

struct Fault : ::testing::Test {
  static const Module& module() {
    static Module m;  // the fault-injection variant, as built for this host
    return m;
  }
  void TearDown() override {
    if (fail) fail(0);
  }
  fail_fn fail = reinterpret_cast<fail_fn>(module().symbol("quorix_fail_allocations"));
  qx_tt_t add = module().get<qx_tt_t>("gmp_add");
  qx_t_t todec = module().get<qx_t_t>("gmp_todec");
};

TEST_F(Fault, HookIsExported) { ASSERT_NE(fail, nullptr); }

TEST_F(Fault, FailedAllocationAnswersEmptyAndNextCallWorks) {
  ASSERT_NE(fail, nullptr);
  // An owned text in the slot first, so the failure has something to release.
  EXPECT_STREQ(add("0xff", "1"), "0x100");
  fail(1);
  const char* r = add("0xff", "1");
  EXPECT_STREQ(r, "");
  // The constant "" is not owned: replacing it must not release it, whether
  // by a rejection, another failure or a fresh buffer.
  fail(1);
  EXPECT_STREQ(todec("12345"), "");
  EXPECT_STREQ(module().get<qx_tt_t>("gmp_div")("1", "0"), "0x0");
  fail(1);
  EXPECT_STREQ(module().get<qx_r_t>("gmp_string")(3.0), "");
  EXPECT_STREQ(todec("-0x10"), "-16");
  EXPECT_STREQ(add("0xff", "1"), "0x100");
}

TEST_F(Fault, EmptyAnswerReadsBackAsZero) {
  ASSERT_NE(fail, nullptr);
  fail(1);
  const char* r = add("5", "6");
  ASSERT_STREQ(r, "");
  EXPECT_STREQ(add(r, "5"), "0x5");
  fail(1);
  r = add("5", "6");
  EXPECT_STREQ(add("7", r), "0x7");
}

TEST_F(Fault, OnlyArmedCallsFail) {
  ASSERT_NE(fail, nullptr);
  fail(2);
  EXPECT_STREQ(add("1", "1"), "");
  EXPECT_STREQ(add("1", "1"), "");
  EXPECT_STREQ(add("1", "1"), "0x2");
}

// Every text export builds its answer in the one seam: each answers "" when
// it fails, and the same call answers normally right after.
TEST_F(Fault, EveryTextExportAnswersEmpty) {
  ASSERT_NE(fail, nullptr);
  for (const qx_export& e : qx_exports) {
    if (!qx_returns_text(e.kind)) continue;
    // Operands that no export refuses: 5, 3 and modulus 7; the real is 3.
    const qx_case c = {e.name, {"5", "3", "7"}, 3, nullptr, 0, 0};
    const char* text;
    double value;
    module().call(c, text, value);
    ASSERT_NE(text, nullptr) << e.name;
    const std::string normal = text;
    EXPECT_NE(normal, "") << e.name;
    fail(1);
    module().call(c, text, value);
    ASSERT_NE(text, nullptr) << e.name;
    EXPECT_STREQ(text, "") << e.name;
    module().call(c, text, value);
    EXPECT_EQ(std::string(text), normal) << e.name;
  }
}

// A refusal takes no buffer, so an armed failure waits for the next one.
TEST_F(Fault, RefusalTakesNoBuffer) {
  ASSERT_NE(fail, nullptr);
  fail(1);
  EXPECT_STREQ(module().get<qx_tt_t>("gmp_mod")("1", "0"), "0x0");
  EXPECT_STREQ(module().get<qx_r_t>("gmp_string")(NAN), "0x0");
  EXPECT_STREQ(add("1", "2"), "");
  EXPECT_STREQ(add("1", "2"), "0x3");
}

// Real-returning exports never take a result buffer.
TEST_F(Fault, RealExportsAreUnaffected) {
  ASSERT_NE(fail, nullptr);
  fail(1);
  EXPECT_EQ(module().get<qx_t_r>("gmp_real")("0x10"), 16.0);
  EXPECT_GT(module().get<qx_tt_r>("gmp_compare")("2", "1"), 0);
  EXPECT_STREQ(add("1", "2"), "");
}

}  // namespace
