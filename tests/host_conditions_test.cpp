// The module under conditions a host may impose: operand texts in read-only
// memory, operand texts of ten million characters, a changed locale, and
// floating-point exceptions unmasked.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cfenv>
#include <clocale>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "child.h"
#include "module.h"

namespace {

const Module& module() {
  static Module m;
  return m;
}

// A text whose NUL is the last byte of read-only pages, followed by a page
// that cannot be touched: a write faults, and so does a read past the NUL.
class ReadOnlyText {
 public:
  explicit ReadOnlyText(const std::string& s) {
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    const std::size_t need = s.size() + 1;
    const std::size_t data = (need + page - 1) / page * page;
    length_ = data + page;
    void* p = mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::runtime_error("mmap");
    base_ = static_cast<char*>(p);
    text_ = base_ + data - need;
    std::memcpy(text_, s.c_str(), need);
    if (mprotect(base_, data, PROT_READ) || mprotect(base_ + data, page, PROT_NONE))
      throw std::runtime_error("mprotect");
  }
  ~ReadOnlyText() { munmap(base_, length_); }
  ReadOnlyText(const ReadOnlyText&) = delete;
  ReadOnlyText& operator=(const ReadOnlyText&) = delete;
  const char* c_str() const { return text_; }

 private:
  char* base_ = nullptr;
  char* text_ = nullptr;
  std::size_t length_ = 0;
};

TEST(ReadOnlyOperands, EveryExportReadsWithoutWriting) {
  std::string spaced = "1";
  for (int i = 0; i < 300; ++i) spaced += i % 5 ? "7" : " 3";
  const std::vector<std::string> samples = {
      "0x1f", "-12345678901234567890", " 0b1 01 ", "0777", "7", "junk", "", "\t0x", spaced,
      "-0X" + std::string(150, 'F')};
  std::vector<std::unique_ptr<ReadOnlyText>> texts;
  for (const std::string& s : samples) texts.push_back(std::make_unique<ReadOnlyText>(s));
  const std::size_t n = texts.size();
  for (const qx_export& e : qx_exports) {
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) {
        const qx_case c = {e.name, {texts[i]->c_str(), texts[j]->c_str(), texts[(i + j) % n]->c_str()},
                           double(j), nullptr, 0, 0};
        const char* text;
        double value;
        module().call(c, text, value);
        if (qx_returns_text(e.kind)) ASSERT_NE(text, nullptr) << e.name;
      }
  }
  // A result chains back in from the library's own memory as usual.
  ReadOnlyText a("0xff");
  const char* r = module().get<qx_tt_t>("gmp_add")(a.c_str(), "1");
  EXPECT_STREQ(module().get<qx_tt_t>("gmp_add")(r, a.c_str()), "0x1ff");
}

// Ten million characters after the prefix: five million digits of a repeated
// pattern, each followed by one of the six white-space bytes in turn.
constexpr std::size_t kDigits = 5'000'000;
const char kSpaces[] = " \t\n\v\f\r";

std::string spread(const std::string& prefix, const std::string& pattern) {
  std::string s = prefix;
  s.reserve(prefix.size() + 2 * kDigits);
  for (std::size_t i = 0; i < kDigits; ++i) {
    s += pattern[i % pattern.size()];
    s += kSpaces[i % 6];
  }
  return s;
}

std::string repeat(const std::string& unit, std::size_t times) {
  std::string s;
  s.reserve(unit.size() * times);
  for (std::size_t i = 0; i < times; ++i) s += unit;
  return s;
}

