#include <cmath>

#include "export.h"

using namespace quorix;

namespace {

// log2(n!) by Stirling's formula; exact enough to size a result.
double log2_factorial(double n) {
  if (n < 2) return 0;
  return n * std::log2(n / 2.718281828459045) + 0.5 * std::log2(2 * 3.141592653589793 * n);
}

// The count is reps with its fraction dropped when it fits an int, else 0.
int prime_rounds(double reps) {
  if (!(reps >= -2147483648.0 && reps <= 2147483647.0)) return 0;  // NaN too
  const double count = std::trunc(reps);
  return count > kMaxPrimeRounds ? kMaxPrimeRounds : int(count);
}

}  // namespace

// GMP's test is a Baillie-PSW test, about three exponentiations, followed by
// count - 24 Miller-Rabin rounds of one exponentiation each.
constexpr int kBpswRounds = 24;
constexpr double kBpswExponentiations = 3;

double QUORIX_CALL gmp_probab_prime(const char* a, double reps) noexcept {
  const int requested = prime_rounds(reps);
  return real_call({a}, [requested](auto& z) {
    const double round = modexp_work(bits_of(z[0]), z[0]);
    // Too large to test within the work bound: not shown to be prime.
    if (!fits_work(kBpswExponentiations * round)) return 0.0;
    // Extra rounds are certainty the host asked for; drop those that do not fit.
    const double affordable = kBpswRounds + (kMaxWork - kBpswExponentiations * round) / round;
    const int rounds = affordable < requested ? int(affordable) : requested;
    return double(mpz_probab_prime_p(z[0], rounds));
  });
}

const char* QUORIX_CALL gmp_probab_nextprime(const char* a) noexcept {
  return text_call({a}, [](auto& z) -> mpz_srcptr {
    // The search runs about bits/16 exponentiations on average; allow for
    // prime gaps twice as wide.
    const double bits = bits_of(z[0]);
    if (!fits_work(bits / 8 * modexp_work(bits, z[0]))) return refused;
    mpz_nextprime(z[0], z[0]);
    return z[0];
  });
}

const char* QUORIX_CALL gmp_gcd(const char* a, const char* b) noexcept {
  return text_call({a, b}, [](auto& z) -> mpz_srcptr { mpz_gcd(z[0], z[0], z[1]); return z[0]; });
}

const char* QUORIX_CALL gmp_lcm(const char* a, const char* b) noexcept {
  return text_call({a, b}, [](auto& z) -> mpz_srcptr {
    if (!product_fits(z[0], z[1])) return refused;
    mpz_lcm(z[0], z[0], z[1]);
    return z[0];
  });
}

const char* QUORIX_CALL gmp_factorial(const char* n) noexcept {
  return text_call({n}, [](auto& z) -> mpz_srcptr {
    unsigned long n = 0;
    if (!to_word(z[0], n) || !fits_result(log2_factorial(double(n)))) return refused;
    factorial(z[0], n);
    return z[0];
  });
}

const char* QUORIX_CALL gmp_fibonacci(const char* n) noexcept {
  return text_call({n}, [](auto& z) -> mpz_srcptr {
    unsigned long n = 0;
    // F(n) has about n log2(golden ratio) bits.
    if (!to_word(z[0], n) || !fits_result(double(n) * 0.6942419136306174)) return refused;
    fibonacci(z[0], n);
    return z[0];
  });
}
