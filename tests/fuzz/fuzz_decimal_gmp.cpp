// Differential target: decimal text both ways against GMP's own conversions.
// The input is a value's bytes after a shape byte that makes it as often a
// run of 9s or of 0s around the value as plain, since those are where a
// quotient or a rounded fraction one off would show. The module writes it,
// and reads GMP's text of it back.
#include <gmp.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "boundary/operand.h"
#include "kernels/decimal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const unsigned shape = data[0];
  mpz_t z, power, back;
  mpz_inits(z, power, back, nullptr);
  mpz_import(z, size - 1, 1, 1, 0, 0, data + 1);
  // Up to about 19,000 digits: past the basecase, several levels of halves.
  const unsigned long digits = (shape >> 2) * 300 + data[size - 1];
  mpz_ui_pow_ui(power, 10, digits);
  switch (shape & 3) {
    case 1:  // 9s above the value
      mpz_sub(z, power, z);
      if (mpz_sgn(z) < 0) mpz_neg(z, z);
      break;
    case 2:  // 0s below it
      mpz_mul(z, z, power);
      break;
    case 3:  // 0s between a 1 and it
      mpz_add(z, z, power);
      break;
  }
  if (data[1] & 1) mpz_neg(z, z);

  std::vector<char> want(mpz_sizeinbase(z, 10) + 2);
  mpz_get_str(want.data(), 10, z);
  const std::size_t count = mpz_sizeinbase(z, 10);
  std::vector<char> ours(count + quorix::kDecimalWriteSlack + 2);
  char* out = ours.data();
  if (mpz_sgn(z) < 0) *out++ = '-';
  *quorix::write_decimal(out, z, count) = '\0';
  if (std::strcmp(ours.data(), want.data()) != 0) {
    std::fprintf(stderr, "wrote %.80s..., GMP wrote %.80s...\n", ours.data(), want.data());
    std::abort();
  }
  quorix::parse_operand(want.data(), back);
  if (mpz_cmp(back, z) != 0) {
    std::fprintf(stderr, "read %.80s... as another value\n", want.data());
    std::abort();
  }
  mpz_clears(z, power, back, nullptr);
  return 0;
}