TEST(LongOperands, TenMillionCharactersInEveryBase) {
  const auto tohex = module().get<qx_t_t>("gmp_tohex");
  const auto todec = module().get<qx_t_t>("gmp_todec");
  const auto add = module().get<qx_tt_t>("gmp_add");
  const auto pow = module().get<qx_tt_t>("gmp_pow");
  // Each pattern's digits and the hex digits of one repetition; the digit
  // count is a multiple of the pattern lengths.
  struct Base {
    const char* prefix;
    const char* pattern;
    const char* hex_unit;
  } bases[] = {
      {"0x", "123456789aBcDeF0", "123456789abcdef0"},
      {"\v -0X", "fedcba9876543210", "fedcba9876543210"},
      {" 0", "12345670", "29cbb8"},  // 24 bits per repetition
      {"0b", "10110010", "b2"},
      {"-0B ", "11110000", "f0"},
  };
  for (const Base& b : bases) {
    const std::string text = spread(b.prefix, b.pattern);
    const std::size_t units = kDigits / std::strlen(b.pattern);
    const bool negative = std::strchr(b.prefix, '-') != nullptr;
    const std::string want = std::string(negative ? "-0x" : "0x") + repeat(b.hex_unit, units);
    const std::string got = tohex(text.c_str());
    EXPECT_EQ(got.size(), want.size()) << b.prefix;
    EXPECT_TRUE(got == want) << b.prefix << " read wrong";
  }
  // Decimal: 5,000,000 nines are 10^5000000 - 1; written back in decimal
  // they are the same digits.
  const std::string nines = spread("", "9");
  const std::string ten_to_n = pow("10", std::to_string(kDigits).c_str());
  EXPECT_TRUE(std::string(add(nines.c_str(), "1")) == ten_to_n);
  const std::string dec = todec(nines.c_str());
  EXPECT_EQ(dec.size(), kDigits);
  EXPECT_EQ(dec.find_first_not_of('9'), std::string::npos);
  // A decimal pattern: hex and back gives the digits without the blanks.
  const std::string mixed = spread("\r\n", "3141592653589793238");
  std::string compact;
  for (char c : mixed)
    if (std::isdigit(static_cast<unsigned char>(c))) compact += c;
  const std::string hex = tohex(mixed.c_str());
  EXPECT_TRUE(std::string(todec(hex.c_str())) == compact);
}

// The floating-point control state a call must leave as it found it: the
// enabled exceptions, and on x86-64 the whole MXCSR (rounding, flush to
// zero and the masks).
unsigned control_state() {
#if defined(__x86_64__)
  return __builtin_ia32_stmxcsr() & ~0x3fu;  // less the sticky flags
#else
  return unsigned(fegetexcept());
#endif
}

// Free Pascal and Delphi programs run with the invalid-operation,
// divide-by-zero and overflow exceptions unmasked, and C hosts may do the
// same: a call that raised one would end the host with SIGFPE. Every case of
// the table, and calls large enough to take the fast products and helpers,
// run so, each leaving the control state as the host set it.
TEST(FloatingPointTraps, NoCallRaisesAnExceptionAHostUnmasked) {
  constexpr int kTraps = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;
  if (under_valgrind()) GTEST_SKIP() << "valgrind raises no floating-point exceptions";
  if (feenableexcept(kTraps) == -1) GTEST_SKIP() << "this CPU cannot unmask floating-point exceptions";
  fedisableexcept(kTraps);
  in_child("calls under floating-point traps", [] {
    const Module& m = module();
    feenableexcept(kTraps);
    const unsigned state = control_state();
    int wrong = 0;
    auto after = [&](const std::string& what) {
      if (control_state() != state || fetestexcept(kTraps)) {
        std::fprintf(stderr, "%s changed the floating-point state\n", what.c_str());
        ++wrong;
      }
    };
    // Twice: the second time FLINT's transforms run over blocks that hold
    // what the first left, where they once overflowed.
    for (int round = 0; round < 2; ++round) {
      for (const qx_case* table : {std::begin(qx_cases), std::begin(qx_bound_cases)}) {
        const qx_case* end = table == std::begin(qx_cases) ? std::end(qx_cases) : std::end(qx_bound_cases);
        for (const qx_case* c = table; c != end; ++c) {
          const char* text;
          double value;
          m.call(*c, text, value);
          if (!Module::answers_as_tabled(*c, text, value)) {
            std::fprintf(stderr, "%s answered otherwise\n", c->name);
            ++wrong;
          }
          after(c->name);
        }
      }
    }
    const auto prime = m.get<qx_tr_r>("gmp_probab_prime");
    const auto string = m.get<qx_r_t>("gmp_string");
    for (double reps : {std::nan(""), -std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300, -1e300, 2147483648.0, 4.9e-324}) {
      wrong += prime("1000003", reps) != 2;
      after("gmp_probab_prime");
    }
    for (double x : {std::nan(""), HUGE_VAL, -HUGE_VAL, 1.7976931348623157e308, 4.9e-324, -0.0}) {
      string(x);
      after("gmp_string");
    }
    // Huge calls: FLINT's products on several threads, the decimal
    // conversions, the prime swing, a root and a prime test at their sizes.
    const std::string big = "0x" + std::string(1000000, 'b') + "7";
    const std::string dec = m.get<qx_t_t>("gmp_todec")(big.c_str());
    wrong += m.get<qx_t_t>("gmp_tohex")(dec.c_str()) != big;
    after("the decimal conversions");
    const std::string square = m.get<qx_tt_t>("gmp_mul")(big.c_str(), big.c_str());
    wrong += m.get<qx_t_t>("gmp_sqrt")(square.c_str()) != big;
    after("a huge square and its root");
    wrong += m.get<qx_t_t>("gmp_factorial")("300000")[0] != '0';
    wrong += m.get<qx_t_t>("gmp_fibonacci")("3000000")[0] != '0';
    wrong += m.get<qx_tt_t>("gmp_root")(square.c_str(), "7")[0] != '0';
    wrong += m.get<qx_t_r>("gmp_real")(big.c_str()) != HUGE_VAL;
    after("the heavy kernels");
    return wrong == 0;
  });
}

