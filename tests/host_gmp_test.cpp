// A host that uses GMP itself and, between two calls of the module, installs
// a strict allocator of its own, as interpreters that embed GMP do. Nothing
// the module does may reach that allocator with a block it never handed out;
// with the module's private GMP nothing reaches it at all.
#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>

#include "module.h"

namespace {

const Module& module() {
  static Module m;
  return m;
}

// The host's allocator: it knows every block it gave out.
std::set<void*>* given = nullptr;
int foreign = 0;  // blocks grown or freed that it never gave out
long calls = 0;

void* host_allocate(std::size_t n) {
  ++calls;
  void* p = std::malloc(n);
  given->insert(p);
  return p;
}
void* host_reallocate(void* p, std::size_t, std::size_t n) {
  ++calls;
  if (!given->erase(p)) {
    ++foreign;
    return std::malloc(n);  // leave the foreign block alone
  }
  void* q = std::realloc(p, n);
  given->insert(q);
  return q;
}
void host_release(void* p, std::size_t) {
  ++calls;
  if (!given->erase(p)) {
    ++foreign;
    return;
  }
  std::free(p);
}

TEST(HostGmp, HostAllocatorSwitchedBetweenCallsSeesNothingForeign) {
  std::set<void*> blocks;
  given = &blocks;
  auto mul = module().get<qx_tt_t>("gmp_mul");
  auto add = module().get<qx_tt_t>("gmp_add");
  auto todec = module().get<qx_t_t>("gmp_todec");
  // Before the switch: the module takes (and may keep) memory for integers,
  // and for the powers a decimal text of this size is written with.
  const std::string a = "0x" + std::string(200, 'f'), long_hex = "0x" + std::string(1000, 'e');
  EXPECT_STRNE(mul(a.c_str(), a.c_str()), "");
  EXPECT_STRNE(add("0x1234", "0x5678"), "");
  EXPECT_STRNE(todec(long_hex.c_str()), "");

  void* (*old_allocate)(std::size_t);
  void* (*old_reallocate)(void*, std::size_t, std::size_t);
  void (*old_release)(void*, std::size_t);
  mp_get_memory_functions(&old_allocate, &old_reallocate, &old_release);
  mp_set_memory_functions(host_allocate, host_reallocate, host_release);

  // The host's own integers go through its allocator.
  mpz_t own;
  mpz_init_set_str(own, a.c_str(), 0);
  mpz_mul(own, own, own);
  const long host_calls = calls;
  EXPECT_GT(host_calls, 0);

  // Every family, small and large, text and real.
  for (const qx_case& c : qx_cases) {
    const char* text;
    double value;
    module().call(c, text, value);
  }
  EXPECT_STREQ(mul("0x10", "0x10"), "0x100");
  EXPECT_STRNE(mul(a.c_str(), a.c_str()), "");
  EXPECT_STRNE(todec(("0x" + std::string(2000, 'e')).c_str()), "");
  EXPECT_EQ(module().get<qx_tt_r>("gmp_compare")(a.c_str(), "1") > 0, true);
  EXPECT_EQ(foreign, 0);
#ifndef QUORIX_SYSTEM_GMP
  EXPECT_EQ(calls, host_calls) << "the module's GMP used the host's allocator";
#endif

  mpz_clear(own);
  mp_set_memory_functions(old_allocate, old_reallocate, old_release);
  EXPECT_EQ(foreign, 0);
  EXPECT_TRUE(blocks.empty());
  given = nullptr;
}

}  // namespace
