#include <cmath>
#include <cstdint>

#include "ops/export.h"

using namespace quorix;

namespace {

#ifdef __SIZEOF_INT128__
// Primes of one 64-bit word, without GMP's general test and search, which
// take some microseconds for each. Below 2^64 the strong probable-prime test to
// Sinclair's seven bases is exact, as GMP's Baillie-PSW test is there, so
// both find the same next prime.
using u128 = unsigned __int128;

// Arithmetic modulo an odd n > 1 in Montgomery's form: x is held as
// x 2^64 mod n, so that a product needs no division.
class Montgomery {
 public:
  explicit Montgomery(std::uint64_t n) : n_(n) {
    // n n = 1 mod 8, and each step doubles the bits of the inverse.
    std::uint64_t inverse = n;
    for (int i = 0; i < 5; ++i) inverse *= 2 - n * inverse;
    inverse_ = inverse;
    one_ = std::uint64_t(0 - n) % n;
    square_ = std::uint64_t(u128(one_) * one_ % n);
  }
  std::uint64_t of(std::uint64_t x) const { return times(x % n_, square_); }
  std::uint64_t one() const { return one_; }
  std::uint64_t minus_one() const { return n_ - one_; }
  // x y / 2^64 mod n for x, y < n: t - m n, where m n and t agree in their
  // low word, is its high word's difference, within (-n, n).
  std::uint64_t times(std::uint64_t x, std::uint64_t y) const {
    const u128 t = u128(x) * y;
    const std::uint64_t m = std::uint64_t(t) * inverse_;
    const std::uint64_t high = std::uint64_t(t >> 64), mn = std::uint64_t((u128(m) * n_) >> 64);
    return high >= mn ? high - mn : high - mn + n_;
  }

 private:
  std::uint64_t n_, inverse_, one_, square_;
};

// n odd, n > 2.
bool strong_probable_prime(const Montgomery& m, std::uint64_t n, std::uint64_t base) {
  const int s = __builtin_ctzll(n - 1);
  const std::uint64_t b = base % n;
  if (b == 0) return true;  // says nothing; the other bases decide
  std::uint64_t x = m.one(), power = m.of(b);
  for (std::uint64_t d = (n - 1) >> s; d; d >>= 1) {
    if (d & 1) x = m.times(x, power);
    power = m.times(power, power);
  }
  if (x == m.one() || x == m.minus_one()) return true;
  for (int i = 1; i < s; ++i) {
    x = m.times(x, x);
    if (x == m.minus_one()) return true;
  }
  return false;
}

bool is_word_prime(std::uint64_t n) {
  static constexpr unsigned kTrialPrimes[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53};
  for (unsigned p : kTrialPrimes)
    if (n % p == 0) return n == p;
  if (n < 59 * 59) return n > 1;
  static constexpr std::uint64_t kBases[] = {2, 325, 9375, 28178, 450775, 9780504, 1795265022};
  const Montgomery m(n);
  for (std::uint64_t base : kBases)
    if (!strong_probable_prime(m, n, base)) return false;
  return true;
}

// |z| as a word, where it is one.
bool word_of(mpz_srcptr z, std::uint64_t& n) {
  if (GMP_NUMB_BITS != 64 || mpz_size(z) > 1) return false;
  n = mpz_getlimbn(z, 0);
  return true;
}

// The largest prime of one word, 2^64 - 59: the next prime above anything
// smaller is a word too.
constexpr std::uint64_t kLargestWordPrime = 18446744073709551557u;

// z = the least prime above z, when z and that prime are words; else false.
bool next_word_prime(mpz_ptr z) {
  std::uint64_t a = 0;
  if (mpz_sgn(z) < 0 || !word_of(z, a) || a >= kLargestWordPrime) return false;
  std::uint64_t n = a < 2 ? 2 : (a + 1) | 1;
  while (!is_word_prime(n)) n += 2;
  mpz_limbs_write(z, 1)[0] = mp_limb_t(n);
  mpz_limbs_finish(z, 1);
  return true;
}

// Below this GMP's prime test answers 2, certainly prime, for what passes its
// Baillie-PSW test, which was checked that far; above it 1.
constexpr std::uint64_t kGmpCertainBelow = std::uint64_t(35) << 46;

// GMP's answer for |z| when that is a word, whatever the rounds (a prime
// passes every further one); -1 when it is not.
int word_prime_verdict(mpz_srcptr z) {
  std::uint64_t n = 0;
  if (!word_of(z, n)) return -1;
  if (!is_word_prime(n)) return 0;
  return n < kGmpCertainBelow ? 2 : 1;
}
#else
bool next_word_prime(mpz_ptr) { return false; }
int word_prime_verdict(mpz_srcptr) { return -1; }
#endif

// log2(n!) by Stirling's formula; exact enough to size a result.
double log2_factorial(double n) {
  if (n < 2) return 0;
  return n * std::log2(n / 2.718281828459045) + 0.5 * std::log2(2 * 3.141592653589793 * n);
}

// The count is reps with its fraction dropped when it fits an int, else 0.
// The comparisons are the quiet ones: an ordered < on a NaN raises
// "invalid", which hosts that unmask it (Delphi, Free Pascal) take as a fault.
int prime_rounds(double reps) {
  if (!std::isgreaterequal(reps, -2147483648.0) || !std::islessequal(reps, 2147483647.0)) return 0;  // NaN too
  const double count = std::trunc(reps);
  return count > kMaxPrimeRounds ? kMaxPrimeRounds : int(count);
}

}  // namespace

