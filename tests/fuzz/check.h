// What every fuzz target checks of a result text, and how it reports.
#ifndef QUORIX_FUZZ_CHECK_H
#define QUORIX_FUZZ_CHECK_H

#include <cstdio>
#include <cstdlib>
#include <cstring>

// A broken promise is a finding: libFuzzer saves the input that caused it.
#define FUZZ_CHECK(cond, ...)                                  \
  do {                                                         \
    if (!(cond)) {                                             \
      std::fprintf(stderr, "check failed: %s: ", #cond);       \
      std::fprintf(stderr, __VA_ARGS__);                       \
      std::fprintf(stderr, "\n");                              \
      std::abort();                                            \
    }                                                          \
  } while (0)

namespace fuzz {

// Digits from `digits`, the first not '0' unless it is the only one.
inline bool canonical_digits(const char* p, const char* digits) {
  if (!*p) return false;
  if (*p == '0') return p[1] == '\0';
  for (; *p; ++p)
    if (!std::strchr(digits, *p)) return false;
  return true;
}

// "0x1f", "-0x1f", "0x0"; never "-0x0".
inline bool is_hex_form(const char* t) {
  const bool negative = *t == '-';
  if (negative) ++t;
  if (t[0] != '0' || t[1] != 'x' || !canonical_digits(t + 2, "0123456789abcdef")) return false;
  return !(negative && std::strcmp(t, "0x0") == 0);
}

// "31", "-31", "0"; never "-0".
inline bool is_dec_form(const char* t) {
  const bool negative = *t == '-';
  if (negative) ++t;
  if (!canonical_digits(t, "0123456789")) return false;
  return !(negative && std::strcmp(t, "0") == 0);
}

}  // namespace fuzz

#endif
