// The fault-injection variant of the module: a result buffer that cannot be
// allocated answers "", leaves the slot owning nothing, and the next call
// works. Leaks and bad releases show under the ASan and valgrind stages.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "module.h"
#include "resident.h"
#include "threads.h"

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

// Memory running out at any one block of any call: the call answers "" (a
// real-returning one NaN), the same call then answers as before, and so does
// the whole case table after all of those failures. Blocks left behind by a
// failed call would show as leaks under the ASan and valgrind stages.
struct MemoryFault : ::testing::Test {
  using fail_memory_fn = void (*)(long);
  fail_memory_fn fail_memory =
      reinterpret_cast<fail_memory_fn>(Fault::module().symbol("quorix_fail_memory"));
  void TearDown() override {
    if (fail_memory) fail_memory(-1);
  }
};

// Operands large enough that GMP takes its working memory from the heap (it
// takes small amounts on the stack), and that no export refuses. The
// comparisons get a decimal text of a's leading digits, which only a
// conversion can order against it.
qx_case sized_case(const qx_export& e) {
  static const std::string a = "0x" + std::string(40000, 'e') + "1", b = "0x" + std::string(20000, '9'),
                           m = "0x" + std::string(100, '7');
  // a - 1: a is odd, so its last decimal digit drops with no borrow.
  static const std::string near_a = [] {
    std::string d = Fault::module().get<qx_t_t>("gmp_todec")(a.c_str());
    d.back() = char(d.back() - 1);
    return d;
  }();
  qx_case c = {e.name, {a.c_str(), b.c_str(), m.c_str()}, 1e300, nullptr, 0, 0};
  const std::string name = e.name;
  if (name == "gmp_compare" || name == "gmp_abscompare") c.arg[1] = near_a.c_str();
  if (name == "gmp_real") c.arg[0] = m.c_str();  // a real's range: read, not seen infinite
  if (name == "gmp_pow" || name == "gmp_root" || name == "gmp_rootrem") c.arg[1] = "5";
  if (name == "gmp_factorial") c.arg[0] = "30000";
  if (name == "gmp_fibonacci") c.arg[0] = "300000";
  if (name == "gmp_probab_nextprime") c.arg[0] = m.c_str();
  if (name == "gmp_probab_prime") {
    c.arg[0] = m.c_str();
    c.real = 30;
  }
  return c;
}

TEST_F(MemoryFault, EveryBlockOfEveryExportMayFail) {
  ASSERT_NE(fail_memory, nullptr);
  for (const qx_export& e : qx_exports) {
    const qx_case c = sized_case(e);
    const bool text = qx_returns_text(e.kind);
    auto answer = [&] {
      const char* t;
      double v;
      Fault::module().call(c, t, v);
      return text ? std::string(t) : std::to_string(v);
    };
    const std::string normal = answer();
    const std::string failed = text ? "" : std::to_string(NAN);
    ASSERT_NE(normal, failed) << e.name;
    // The k-th block fails, for every k until a call takes fewer blocks.
    long k = 0;
    for (;; ++k) {
      ASSERT_LT(k, 2000) << e.name << " takes more blocks than expected";
      fail_memory(k);
      const std::string got = answer();
      fail_memory(-1);
      if (got == normal) break;
      ASSERT_EQ(got, failed) << e.name << " with block " << k << " failing";
      ASSERT_EQ(answer(), normal) << e.name << " right after block " << k << " failed";
    }
#ifndef QUORIX_SYSTEM_GMP
    // Every export reads an operand of more limbs than the frame keeps,
    // except gmp_string, which builds its integer from a real, and those
    // that answer from a long text's digits.
    static const std::set<std::string> reading_none = {"gmp_string", "gmp_sign", "gmp_even", "gmp_odd"};
    if (!reading_none.count(e.name)) EXPECT_GT(k, 0) << e.name << " took no block that could fail";
#endif
  }
  EXPECT_EQ(Fault::module().cases_failing(), 0);
}