// setlocale() in the host must not change what the reader takes for white
// space or digits: exactly the six bytes 0x09-0x0d and 0x20, nothing >= 0x80.
std::vector<std::string> installed_locales() {
  std::vector<std::string> names;
  FILE* p = popen("locale -a", "r");
  if (!p) return names;
  char line[256];
  while (std::fgets(line, sizeof line, p)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    if (!s.empty()) names.push_back(s);
  }
  pclose(p);
  return names;
}

bool is_space(int c) { return c == ' ' || (c >= 0x09 && c <= 0x0d); }
int digit_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string hex_of(unsigned long v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%lx", v);
  return buf;
}

TEST(Locales, OnlyTheSixBytesAreWhiteSpaceInEveryLocale) {
  const auto tohex = module().get<qx_t_t>("gmp_tohex");
  const std::vector<std::string> names = installed_locales();
  // Some locale gives the bytes from 0x80 up classes of their own, as a
  // Latin-1 one does (0xe4 is a letter there); glibc keeps them out of
  // isspace() even then, but a reader built on <cctype> could still slip.
  bool high_classes = false;
  int set = 0;
  for (const std::string& name : names) {
    if (!std::setlocale(LC_ALL, name.c_str())) continue;
    ++set;
    high_classes = high_classes || std::isalpha(0xe4);
    for (int c = 1; c < 0x100; ++c) {
      const char ch = static_cast<char>(c);
      const int d = digit_value(c);
      // Between decimal digits, between hex digits, and in front.
      const char dec[] = {'1', ch, '1', 0};
      const char hex[] = {'0', 'x', '1', ch, '1', 0};
      const char lead[] = {ch, '7', 0};
      const std::string want_dec =
          is_space(c) ? "0xb" : (d >= 0 && d <= 9) ? hex_of(101 + 10 * d) : "0x0";
      const std::string want_hex = is_space(c) ? "0x11" : d >= 0 ? hex_of(0x101 + 16 * d) : "0x0";
      const std::string want_lead = is_space(c) || c == '0' ? "0x7"
                                    : c == '-'              ? "-0x7"
                                    : (d >= 1 && d <= 9)    ? hex_of(10 * d + 7)
                                                            : "0x0";
      EXPECT_EQ(tohex(dec), want_dec) << name << " byte " << c;
      EXPECT_EQ(tohex(hex), want_hex) << name << " byte " << c;
      EXPECT_EQ(tohex(lead), want_lead) << name << " byte " << c;
    }
  }
  std::setlocale(LC_ALL, "C");
  EXPECT_GT(set, 0);
  EXPECT_TRUE(high_classes) << "no Latin-1 locale is installed, so this test proved little; "
                               "scripts/install-deps.sh generates one";
}

}  // namespace
