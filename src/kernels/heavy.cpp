#include "kernels/heavy.h"

#include <climits>

#include "kernels/crossovers.h"
#include "kernels/pool.h"
#include "kernels/product.h"
#include "memory/integer.h"
#include "memory/memory.h"

namespace quorix {
namespace {

int top_bit(unsigned long x) { return int(sizeof x * CHAR_BIT) - 1 - __builtin_clzl(x); }

// Product of count words, by binary splitting.
void product_of_words(mpz_ptr r, const unsigned long* words, std::size_t count) {
  if (count <= 16) {
    mpz_set_ui(r, 1);
    for (std::size_t i = 0; i < count; ++i) mpz_mul_ui(r, r, words[i]);
    return;
  }
  Integer right;
  side_by_side_if(
      count >= kThreadedWords, [&] { product_of_words(right, words + count / 2, count - count / 2); },
      [&] { product_of_words(r, words, count / 2); });
  multiply(r, r, right);
}

// The odd numbers' primality up to a bound: bit i of the table is 2i + 1.
class OddPrimes {
 public:
  explicit OddPrimes(unsigned long bound) noexcept : bits_((bound / 2 + 8) / 8) {
    unsigned char* b = bits_.get();
    for (std::size_t i = 0; i < (bound / 2 + 8) / 8; ++i) b[i] = 0xff;
    clear(0);  // 1
    for (unsigned long p = 3; p * p <= bound; p += 2)
      if (is_prime(p))
        for (unsigned long m = p * p; m <= bound; m += 2 * p) clear(m / 2);
  }
  bool is_prime(unsigned long odd) const { return bits_.get()[odd / 2 / 8] >> (odd / 2 % 8) & 1; }

 private:
  void clear(unsigned long i) { bits_.get()[i / 8] &= static_cast<unsigned char>(~(1u << (i % 8))); }
  Buffer bits_;
};

// The odd part of n!/(floor(n/2)!)^2: each odd prime p <= n to the power
// sum over k of floor(n / p^k) mod 2 (Luschny's swing).
void odd_swing(mpz_ptr r, unsigned long n, const OddPrimes& primes) {
  // At most one word for each odd number up to n, and fewer when packed.
  Buffer space((n / 2 + 2) * sizeof(unsigned long));
  unsigned long* words = reinterpret_cast<unsigned long*>(space.get());
  std::size_t count = 0;
  unsigned long word = 1;
  auto put = [&](unsigned long factor) {
    if (word > ULONG_MAX / factor) {
      words[count++] = word;
      word = 1;
    }
    word *= factor;
  };
  for (unsigned long p = 3; p <= n; p += 2) {
    if (!primes.is_prime(p)) continue;
    // p^k <= n, so the factor fits a word.
    unsigned long factor = 1;
    for (unsigned long q = n / p; q > 0; q /= p)
      if (q % 2) factor *= p;
    if (factor > 1) put(factor);
  }
  words[count++] = word;
  product_of_words(r, words, count);
}

// The odd part of n!: the odd part of floor(n/2)! squared, times the swing.
void odd_factorial(mpz_ptr r, unsigned long n, const OddPrimes& primes) {
  if (double(n) * top_bit(n | 1) / 64 < kFastFactorialLimbs) {
    mpz_fac_ui(r, n);
    mpz_tdiv_q_2exp(r, r, n - mp_bitcnt_t(__builtin_popcountl(n)));
    return;
  }
  Integer swing;
  side_by_side([&] { odd_swing(swing, n, primes); },
               [&] {
                 odd_factorial(r, n / 2, primes);
                 multiply(r, r, r);
               });
  multiply(r, r, swing);
}

// F(k) and F(k-1), k >= 1.
void fibonacci_pair(mpz_ptr f, mpz_ptr g, unsigned long k) {
  if (double(k) * 0.6942419136306174 / 64 < kFastFibonacciLimbs / 2) {
    mpz_fib2_ui(f, g, k);
    return;
  }
  const unsigned long h = k / 2;
  fibonacci_pair(f, g, h);
  Integer f2, g2;
  side_by_side_if(
      mpz_size(f) >= kThreadedSquareLimbs, [&] { multiply(g2, g, g); }, [&] { multiply(f2, f, f); });
  // F(2h-1) = F(h)^2 + F(h-1)^2, F(2h+1) = 4F(h)^2 - F(h-1)^2 + 2(-1)^h.
  mpz_add(g, f2, g2);
  mpz_mul_2exp(f, f2, 2);
  mpz_sub(f, f, g2);
  if (h % 2)
    mpz_sub_ui(f, f, 2);
  else
    mpz_add_ui(f, f, 2);
  // F(2h) = F(2h+1) - F(2h-1).
  if (k % 2)
    mpz_sub(g, f, g);
  else
    mpz_sub(f, f, g);
}

}  // namespace

void power(mpz_ptr r, mpz_srcptr a, unsigned long e) noexcept {
  if (!fast_products() || e < 2 || mpz_sgn(a) == 0 ||
      double(mpz_sizeinbase(a, 2)) * double(e) / 64 < kFastPowerLimbs) {
    mpz_pow_ui(r, a, e);
    return;
  }
  // The power of two in a is a shift of the result.
  const mp_bitcnt_t twos = mpz_scan1(a, 0);
  Integer base, acc;
  mpz_tdiv_q_2exp(base, a, twos);
  mpz_set(acc, base);
  for (int bit = top_bit(e) - 1; bit >= 0; --bit) {
    multiply(acc, acc, acc);
    if (e >> bit & 1) multiply(acc, acc, base);
  }
  mpz_mul_2exp(r, acc, twos * e);
}

void factorial(mpz_ptr r, unsigned long n) noexcept {
  // log2(n!) < n log2(n); the threshold need not be sharp.
  if (!fast_products() || double(n) * top_bit(n | 1) / 64 < kFastFactorialLimbs) {
    mpz_fac_ui(r, n);
    return;
  }
  // n! = 2^(n - popcount(n)) times its odd part.
  Integer odd;
  const OddPrimes primes(n);
  odd_factorial(odd, n, primes);
  mpz_mul_2exp(r, odd, n - mp_bitcnt_t(__builtin_popcountl(n)));
}

void fibonacci(mpz_ptr r, unsigned long n) noexcept {
  if (!fast_products() || double(n) * 0.6942419136306174 / 64 < kFastFibonacciLimbs) {
    mpz_fib_ui(r, n);
    return;
  }
  const unsigned long h = n / 2;
  Integer f, g, u;
  fibonacci_pair(f, g, h);
  if (n % 2 == 0) {
    // F(2h) = F(h) (F(h) + 2F(h-1)).
    mpz_mul_2exp(u, g, 1);
    mpz_add(u, u, f);
    multiply(r, f, u);
    return;
  }
  // F(2h+1) = (2F(h) + F(h-1)) (2F(h) - F(h-1)) + 2(-1)^h.
  mpz_mul_2exp(f, f, 1);
  mpz_add(u, f, g);
  mpz_sub(f, f, g);
  multiply(r, u, f);
  if (h % 2)
    mpz_sub_ui(r, r, 2);
  else
    mpz_add_ui(r, r, 2);
}

}  // namespace quorix