#if defined(__SANITIZE_THREAD__)
// A call that gives up jumps over its frames. Should TSan not see the jump,
// its stack of the thread's calls keeps them, and each allocation after
// records a stack deeper by all of them: these 300 calls then took some
// 850 MB, and the test above past 20 GB.
TEST_F(MemoryFault, FailedCallsLeaveTSanItsStackAsItWas) {
  ASSERT_NE(fail_memory, nullptr);
  for (const qx_export& e : qx_exports) {
    if (std::string(e.name) != "gmp_abscompare") continue;
    const qx_case c = sized_case(e);
    const char* t;
    double v;
    auto failing_at = [&](long k) {
      fail_memory(k);
      Fault::module().call(c, t, v);
      fail_memory(-1);
      return std::isnan(v);
    };
    // Deep into the call (with FLINT's products it takes some 300 blocks).
    long k = 200;
    while (k > 1 && !failing_at(k)) k /= 2;
    const long resident = resident_bytes();
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(failing_at(k)) << "call " << i << " with block " << k << " failing";
    EXPECT_LE(resident_bytes(), resident + (256L << 20)) << "resident before the calls: " << resident;
  }
}
#endif

// The fast paths give up like the rest: memory running out anywhere in a
// decimal conversion by halves, a product through FLINT, a factorial by the
// prime swing, or GMP's own division and root on FLINT's products (blocks
// spread over the call, up to its last).
TEST_F(MemoryFault, FastPathsGiveUpAtAnyStage) {
#ifdef QUORIX_SYSTEM_GMP
  GTEST_SKIP() << "with the system's GMP there are no fast paths, and only the module's own buffers can fail";
#endif
  ASSERT_NE(fail_memory, nullptr);
  static const std::string big = "0x" + std::string(120000, 'd') + "1", wide = "0x" + std::string(20000, 'b'),
                           decimal = std::string(70000, '8') + "1";
  struct Call {
    const char* what;
    const char* (*run)(const Module&);
  };
  const Call calls[] = {
      {"todec", [](const Module& m) { return m.get<qx_t_t>("gmp_todec")(big.c_str()); }},
      {"tohex of decimal", [](const Module& m) { return m.get<qx_t_t>("gmp_tohex")(decimal.c_str()); }},
      {"mul", [](const Module& m) { return m.get<qx_tt_t>("gmp_mul")(wide.c_str(), wide.c_str()); }},
      {"factorial", [](const Module& m) { return m.get<qx_t_t>("gmp_factorial")("100000"); }},
      {"div", [](const Module& m) { return m.get<qx_tt_t>("gmp_div")(big.c_str(), wide.c_str()); }},
      {"root", [](const Module& m) { return m.get<qx_tt_t>("gmp_root")(big.c_str(), "3"); }},
  };
  for (const Call& c : calls) {
    const std::string normal = c.run(Fault::module());
    ASSERT_NE(normal, "") << c.what;
    long k = 0;
    for (;; k = k < 8 ? k + 1 : k * 3 / 2) {
      ASSERT_LT(k, 1000000) << c.what;
      fail_memory(k);
      const std::string got = c.run(Fault::module());
      fail_memory(-1);
      if (got == normal) break;
      ASSERT_EQ(got, "") << c.what << " with block " << k << " failing";
      ASSERT_EQ(c.run(Fault::module()), normal) << c.what << " right after block " << k << " failed";
    }
    EXPECT_GT(k, 2) << c.what << " took fewer blocks than its work needs";
  }
  EXPECT_EQ(Fault::module().cases_failing(), 0);
}

