// Differential target: the library's operand reader against GMP's own
// base-detecting reader under the C locale. Both must give the same integer
// for every text, zero where GMP reports failure.
#include <gmp.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "boundary/operand.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // GMP's reader classes white space with isspace(); pin it to the C locale.
  std::setlocale(LC_ALL, "C");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exact-size copy, so that reading past the NUL trips the address checker.
  char* text = static_cast<char*>(std::malloc(size + 1));
  if (!text) return 0;
  std::memcpy(text, data, size);
  text[size] = '\0';
  char* before = static_cast<char*>(std::malloc(size + 1));
  std::memcpy(before, text, size + 1);

  mpz_t ours, theirs;
  mpz_init(ours);
  mpz_init(theirs);
  quorix::parse_operand(text, ours);
  if (mpz_set_str(theirs, text, 0) != 0) mpz_set_ui(theirs, 0);

  if (mpz_cmp(ours, theirs) != 0) {
    gmp_fprintf(stderr, "reader gave %Zd, GMP gave %Zd\n", ours, theirs);
    std::abort();
  }
  // Short texts also read into fixed limbs, as real-returning exports read them.
  if (quorix::is_short_operand(text)) {
    mp_limb_t limbs[quorix::kShortLimbs];
    mpz_t view;
    quorix::parse_short_operand(text, std::strlen(text), limbs, view);
    if (mpz_cmp(view, theirs) != 0) {
      gmp_fprintf(stderr, "short reader gave %Zd, GMP gave %Zd\n", view, theirs);
      std::abort();
    }
  }
  // What a scan tells without converting: the sign, the parity, the size.
  const quorix::OperandScan scan = quorix::scan_operand(text);
  const std::uint64_t bits = mpz_sgn(theirs) ? mpz_sizeinbase(theirs, 2) : 0;
  if (scan.sign != mpz_sgn(theirs) || (scan.sign && int(scan.last % 2) != int(mpz_odd_p(theirs))) ||
      scan.least_bits() > bits || scan.most_bits() < bits) {
    gmp_fprintf(stderr, "scan gave sign %d, last digit %u, %llu to %llu bits for %Zd\n", scan.sign, scan.last,
                (unsigned long long)scan.least_bits(), (unsigned long long)scan.most_bits(), theirs);
    std::abort();
  }
  if (scan.sign) {
    long exponent = 0;
    const double mantissa = std::fabs(mpz_get_d_2exp(&exponent, theirs));
    const double log2 = double(exponent) + std::log2(mantissa);
    if (!(scan.log2_low <= log2 && log2 <= scan.log2_high)) {
      gmp_fprintf(stderr, "scan gave log2 %.9f to %.9f for %Zd\n", scan.log2_low, scan.log2_high, theirs);
      std::abort();
    }
  }
  if (std::memcmp(text, before, size + 1) != 0) {
    std::fprintf(stderr, "reader wrote into its operand text\n");
    std::abort();
  }
  mpz_clear(ours);
  mpz_clear(theirs);
  std::free(before);
  std::free(text);
  return 0;
}
