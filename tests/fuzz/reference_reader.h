// An operand reader written straight from the rules of the operand syntax,
// to check the library's reader against. It builds the value digit by digit
// with GMP arithmetic, never with a GMP or library reader, and is meant to be
// obviously right rather than fast.
#ifndef QUORIX_FUZZ_REFERENCE_READER_H
#define QUORIX_FUZZ_REFERENCE_READER_H

#include <gmp.h>

#include <string>

namespace reference {

inline bool is_white(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The digit value of c, or -1; the base is checked by the caller.
inline int digit_of(unsigned char c) {
  static const std::string lower = "0123456789abcdef", upper = "0123456789ABCDEF";
  for (int d = 0; d < 16; ++d)
    if (c == static_cast<unsigned char>(lower[d]) || c == static_cast<unsigned char>(upper[d])) return d;
  return -1;
}

// Sets value to what text reads as; invalid text (and null) reads as zero.
inline void read(const char* text, mpz_t value) {
  mpz_set_ui(value, 0);
  if (!text) return;
  const std::string s(text);
  std::size_t i = 0;
  // 1. Leading white space.
  while (i < s.size() && is_white(s[i])) ++i;
  // 2. An optional minus.
  const bool negative = i < s.size() && s[i] == '-';
  if (negative) ++i;
  // 3. A decimal digit at once.
  if (i >= s.size() || s[i] < '0' || s[i] > '9') return;
  // 4. The base, from a 0 and the letter right after it.
  int base = 10;
  if (s[i] == '0') {
    const char next = i + 1 < s.size() ? s[i + 1] : '\0';
    if (next == 'x' || next == 'X') {
      base = 16;
      i += 2;
    } else if (next == 'b' || next == 'B') {
      base = 2;
      i += 2;
    } else {
      base = 8;
      i += 1;
    }
  }
  // 5. Zeros and white space after the prefix; the end here is a valid zero.
  while (i < s.size() && (s[i] == '0' || is_white(s[i]))) ++i;
  if (i == s.size()) return;
  // 6. Every other byte is white space or a digit of the base.
  std::string digits;
  for (; i < s.size(); ++i) {
    if (is_white(s[i])) continue;
    const int d = digit_of(s[i]);
    if (d < 0 || d >= base) return;
    digits += static_cast<char>(d);
  }
  // 7. The digit string in that base, with the sign.
  for (char d : digits) {
    mpz_mul_ui(value, value, base);
    mpz_add_ui(value, value, static_cast<unsigned long>(d));
  }
  if (negative) mpz_neg(value, value);
}

}  // namespace reference

#endif
