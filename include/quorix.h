/*
 * quorix: integers of unlimited size for hosts that speak only reals and text.
 *
 * Operands are NUL-terminated 8-bit texts: decimal, "0x" hex, "0b" binary or
 * a leading 0 for octal, an optional leading "-", white space allowed between
 * digits. Invalid text reads as zero; a null pointer reads as the empty text.
 *
 * Text results are in hex form ("0x1f", "-0x1f", "0x0"); only gmp_todec gives
 * decimal. The library owns every returned text and keeps it valid until the
 * next call of a text-returning export on the same thread, so a result can be
 * passed straight back in as an operand. A refused operand answers "0x0"; a
 * call that runs out of memory answers "" (a real-returning one NaN).
 * Returned pointers are never null. Text-returning exports refuse an operand
 * or an answer of more than 2^26 bits.
 *
 * Any number of threads may call any exports at once: each thread has its own
 * result text. No call raises a floating-point exception or leaves the
 * caller's floating-point modes changed.
 */
#ifndef QUORIX_H
#define QUORIX_H

#if defined(_WIN32) && !defined(_WIN64)
#define QUORIX_CALL __cdecl
#else
#define QUORIX_CALL
#endif

#if defined(_WIN32)
#define QUORIX_API
#else
#define QUORIX_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
#define QUORIX_NOEXCEPT noexcept
extern "C" {
#else
#define QUORIX_NOEXCEPT
#endif

/* Conversions */
/* a as a real, truncated toward zero to 53 bits; +-infinity from 2^1024 up. */
QUORIX_API double QUORIX_CALL gmp_real(const char *a) QUORIX_NOEXCEPT;
/* x with its fraction dropped, in hex form; "0x0" for an infinity or NaN. */
QUORIX_API const char *QUORIX_CALL gmp_string(double x) QUORIX_NOEXCEPT;
/* a in canonical hex form, whatever base it was written in. */
QUORIX_API const char *QUORIX_CALL gmp_tohex(const char *a) QUORIX_NOEXCEPT;
/* a in decimal form ("-16", "0"): the one export that does not answer in hex. */
QUORIX_API const char *QUORIX_CALL gmp_todec(const char *a) QUORIX_NOEXCEPT;

/* Arithmetic */
/* a + b. */
QUORIX_API const char *QUORIX_CALL gmp_add(const char *a, const char *b) QUORIX_NOEXCEPT;
/* a - b. */
QUORIX_API const char *QUORIX_CALL gmp_sub(const char *a, const char *b) QUORIX_NOEXCEPT;
/* a * b. */
QUORIX_API const char *QUORIX_CALL gmp_mul(const char *a, const char *b) QUORIX_NOEXCEPT;
/* a / b truncated toward zero; "0x0" when b is zero. */
QUORIX_API const char *QUORIX_CALL gmp_div(const char *a, const char *b) QUORIX_NOEXCEPT;
/* a - b * (a / b), with the sign of a; "0x0" when b is zero. */
QUORIX_API const char *QUORIX_CALL gmp_mod(const char *a, const char *b) QUORIX_NOEXCEPT;
/* -a. */
QUORIX_API const char *QUORIX_CALL gmp_neg(const char *a) QUORIX_NOEXCEPT;
/* |a|. */
QUORIX_API const char *QUORIX_CALL gmp_abs(const char *a) QUORIX_NOEXCEPT;

/* Comparisons and tests */
/* Positive, 0 or negative as a > b, a = b, a < b (only the sign is defined). */
QUORIX_API double QUORIX_CALL gmp_compare(const char *a, const char *b) QUORIX_NOEXCEPT;
/* As gmp_compare, for |a| and |b|. */
QUORIX_API double QUORIX_CALL gmp_abscompare(const char *a, const char *b) QUORIX_NOEXCEPT;
/* -1, 0 or 1. */
QUORIX_API double QUORIX_CALL gmp_sign(const char *a) QUORIX_NOEXCEPT;
/* 1 if a is even (zero is), else 0. */
QUORIX_API double QUORIX_CALL gmp_even(const char *a) QUORIX_NOEXCEPT;
/* 1 if a is odd, else 0. */
QUORIX_API double QUORIX_CALL gmp_odd(const char *a) QUORIX_NOEXCEPT;
/* The smaller of a and b. */
QUORIX_API const char *QUORIX_CALL gmp_min(const char *a, const char *b) QUORIX_NOEXCEPT;
/* The larger of a and b. */
QUORIX_API const char *QUORIX_CALL gmp_max(const char *a, const char *b) QUORIX_NOEXCEPT;

/* Powers and roots */
/* a to the power e; "0x0" for e < 0, e > 4294967295 or a result too large. */
QUORIX_API const char *QUORIX_CALL gmp_pow(const char *a, const char *e) QUORIX_NOEXCEPT;
/* a^e mod m in [0, m); "0x0" for m <= 0, e < 0 without an inverse, or too much work. */
QUORIX_API const char *QUORIX_CALL gmp_powmod(const char *a, const char *e, const char *m) QUORIX_NOEXCEPT;
/* floor(sqrt(a)); "0x0" for a < 0. */
QUORIX_API const char *QUORIX_CALL gmp_sqrt(const char *a) QUORIX_NOEXCEPT;
/* a - floor(sqrt(a))^2; "0x0" for a < 0. */
QUORIX_API const char *QUORIX_CALL gmp_sqrtrem(const char *a) QUORIX_NOEXCEPT;
/* n-th root of a truncated toward zero; "0x0" for n = 0, n > 4294967295, or a < 0 with n even. */
QUORIX_API const char *QUORIX_CALL gmp_root(const char *a, const char *n) QUORIX_NOEXCEPT;
/* |a| - |root|^n, never negative; refused as gmp_root. */
QUORIX_API const char *QUORIX_CALL gmp_rootrem(const char *a, const char *n) QUORIX_NOEXCEPT;

/* Number theory */
/* 2 if |a| is certainly prime, 1 if probably, 0 if composite or too large to test. */
QUORIX_API double QUORIX_CALL gmp_probab_prime(const char *a, double reps) QUORIX_NOEXCEPT;
/* The least prime above a (2 for every a below 2); "0x0" for a of more than 1,536 bits. */
QUORIX_API const char *QUORIX_CALL gmp_probab_nextprime(const char *a) QUORIX_NOEXCEPT;
/* gcd(a, b), never negative. */
QUORIX_API const char *QUORIX_CALL gmp_gcd(const char *a, const char *b) QUORIX_NOEXCEPT;
/* lcm(a, b), never negative; 0 if either is 0. */
QUORIX_API const char *QUORIX_CALL gmp_lcm(const char *a, const char *b) QUORIX_NOEXCEPT;
/* n!; "0x0" for n < 0, n > 4294967295 or a result too large. */
QUORIX_API const char *QUORIX_CALL gmp_factorial(const char *n) QUORIX_NOEXCEPT;
/* F(n) with F(0) = 0, F(1) = 1; "0x0" for n < 0, n > 4294967295 or a result too large. */
QUORIX_API const char *QUORIX_CALL gmp_fibonacci(const char *n) QUORIX_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* QUORIX_H */