// A thread keeps the powers its decimal texts were written or read with:
// on a thread of its own each time, so that every block of making them may
// fail, the call gives up, and the thread's next texts, which make them
// anew or find them kept, are still right. Written by halves, by GMP's
// divisions, and read by halves.
TEST_F(MemoryFault, KeptDecimalPowersGoWithACallThatGivesUp) {
#ifdef QUORIX_SYSTEM_GMP
  GTEST_SKIP() << "with the system's GMP there are no fast paths";
#endif
  ASSERT_NE(fail_memory, nullptr);
  struct Texts {
    const char* export_name;
    std::string first, near;
    long least_blocks;
  };
  const Texts cases[] = {
      {"gmp_todec", "0x" + std::string(120000, 'd') + "1", "0x9" + std::string(110000, '7'), 20},
      {"gmp_todec", "0x" + std::string(3000, 'e') + "1", "0x9" + std::string(2995, '7'), 4},
      {"gmp_tohex", "7" + std::string(70000, '1'), "-9" + std::string(69995, '3'), 8},
  };
  for (const Texts& c : cases) {
    auto call = Fault::module().get<qx_t_t>(c.export_name);
    const std::string normal = call(c.first.c_str()), near_normal = call(c.near.c_str());
    ASSERT_GT(normal.size(), 3000u);
    long k = 0;
    for (bool failed = true; failed; k = k < 8 ? k + 1 : k * 3 / 2) {
      ASSERT_LT(k, 1000000);
      std::string got, again, kept;
      std::thread([&] {
        fail_memory(k);
        got = call(c.first.c_str());
        fail_memory(-1);
        again = call(c.first.c_str());
        kept = call(c.near.c_str());
      }).join();
      failed = got != normal;
      if (failed) ASSERT_EQ(got, "") << c.export_name << ", block " << k << " failing";
      ASSERT_EQ(again, normal) << c.export_name << ", right after block " << k << " failed";
      ASSERT_EQ(kept, near_normal) << c.export_name << ", after block " << k << " failed";
    }
    EXPECT_GT(k, c.least_blocks) << c.export_name << " took fewer blocks than making the powers needs";
  }
}

