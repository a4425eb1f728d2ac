// Operand text: the one syntax in which every export reads its integers.
#ifndef QUORIX_BOUNDARY_OPERAND_H
#define QUORIX_BOUNDARY_OPERAND_H

#include <gmp.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quorix {

// No operand, and no answer, holds more than 2^26 bits: the largest result
// that gmp_pow, gmp_factorial and gmp_fibonacci build (8 MiB of limbs, a
// 16 MiB hex text, 20.2M decimal digits), so every answer reads back as an
// operand. The conversions of decimal text set it: on one core here, at
// 2^27 bits gmp_todec took 2.3-3.0 s and reading two decimal operands
// 2.0-2.3 s; at 2^26 bits they take 1.2-1.4 s and 1.0-1.2 s.
constexpr std::uint64_t kMaxOperandBits = std::uint64_t{1} << 26;

// No text is longer than 2^26 + 1,024 bytes, white space included: a binary
// text at the operand bound with its prefix, sign and a little white space,
// or one in another base with a few blanks after each digit. Texts with
// blanks are read a byte at a time, in up to three passes: three such texts
// are scanned in 0.1 s here, while with 2^27 bytes gmp_todec of a binary text
// with a blank after each digit took 2.3 s, and 1 GB of blanks 5 s.
// A longer text is refused from its length.
constexpr std::size_t kMaxTextBytes = (std::size_t{1} << 26) + 1024;
// strlen(text) (0 for null), or kMaxTextBytes + 1 for any longer text.
inline std::size_t text_length(const char* text) noexcept {
  return text ? strnlen(text, kMaxTextBytes + 1) : 0;
}
inline bool too_long(std::size_t length) noexcept { return length > kMaxTextBytes; }

// Reads text into z (which holds zero on entry). Invalid text, and a null
// pointer, leave z at zero; the text is never written. A value of more than
// most_bits bits gives false, with z at zero: the count of its digits shows
// it before any conversion, except for a decimal text within one bit of the
// bound, which is converted to tell.
bool parse_operand(const char* text, std::size_t length, mpz_ptr z, std::uint64_t most_bits) noexcept;
// length is strlen(text), 0 for null.
inline bool parse_operand(const char* text, mpz_ptr z, std::uint64_t most_bits = kMaxOperandBits) noexcept {
  return parse_operand(text, text ? __builtin_strlen(text) : 0, z, most_bits);
}

// What a scan of a text shows without converting it, for the exports that
// answer from the digits alone. An invalid text has sign 0, as it reads as 0.
struct OperandScan {
  int sign = 0;           // -1, 0 or 1
  unsigned base = 10;
  const char* first = nullptr;  // the first significant digit
  const char* end = nullptr;    // the terminating NUL
  std::uint64_t digits = 0;     // significant digits, white space left out
  bool blanks = false;          // white space anywhere after the first
  unsigned last = 0;            // the value of the last digit
  // The value of the first leading_digits significant digits (all of them
  // where leading_digits == digits), at most 52 bits.
  std::uint64_t leading = 0;
  unsigned leading_digits = 0;
  // log2 of the value's magnitude lies within [log2_low, log2_high]: from
  // the leading digits, to some 10^-6 (-infinity for zero).
  double log2_low = 0, log2_high = 0;
  // The fewest and the most bits the value can have (0 for zero).
  std::uint64_t least_bits() const noexcept;
  std::uint64_t most_bits() const noexcept;
  // Whether the value is known exactly: |value| == leading.
  bool exact() const noexcept { return leading_digits == digits; }
};
OperandScan scan_operand(const char* text) noexcept;

// The text from its first byte that is not the C locale's white space.
inline const char* after_blanks(const char* text) noexcept {
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  return text;
}

// Whether a text starts as a decimal does: white space, a sign, then 1-9.
// Decimal texts are the ones slow to read, so only those are worth a scan.
inline bool looks_decimal(const char* text) noexcept {
  if (!text) return false;
  text = after_blanks(text);
  if (*text == '-') ++text;
  return *text >= '1' && *text <= '9';
}

// Whether the digits of a long text answer sooner than reading it does: a
// decimal text of many digits, whose conversion grows faster than its
// length, or a text too long for any operand within the bound. Hex, octal
// and binary texts within it read several times faster than they scan.
constexpr std::size_t kScannedDecimalDigits = 2000;
inline bool worth_scanning(const char* text) noexcept {
  const std::size_t length = std::strlen(text);
  return length > kMaxOperandBits / 4 || (length >= kScannedDecimalDigits && looks_decimal(text));
}

// Whether a text starts with a sign after its white space: its value is then
// negative, or zero (as "-0" and an invalid text are).
inline bool starts_with_sign(const char* text) noexcept { return text && *after_blanks(text) == '-'; }

// Sign of |a| - |b| from the digits alone: -1, 0 or 1, or 2 when only a
// conversion can tell (texts in different bases of about the same size).
int compare_magnitudes(const OperandScan& a, const OperandScan& b) noexcept;
constexpr int kUndecided = 2;

// A short text (at most kShortText bytes, or null) reads into the caller's
// kShortLimbs limbs with no memory taken: view is then a read-only integer
// over them, which GMP must never write.
constexpr std::size_t kShortText = 64;
constexpr std::size_t kShortLimbs = kShortText * 4 / GMP_NUMB_BITS + 2;
// strlen(text) if that is at most kShortText (0 for null), else more.
std::size_t short_length(const char* text) noexcept;
inline bool is_short_operand(const char* text) noexcept { return short_length(text) <= kShortText; }
void parse_short_operand(const char* text, std::size_t length, mp_limb_t (&limbs)[kShortLimbs], mpz_ptr view) noexcept;

// What the admission of an export sees of an operand text before any text
// of the call is converted: the most bits its length allows, and a scan of
// it, taken only when asked for.
class Glance {
 public:
  void look(const char* text, std::size_t length) noexcept;
  bool is_short() const noexcept { return length_ <= kShortText; }
  // Negative, or zero as "-0" and an invalid text are: no scan needed.
  bool signed_text() const noexcept { return starts_with_sign(text_); }
  // No more bits than its digits after the prefix can hold.
  std::uint64_t length_bits() const noexcept { return length_bits_; }
  const OperandScan& scan() noexcept {
    if (!scanned_) {
      scan_ = scan_operand(text_);
      scanned_ = true;
    }
    return scan_;
  }
  // Past most_bits for certain.
  bool past(std::uint64_t most_bits) noexcept { return length_bits_ > most_bits && scan().least_bits() > most_bits; }
  // Whether the value has so few digits that its magnitude is known (0 for
  // zero, and for an invalid text): then it is set.
  bool small(std::uint64_t& magnitude) noexcept {
    if (!scan().exact()) return false;
    magnitude = scan_.leading;
    return true;
  }

 private:
  const char* text_ = nullptr;
  std::size_t length_ = 0;
  std::uint64_t length_bits_ = 0;
  bool scanned_ = false;
  OperandScan scan_;
};

}  // namespace quorix

#endif
