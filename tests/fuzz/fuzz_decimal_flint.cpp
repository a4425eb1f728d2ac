// Differential target: long decimal text both ways through the exports,
// against GMP's own conversions, where the module multiplies through FLINT:
// the writer by halves with Barrett's divisions on ranged products, its
// kept tables, and the reader by halves. The input is
//   byte 0      shape: 0 random, 1 9s above the value, 2 0s below it,
//               3 0s between a 1 and it, 4 random with 9s below, 5 10^n,
//               6 10^n - 1, 7 2^k - 1; bit 3: negative
//   bytes 1-2   the number of digits n, 2,000 to about 260,000
//   the rest    the value for the shapes that take one, and the random
//               digits' seed.
// Each value is written twice in a row, as a host writing many values of
// one size does, so that the second write takes the tables the first kept.
#include <gmp.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "check.h"
#include "quorix.h"

namespace {

std::string text_of(mpz_srcptr z, int base) {
  std::vector<char> s(mpz_sizeinbase(z, base) + 2);
  mpz_get_str(s.data(), base, z);
  return s.data();
}

// Where got first differs from want, for the report.
std::size_t first_difference(const std::string& want, const char* got) {
  std::size_t i = 0;
  while (i < want.size() && got[i] == want[i]) ++i;
  return i;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const unsigned shape = data[0] & 7;
  const bool negative = data[0] & 8;
  const unsigned long digits = 2000 + (unsigned long)(data[1] | data[2] << 8) * 4;
  mpz_t z, value, power;
  mpz_inits(z, value, power, nullptr);
  mpz_import(value, size - 3, 1, 1, 0, 0, data + 3);
  mpz_ui_pow_ui(power, 10, digits);
  gmp_randstate_t random;
  gmp_randinit_default(random);
  gmp_randseed(random, value);
  switch (shape) {
    case 0:
      mpz_urandomm(z, random, power);
      break;
    case 1:
      mpz_sub(z, power, value);
      if (mpz_sgn(z) < 0) mpz_neg(z, z);
      break;
    case 2:
      mpz_mul(z, value, power);
      break;
    case 3:
      mpz_add(z, power, value);
      break;
    case 4:  // random digits, then as many 9s as the value says
      mpz_urandomm(z, random, power);
      mpz_ui_pow_ui(power, 10, mpz_get_ui(value) % digits);
      mpz_mul(z, z, power);
      mpz_sub_ui(z, z, 1);
      break;
    case 5:
      mpz_set(z, power);
      break;
    case 6:
      mpz_sub_ui(z, power, 1);
      break;
    case 7:
      mpz_set_ui(z, 0);
      mpz_setbit(z, (unsigned long)(digits * 3.3219280948873623));
      mpz_sub_ui(z, z, 1);
      break;
  }
  if (negative) mpz_neg(z, z);
  gmp_randclear(random);

  std::string hex = text_of(z, 16);
  hex.insert(mpz_sgn(z) < 0 ? 1 : 0, "0x");
  const std::string dec = text_of(z, 10);
  for (int time = 1; time <= 2; ++time) {
    const char* ours = gmp_todec(hex.c_str());
    std::size_t at = first_difference(dec, ours);
    FUZZ_CHECK(dec == ours, "write %d of %zu digits differs from digit %zu on: %.40s for %.40s", time, dec.size(),
               at, ours + at, dec.c_str() + at);
    const char* back = gmp_tohex(dec.c_str());
    at = first_difference(hex, back);
    FUZZ_CHECK(hex == back, "read %d of %zu digits differs from hex digit %zu on: %.40s for %.40s", time,
               dec.size(), at, back + at, hex.c_str() + at);
  }
  mpz_clears(z, value, power, nullptr);
  return 0;
}