// Operands past a bound are refused from their digit counts, before any
// conversion: with the very first block failing, such a call still answers
// "0x0" (or its real), where reading an operand would have answered "".
TEST_F(MemoryFault, RefusalsFromDigitCountsTakeNoMemory) {
  ASSERT_NE(fail_memory, nullptr);
  const Module& m = Fault::module();
  const std::string past_hex = "0x1" + std::string(std::size_t{1} << 24, '0');  // 2^(2^26)
  const std::string longer_decimal = "1" + std::string(20201782, '0');         // past 2^(2^26)
  const std::string word_past = "1" + std::string(30, '0');                    // far past a word
  const std::string gcd_past = "0x1" + std::string(std::size_t{1} << 20, '0'); // 2^22 + 1 bits
  const std::string prime_past = "0x1" + std::string(384, '0');                // 1,537 bits
  const std::string factor = "0x1" + std::string(std::size_t{1} << 23, '0');   // 2^25 + 1 bits
  const std::string exponent = "0x1" + std::string(6000, '0');
  const std::string nines(20201781, '9');                                       // 10^20201781 - 1: 2^26 bits
  const std::string overlong = "1" + std::string((std::size_t{1} << 26) + 1024, ' ');  // a byte past the text bound
  struct Refusal {
    const char* what;
    std::function<const char*()> call;
  };
  auto t1 = [&](const char* f, const std::string& a) { return m.get<qx_t_t>(f)(a.c_str()); };
  auto t2 = [&](const char* f, const std::string& a, const std::string& b) {
    return m.get<qx_tt_t>(f)(a.c_str(), b.c_str());
  };
  const Refusal refusals[] = {
      {"tohex of 2^(2^26)", [&] { return t1("gmp_tohex", past_hex); }},
      {"tohex of a longer decimal", [&] { return t1("gmp_tohex", longer_decimal); }},
      {"todec of a longer decimal", [&] { return t1("gmp_todec", longer_decimal); }},
      {"add with a longer decimal", [&] { return t2("gmp_add", longer_decimal, "1"); }},
      {"mul of two 2^25 + 1-bit factors", [&] { return t2("gmp_mul", factor, factor); }},
      {"min of a longer decimal and 2^(2^26)", [&] { return t2("gmp_min", longer_decimal, past_hex); }},
      {"factorial of 10^30", [&] { return t1("gmp_factorial", word_past); }},
      {"fibonacci of a longer decimal", [&] { return t1("gmp_fibonacci", longer_decimal); }},
      {"3 to the 10^30", [&] { return t2("gmp_pow", "3", word_past); }},
      {"root of degree 10^30", [&] { return t2("gmp_root", "27", word_past); }},
      {"gcd past the bound", [&] { return t2("gmp_gcd", gcd_past, gcd_past); }},
      {"lcm past the bound", [&] { return t2("gmp_lcm", gcd_past, gcd_past); }},
      {"next prime above 2^1536", [&] { return t1("gmp_probab_nextprime", prime_past); }},
      {"powmod past the work bound", [&] {
         return m.get<qx_ttt_t>("gmp_powmod")("3", exponent.c_str(), exponent.c_str());
       }},
      // From a short operand, a sign or the leading digits.
      {"div by 0", [&] { return t2("gmp_div", nines, "0"); }},
      {"mod by 0", [&] { return t2("gmp_mod", nines, "0"); }},
      {"sqrt of a negative", [&] { return t1("gmp_sqrt", "-" + nines); }},
      {"even root of a negative", [&] { return t2("gmp_root", "-" + nines, "4"); }},
      {"pow past the bound", [&] { return t2("gmp_pow", nines, "2"); }},
      {"mul by 3 past the bound", [&] { return t2("gmp_mul", "3", nines); }},
      {"powmod modulo 1", [&] { return m.get<qx_ttt_t>("gmp_powmod")(nines.c_str(), "-1", "1"); }},
      {"powmod modulo -5", [&] { return m.get<qx_ttt_t>("gmp_powmod")(nines.c_str(), "-1", "-5"); }},
      {"add past the bound", [&] { return t2("gmp_add", nines, nines); }},
      {"add with a longer decimal second", [&] { return t2("gmp_add", nines, longer_decimal); }},
      {"min of a longer decimal and 1", [&] { return t2("gmp_min", longer_decimal, "1"); }},
      {"tohex of an overlong text", [&] { return t1("gmp_tohex", overlong); }},
  };
  for (const Refusal& r : refusals) {
    // Small operands then find limbs kept from a small call.
    m.get<qx_ttt_t>("gmp_powmod")("3", "5", "7");
    fail_memory(0);
    EXPECT_STREQ(r.call(), "0x0") << r.what;
    fail_memory(-1);
  }
  // The real-returning ones answer from the digits.
  fail_memory(0);
  EXPECT_EQ(m.get<qx_tr_r>("gmp_probab_prime")(longer_decimal.c_str(), 25), 0.0);
  EXPECT_EQ(m.get<qx_t_r>("gmp_sign")(("-" + longer_decimal).c_str()), -1.0);
  EXPECT_EQ(m.get<qx_t_r>("gmp_real")(longer_decimal.c_str()), INFINITY);
  EXPECT_GT(m.get<qx_tt_r>("gmp_compare")(longer_decimal.c_str(), past_hex.c_str()), 0.0);
  fail_memory(-1);
  EXPECT_EQ(m.cases_failing(), 0);
}

// Bytes in mappings marked for huge pages: the module's largest blocks (in
// this variant, those from 16 KiB), which mallinfo2 does not count.
std::size_t huge_page_mappings() {
  std::ifstream smaps("/proc/self/smaps");
  std::size_t kib = 0, total = 0;
  for (std::string line; std::getline(smaps, line);) {
    if (line.compare(0, 5, "Size:") == 0) kib = std::stoul(line.substr(5));
    if (line.compare(0, 8, "VmFlags:") == 0 && (line + " ").find(" hg ") != std::string::npos) total += kib;
  }
  return total * 1024;
}

// What a call that gave up leaves behind, measured on the heap and in the
// blocks mapped on their own: nothing. The sanitizers' heaps keep their own
// books, so this runs on the plain build.
TEST_F(MemoryFault, FailedCallsLeaveNoMemoryBehind) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "mallinfo2 does not see a sanitizer's heap";
#endif
#ifdef QUORIX_SYSTEM_GMP
  GTEST_SKIP() << "with the system's GMP only the module's own buffers can fail, and GMP aborts";
