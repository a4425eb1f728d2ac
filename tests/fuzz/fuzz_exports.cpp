// Every export on arbitrary operands. The input is
//   byte 0      which export (modulo 30)
//   byte 1      bit 0: make the result allocation fail;
//               bit 1: absent operands are null pointers instead of "";
//               bit 2: the first operand is the previous result text;
//               bit 3: memory runs out at block (byte 1 >> 4) of the call
//   bytes 2-9   the real argument, as its IEEE 754 bits
//   the rest    operand texts, separated by NUL bytes.
// No sanitizer report, no null answer, every text answer in its result form
// ("" only from a failed allocation), every real answer in its range (NaN
// only when memory ran out), and no operand text changed.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "check.h"
#include "exports.h"

extern "C" void quorix_fail_allocations(int n) noexcept;
extern "C" void quorix_fail_memory(long after) noexcept;

namespace {

// Each export bound to its function, in the order of qx_exports.
void* const kFunctions[30] = {
    (void*)gmp_abs,   (void*)gmp_abscompare, (void*)gmp_add,       (void*)gmp_compare,
    (void*)gmp_div,   (void*)gmp_even,       (void*)gmp_factorial, (void*)gmp_fibonacci,
    (void*)gmp_gcd,   (void*)gmp_lcm,        (void*)gmp_max,       (void*)gmp_min,
    (void*)gmp_mod,   (void*)gmp_mul,        (void*)gmp_neg,       (void*)gmp_odd,
    (void*)gmp_pow,   (void*)gmp_powmod,     (void*)gmp_probab_nextprime,
    (void*)gmp_probab_prime, (void*)gmp_real, (void*)gmp_root,     (void*)gmp_rootrem,
    (void*)gmp_sign,  (void*)gmp_sqrt,       (void*)gmp_sqrtrem,   (void*)gmp_string,
    (void*)gmp_sub,   (void*)gmp_todec,      (void*)gmp_tohex,
};

// Results past this size are not read back: the form check has seen them,
// and reading 32 MiB once more only slows the fuzzer.
constexpr std::size_t kReadBackLimit = 1 << 16;

bool in(double v, std::initializer_list<double> allowed) {
  for (double a : allowed)
    if (v == a) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 10) return 0;
  const int which = data[0] % 30;
  const qx_export& e = qx_exports[which];
  const bool fail = data[1] & 1, nulls = data[1] & 2, chain = data[1] & 4, exhaust = data[1] & 8;
  double real;
  std::memcpy(&real, data + 2, sizeof real);

  std::vector<std::string> texts;
  const char* p = reinterpret_cast<const char*>(data) + 10;
  const char* end = reinterpret_cast<const char*>(data) + size;
  while (p < end && texts.size() < 3) {
    const char* nul = static_cast<const char*>(std::memchr(p, 0, std::size_t(end - p)));
    const char* stop = nul ? nul : end;
    texts.emplace_back(p, stop);
    p = stop + 1;
  }
  const std::vector<std::string> before = texts;
  const char* arg[3];
  for (int i = 0; i < 3; ++i)
    arg[i] = i < int(texts.size()) ? texts[i].c_str() : nulls ? nullptr : "";
  if (chain && !texts.empty()) arg[0] = gmp_tohex(arg[0]);

  if (fail) quorix_fail_allocations(1);
  if (exhaust) quorix_fail_memory(data[1] >> 4);
  void* f = kFunctions[which];
  const char* text = nullptr;
  double value = 0;
  switch (e.kind) {
    case QX_T_R: value = reinterpret_cast<qx_t_r>(f)(arg[0]); break;
    case QX_R_T: text = reinterpret_cast<qx_r_t>(f)(real); break;
    case QX_T_T: text = reinterpret_cast<qx_t_t>(f)(arg[0]); break;
    case QX_TT_T: text = reinterpret_cast<qx_tt_t>(f)(arg[0], arg[1]); break;
    case QX_TT_R: value = reinterpret_cast<qx_tt_r>(f)(arg[0], arg[1]); break;
    case QX_TTT_T: text = reinterpret_cast<qx_ttt_t>(f)(arg[0], arg[1], arg[2]); break;
    case QX_TR_R: value = reinterpret_cast<qx_tr_r>(f)(arg[0], real); break;
  }
  // A refusal or a real export takes no buffer: disarm what is left.
  quorix_fail_allocations(0);
  quorix_fail_memory(-1);
  FUZZ_CHECK(texts == before, "%s changed an operand text", e.name);

  if (!qx_returns_text(e.kind)) {
    if (exhaust && std::isnan(value)) return 0;
    const char* n = e.name;
    if (!std::strcmp(n, "gmp_sign")) FUZZ_CHECK(in(value, {-1, 0, 1}), "%s gave %g", n, value);
    if (!std::strcmp(n, "gmp_even") || !std::strcmp(n, "gmp_odd"))
      FUZZ_CHECK(in(value, {0, 1}), "%s gave %g", n, value);
    if (!std::strcmp(n, "gmp_probab_prime")) FUZZ_CHECK(in(value, {0, 1, 2}), "%s gave %g", n, value);
    if (!std::strcmp(n, "gmp_compare") || !std::strcmp(n, "gmp_abscompare"))
      FUZZ_CHECK(!std::isnan(value), "%s gave NaN", n);
    return 0;
  }

  FUZZ_CHECK(text != nullptr, "%s answered null", e.name);
  if (exhaust && !std::strcmp(text, "")) return 0;
  if (fail) {
    FUZZ_CHECK(!std::strcmp(text, "") || !std::strcmp(text, "0x0"), "%s answered %.100s with a failed allocation",
               e.name, text);
    return 0;
  }
  const bool dec = !std::strcmp(e.name, "gmp_todec");
  FUZZ_CHECK(dec ? fuzz::is_dec_form(text) : fuzz::is_hex_form(text), "%s answered %.100s", e.name, text);
  if (std::strlen(text) <= kReadBackLimit) {
    // The answer chains back in as the same value: written again in its own
    // form it is the same text.
    const std::string answer = text;
    const std::string again = dec ? gmp_todec(gmp_tohex(answer.c_str())) : gmp_tohex(answer.c_str());
    FUZZ_CHECK(again == answer, "%s answered %.100s, which reads back as %.100s", e.name, answer.c_str(),
               again.c_str());
  }
  return 0;
}