// GMP's test is a Baillie-PSW test, followed by count - 24 Miller-Rabin
// rounds. Each round costs more than the modular power of its size that
// modexp_work prices: 2.0-2.3 times up to 35 words, 1.2 at 70, 1.0-1.1 from
// 150 words on (bench/powmod_work.py --prime); the Baillie-PSW test costs
// 1.6-2.6 rounds, counted as 3.
constexpr int kBpswRounds = 24;
constexpr double kBpswExponentiations = 3;

namespace {
double prime_round_work(mpz_srcptr z) {
  const double words = std::ceil(bits_of(z) / 64);
  const double factor = words <= 35 ? 2.3 : words >= 150 ? 1.1 : 2.3 * std::pow(words / 35, -0.5068);
  return factor * modexp_work(bits_of(z), z);
}
}  // namespace

// What each export reads, and the bounds on its operands together.
constexpr Admission<2> kGcdOperands = {{kMaxOperandBits, kMaxOperandBits},
                                       [](Glance (&g)[2]) { return gcd_may_fit(g[0], g[1]); }};
constexpr Admission<2> kLcmOperands = {{kMaxOperandBits, kMaxOperandBits}, [](Glance (&g)[2]) {
                                         return gcd_may_fit(g[0], g[1]) &&
                                                (product_may_fit(g[0].length_bits(), g[1].length_bits()) ||
                                                 product_may_fit(g[0].scan().least_bits(), g[1].scan().least_bits()));
                                       }};
constexpr Admission<1> kCount = {{kWordBits}, nullptr};
constexpr Admission<1> kNextPrimeOperand = {{kMaxNextPrimeBits}, nullptr};

// Texts of more bits than a test could take are not read: about 15,000
// bits pass the work bound.
constexpr std::uint64_t kMostPrimeTestBits = 32768;

double QUORIX_CALL gmp_probab_prime(const char* a, double reps) noexcept {
  const int requested = prime_rounds(reps);
  const auto test = [requested](auto& z) {
    const double round = prime_round_work(z[0]);
    // Too large to test within the work bound: not shown to be prime.
    if (!fits_work(kBpswExponentiations * round)) return 0.0;
    // Extra rounds are certainty the host asked for; drop those that do not fit.
    const double affordable = kBpswRounds + (kMaxWork - kBpswExponentiations * round) / round;
    const int rounds = affordable < requested ? int(affordable) : requested;
    const int word = word_prime_verdict(z[0]);
    return double(word >= 0 ? word : mpz_probab_prime_p(z[0], rounds));
  };
  return real_call({a}, test, ReadThem{}, [](auto&, auto&) { return 0.0; }, kMostPrimeTestBits);
}

// Everything below 2 gives 2, a text of any length with a sign too.
const char* QUORIX_CALL gmp_probab_nextprime(const char* a) noexcept {
  if (starts_with_sign(a) && !too_long(text_length(a)))
    return text_call({"2"}, [](auto& z) -> mpz_srcptr { return z[0]; });
  return text_call<kNextPrimeOperand>({a}, [](auto& z) -> mpz_srcptr {
    if (!next_word_prime(z[0])) mpz_nextprime(z[0], z[0]);
    return z[0];
  });
}

const char* QUORIX_CALL gmp_gcd(const char* a, const char* b) noexcept {
  return text_call<kGcdOperands>({a, b}, [](auto& z) -> mpz_srcptr {
    if (!gcd_fits(z[0], z[1])) return refused;
    mpz_gcd(z[0], z[0], z[1]);
    return z[0];
  });
}

const char* QUORIX_CALL gmp_lcm(const char* a, const char* b) noexcept {
  return text_call<kLcmOperands>({a, b}, [](auto& z) -> mpz_srcptr {
    if (!gcd_fits(z[0], z[1])) return refused;
    mpz_lcm(z[0], z[0], z[1]);
    return answer_fits(z[0]) ? z[0] : refused;
  });
}

const char* QUORIX_CALL gmp_factorial(const char* n) noexcept {
  return text_call<kCount>({n}, [](auto& z) -> mpz_srcptr {
    unsigned long n = 0;
    if (!to_word(z[0], n) || !fits_result(log2_factorial(double(n)))) return refused;
    factorial(z[0], n);
    return answer_fits(z[0]) ? z[0] : refused;
  });
}

const char* QUORIX_CALL gmp_fibonacci(const char* n) noexcept {
  return text_call<kCount>({n}, [](auto& z) -> mpz_srcptr {
    unsigned long n = 0;
    // F(n) is the integer nearest phi^n / sqrt(5), of floor(n log2 phi -
    // log2 sqrt 5) + 1 bits; the result's own check settles the last 10^-6.
    if (!to_word(z[0], n) || !fits_result(double(n) * 0.6942419136306174 - 1.1609640474436813 - 1e-6)) return refused;
    fibonacci(z[0], n);
    return answer_fits(z[0]) ? z[0] : refused;
  });
}