#endif
  ASSERT_NE(fail_memory, nullptr);
  auto pow = Fault::module().get<qx_tt_t>("gmp_pow");
  // Every block of one call fails in turn, until the call takes fewer.
  long failed = 0;
  auto failing_calls = [&] {
    for (long k = 0;; ++k) {
      fail_memory(k);
      const char* answer = pow("0x123456789abcdef", "3000");
      fail_memory(-1);
      if (*answer) break;
      ++failed;
    }
  };
  // The heap's own first growth, and its cache of freed chunks, which
  // mallinfo2 counts as in use: it settles after a few rounds, one of them a
  // call that failed while FLINT's kept tables were there to release. A leak
  // never settles, and shows in the rounds measured after.
  std::size_t before = 0, mapped_before = 0;
  for (int round = 0; round < 10; ++round) {
    failing_calls();
    mapped_before = huge_page_mappings();  // its own use of the heap settles too
    const std::size_t now = mallinfo2().uordblks;
    if (round > 0 && now == before) break;
    before = now;
  }
  failed = 0;
  for (int round = 0; round < 10; ++round) failing_calls();
  const std::size_t after = mallinfo2().uordblks, mapped_after = huge_page_mappings();
  EXPECT_GT(failed, 10);
  EXPECT_LE(after, before) << (after - before) << " bytes left by " << failed << " failed calls";
  EXPECT_LE(mapped_after, mapped_before) << (mapped_after - mapped_before) << " bytes of mappings left by " << failed
                                         << " failed calls";
}

// Blocks that grow past this variant's mapping threshold are remapped, or
// copied from the heap into a mapping: what they held survives, as answers
// reached by other paths show.
TEST_F(MemoryFault, BlocksGrownIntoMappingsKeepTheirContents) {
  const Module& m = Fault::module();
  auto t1 = [&](const char* f, const std::string& a) -> std::string { return m.get<qx_t_t>(f)(a.c_str()); };
  auto t2 = [&](const char* f, const std::string& a, const std::string& b) -> std::string {
    return m.get<qx_tt_t>(f)(a.c_str(), b.c_str());
  };
  // Read into blocks that grow from the heap into mappings and are remapped
  // as they grow on (at this length), then written back by another path.
  const std::string decimal = std::string(79999, '7') + "1";
  EXPECT_EQ(t1("gmp_todec", t1("gmp_tohex", decimal)), decimal);
  // Products that outgrow the heap into a mapping, against smaller ones.
  EXPECT_EQ(t2("gmp_div", t1("gmp_factorial", "20000"), t1("gmp_factorial", "19999")), "0x4e20");
  const std::string x = "0x123456789abcdef", half = t2("gmp_pow", x, "1500");
  EXPECT_EQ(t2("gmp_pow", x, "3000"), t2("gmp_mul", half, half));
}

// Failures armed on one thread are that thread's alone: while it gives up
// call after call, at every stage of a product and of a factorial, a second
// thread runs the case table, every answer right and every text it holds
// untouched; the first thread's calls answer normally again once disarmed.
TEST_F(MemoryFault, FailuresOnOneThreadLeaveAnotherAlone) {
  ASSERT_NE(fail_memory, nullptr);
  const auto fail_allocations = reinterpret_cast<fail_fn>(Fault::module().symbol("quorix_fail_allocations"));
  ASSERT_NE(fail_allocations, nullptr);
  static const std::string wide = "0x" + std::string(20000, 'b');
  const std::function<const char*()> calls[] = {
      [] { return Fault::module().get<qx_tt_t>("gmp_mul")(wide.c_str(), wide.c_str()); },
      [] { return Fault::module().get<qx_t_t>("gmp_factorial")("100000"); },
  };
  std::vector<std::string> normal;
  for (const auto& call : calls) normal.emplace_back(call());

  Faults faults;
  std::atomic<bool> other_started{false}, failing_done{false};
  std::thread failing([&] {
    while (!other_started) std::this_thread::yield();
    for (std::size_t i = 0; i < normal.size(); ++i) {
      for (long k = 0; k < 1000000; k = k < 8 ? k + 1 : k * 3 / 2) {
        fail_memory(k);
        const std::string got = calls[i]();
        fail_memory(-1);
        if (got == normal[i]) break;
        if (got != "") faults.note("failing thread, call " + std::to_string(i) + " with block " +
                                   std::to_string(k) + " failing, gave " + shown(got.c_str()));
      }
      fail_allocations(1);
      if (*calls[i]()) faults.note("failing thread: a failed result buffer did not answer \"\"");
      if (calls[i]() != normal[i]) faults.note("failing thread: no normal answer once disarmed");
    }
    failing_done = true;
  });
  // The table from before the failures start until after they are over.
  std::thread other([&] {
    constexpr int n = sizeof qx_cases / sizeof qx_cases[0];
    for (int round = 0; !failing_done; ++round) {
      table_round(Fault::module(), round * 37 % n, "other thread", faults);
      other_started = true;
    }
    table_round(Fault::module(), 0, "other thread", faults);
  });
  failing.join();
  other.join();
  EXPECT_EQ(faults.count(), 0) << faults.first();
}

// Calls whose work is shared with helper threads give up wherever memory runs
// out, on the calling thread or on a helper (a job starts with its caller's
// count of blocks before the failure): "" every time, the next call right,
// nothing left behind, and the case table right after all of them.
TEST_F(MemoryFault, ThreadedCallsGiveUpOnAnyThread) {
#ifdef QUORIX_SYSTEM_GMP
  GTEST_SKIP() << "with the system's GMP nothing is threaded";
#endif
  ASSERT_NE(fail_memory, nullptr);
  static const std::string big = "0x" + std::string(250000, 'd') + "1", wide = "0x" + std::string(200000, 'b'),
                           decimal = std::string(250000, '8') + "1";
  const std::function<const char*()> calls[] = {
      [] { return Fault::module().get<qx_t_t>("gmp_todec")(big.c_str()); },
      [] { return Fault::module().get<qx_t_t>("gmp_tohex")(decimal.c_str()); },
      [] { return Fault::module().get<qx_tt_t>("gmp_mul")(wide.c_str(), big.c_str()); },
      [] { return Fault::module().get<qx_t_t>("gmp_factorial")("100000"); },
  };
  // valgrind checks the leaks itself, and one call of each kind is enough
  // there; under an emulator, where this took over 8 minutes, the native
  // runs check the leaks and the other kinds.
#ifdef QUORIX_EMULATED
  const bool briefly = true;
#else
  const bool briefly = under_valgrind();
#endif
  const std::size_t kinds = briefly ? 2 : sizeof calls / sizeof calls[0];
  auto failing_rounds = [&] {
    for (std::size_t i = 0; i < kinds; ++i) {
      const auto& call = calls[i];
      const std::string normal = call();
      ASSERT_NE(normal, "");
      for (long k = 0;; k = k < 8 ? k + 1 : k * 2) {
        ASSERT_LT(k, 10000000);
        fail_memory(k);
        const std::string got = call();
        fail_memory(-1);
        if (got == normal) break;
        ASSERT_EQ(got, "") << "block " << k << " failing";
        ASSERT_EQ(call(), normal) << "right after block " << k << " failed";
      }
    }
  };
  failing_rounds();
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  if (briefly) return;
  // As in FailedCallsLeaveNoMemoryBehind: the heap settles, a leak grows.
  std::size_t before = 0, mapped_before = 0;
  for (int round = 0; round < 6; ++round) {
    failing_rounds();
    mapped_before = huge_page_mappings();
    const std::size_t now = mallinfo2().uordblks;
    if (round > 0 && now <= before) break;
    before = now;
  }
  for (int round = 0; round < 3; ++round) failing_rounds();
  EXPECT_LE(mallinfo2().uordblks, before) << "heap left by failed threaded calls";
  EXPECT_LE(huge_page_mappings(), mapped_before) << "mappings left by failed threaded calls";
#endif
  EXPECT_EQ(Fault::module().cases_failing(), 0);
}
