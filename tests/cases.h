/* Cases for every export, one table shared by the Linux tests and the
 * Windows test host. A case names an export, its arguments and the answer:
 * a text for text-returning exports, a real (or only its sign) otherwise. */
#ifndef QUORIX_TESTS_CASES_H
#define QUORIX_TESTS_CASES_H

#include <math.h>

/* Pairs calls to the exports with their expected answers as constant data, so that the same rows
   can be run on more than one platform. Each row is built by a short macro that puts its values
   into the fields by position, so the order of the fields here and in the macros must change
   together. A null expected text marks a row that is judged by its real result instead. Long
   operands are assembled from digit blocks by joining string literals. The macros are undefined
   after the last table, so new rows belong inside this header. */
typedef struct {
  /* The export is named by a string, so the compiler does not notice a misspelt name, nor a row
     macro that does not suit the export's signature. */
  const char *name;
  /* The array does not tell how many arguments an export takes: unused places are null too. The
     gmp_tohex row that passes a null text has three null entries, just like a gmp_string row, so
     the count has to follow from the name. */
  const char *arg[3]; /* text arguments in order; a null one is passed as a null pointer */
  /* It stays 0 in rows for other exports. NaN, the infinities and values far outside an int are
     legitimate inputs here, since the exports must give a defined answer for them as well. */
  double real;        /* the real argument of gmp_string and gmp_probab_prime */
  /* Null when the answer is a real. A refused call also has a text, "0x0", which cannot be told
     from a true zero; a row shows a refusal only where the true answer would not be zero. */
  const char *text;   /* expected text result */
  /* It is 0 in text rows, where it means nothing, so a test has to look at the text first.
     Infinity is a valid expectation: gmp_real answers it for 2^1024, which no double holds. */
  double value;       /* expected real result */
  /* When set, the expected value stands for negative, zero or positive, and its size must not be
     compared. */
  int sign_only;      /* only the sign of the real result is defined (a prime
                         may be "probably" or "certainly" prime) */
} qx_case;

/* Sixteen hexadecimal zeros fill one 64-bit word, so "0x1" before them is 2^64, the smallest value
   that needs a second word. After a decimal 1 the same digits give a power of ten instead. */
#define QX_Z16 "0000000000000000"
/* 256 bits of zeros. Six of these after "0x1" make 2^1536, a number of 1,537 bits and so one bit
   past what gmp_probab_nextprime accepts; four make 2^1024, just past the range of a double. */
#define QX_Z64 QX_Z16 QX_Z16 QX_Z16 QX_Z16
/* One word with all bits set, 2^64 - 1, for carries and borrows across a word: adding 1 gives
   "0x1" QX_Z16, and its square is 2^128 - 2^65 + 1, or 0xfffffffffffffffe0000000000000001. */
#define QX_F16 "ffffffffffffffff"
/* 2^256 - 1 when it stands alone after "0x". Four of them are 2^1024 - 1, which gmp_real must cut
   to the largest double; rounding to nearest would give infinity. */
#define QX_F64 QX_F16 QX_F16 QX_F16 QX_F16
/* 1,024 digits, or 4,096 bits: the K counts 1,024 hexadecimal digits, not bits or bytes. */
#define QX_F1K QX_F64 QX_F64 QX_F64 QX_F64 QX_F64 QX_F64 QX_F64 QX_F64 QX_F64 QX_F64 QX_F64 QX_F64 QX_F64 QX_F64 QX_F64 QX_F64
/* 4,096 digits, or 16,384 bits, a step towards the block below. */
#define QX_F4K QX_F1K QX_F1K QX_F1K QX_F1K
/* 65,536 digits are 262,144 bits, or 4,096 words: the modulus 2^262144 - 1 of the gmp_powmod rows
   at the work bound. Modulo this number 2^262144 is 1, and so is 2 raised to any multiple of 2^18.
   Both exponents there, 2^732 and 2^733, are such multiples, so the true answer is 1 for each, and
   the "0x0" of the second row can only be a refusal. Another length would break that reasoning. */
#define QX_F64K QX_F4K QX_F4K QX_F4K QX_F4K QX_F4K QX_F4K QX_F4K QX_F4K QX_F4K QX_F4K QX_F4K QX_F4K QX_F4K QX_F4K QX_F4K QX_F4K
/* One hundred decimal digits, 330 bits, so the value takes six words. It ends in 0 and is
   therefore even; a digit appended to it sets the parity, as the 7 does in the gmp_odd row, and
   makes the number longer by one digit. Rows that append a letter check that one bad character at
   the far end still turns the whole text into zero. */
#define QX_D100 "1234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890"

/* One text argument and a text answer. Adjacent literals such as "0x" QX_F16 count as a single
   macro argument, because the digit blocks contain no comma. A plain 0 for the operand becomes a
   null pointer. */
#define T1(f, a, want) {f, {a, 0, 0}, 0, want, 0, 0}
/* The operands keep the export's order, which matters for most of these: gmp_rootrem with "0x1c"
   and "0x3" takes the cube root of 28, which is 3, and leaves 28 - 27 = 1. */
#define T2(f, a, b, want) {f, {a, b, 0}, 0, want, 0, 0}
/* For gmp_powmod the order is base, exponent, modulus. With 3, -1 and 7 the answer is the inverse
   of 3, which is 5, as 3 * 5 = 15 = 2 * 7 + 1. */
#define T3(f, a, b, c, want) {f, {a, b, c}, 0, want, 0, 0}
/* The answer goes to the fifth field and the text stays null. The last 0 asks for the exact value,
   so gmp_sign of "-0x3" has to be -1 and not just some negative number. */
#define R1(f, a, want) {f, {a, 0, 0}, 0, 0, want, 0}
#define R2(f, a, b, want) {f, {a, b, 0}, 0, 0, want, 0}
/* For comparisons, where -1, 0 and 1 stand for less, equal and greater. An export may answer with
   another number of the same sign, but equal operands still need exactly 0. */
#define S2(f, a, b, want) {f, {a, b, 0}, 0, 0, want, 1}
/* The input goes to the real field and all text arguments stay null. Expected texts follow
   truncation towards zero: 2.9 gives "0x2", -2.9 gives "-0x2", and -0.5 gives "0x0" without a
   sign. NaN and the infinities give "0x0". */
#define STR(x, want) {"gmp_string", {0, 0, 0}, x, want, 0, 0}
/* The last field follows from the answer. An expected 2 or 0 is compared exactly, while 1 accepts
   any positive result: 1000003 is listed with 1, though word_prime_verdict answers 2 for it, being
   below 35 * 2^46 = 2462906046218240. The row for 2462906046218231, 9 below that limit, demands
   the 2. For operands of one word that function ignores the rounds, so odd counts such as NaN or
   3.9 must not change the verdict. */
#define PRIME(a, reps, want) {"gmp_probab_prime", {a, 0, 0}, reps, 0, want, want == 1}

/* There is no closing row, so the length has to come from sizeof, and each source file that
   includes the header gets its own copy. Many rows stand in pairs on both sides of a limit: 1 to
   the power 0xffffffff is "0x1", but to the power 0x100000000 it is "0x0", because the exponent no
   longer fits 32 bits. Likewise the next prime after 0xffffffffffffffc4 is still one word, while
   the one after 0xffffffffffffffc5 is 2^64 + 13 and comes from GMP's own search. Keep both sides
   when a bound changes. */
static const qx_case qx_cases[] = {
    /* Operand syntax, seen through gmp_tohex. */
    T1("gmp_tohex", "255", "0xff"),
    T1("gmp_tohex", "0xff", "0xff"),
    T1("gmp_tohex", "0XFF", "0xff"),
    T1("gmp_tohex", "0xfF", "0xff"),
    T1("gmp_tohex", "0377", "0xff"),
    T1("gmp_tohex", "0b11111111", "0xff"),
    T1("gmp_tohex", "0B11111111", "0xff"),
    T1("gmp_tohex", "-0x1f", "-0x1f"),
    T1("gmp_tohex", "1 000 000", "0xf4240"),
    T1("gmp_tohex", " \t\n\v\f\r42", "0x2a"),
    T1("gmp_tohex", "42 \t\n\v\f\r", "0x2a"),
    T1("gmp_tohex", "0x 1f", "0x1f"),
    T1("gmp_tohex", "0x0 0 1f", "0x1f"),
    T1("gmp_tohex", "010", "0x8"),
    T1("gmp_tohex", "0x10", "0x10"),
    T1("gmp_tohex", "0b10", "0x2"),
    T1("gmp_tohex", "007", "0x7"),
    T1("gmp_tohex", "0 7", "0x7"),
    T1("gmp_tohex", "0x", "0x0"),
    T1("gmp_tohex", "0b", "0x0"),
    T1("gmp_tohex", "0", "0x0"),
    T1("gmp_tohex", "00", "0x0"),
    T1("gmp_tohex", "-0", "0x0"),
    T1("gmp_tohex", "-0x", "0x0"),
    T1("gmp_tohex", "-0x0", "0x0"),
    T1("gmp_tohex", "0x0000", "0x0"),
    T1("gmp_tohex", "18446744073709551616", "0x10000000000000000"),
    T1("gmp_tohex", "0x123456789abcdef0123456789ABCDEF", "0x123456789abcdef0123456789abcdef"),
    T1("gmp_tohex", "01234567012345670123456701234567", "0x53977053977053977053977"),
    T1("gmp_tohex", "0b1" "0101010101010101010101010101010101010101010101010101010101010101" "01", "0x55555555555555555"),
    /* Invalid texts read as zero. */
    T1("gmp_tohex", "", "0x0"),
    T1("gmp_tohex", 0, "0x0"),
    T1("gmp_tohex", " \t ", "0x0"),
    T1("gmp_tohex", "-", "0x0"),
    T1("gmp_tohex", "+5", "0x0"),
    T1("gmp_tohex", "- 5", "0x0"),
    T1("gmp_tohex", "--5", "0x0"),
    T1("gmp_tohex", "08", "0x0"),
    T1("gmp_tohex", "09", "0x0"),
    T1("gmp_tohex", "0 x1f", "0x0"),
    T1("gmp_tohex", "0x1g", "0x0"),
    T1("gmp_tohex", "12abc", "0x0"),
    T1("gmp_tohex", "1.5", "0x0"),
    T1("gmp_tohex", "0b102", "0x0"),
    T1("gmp_tohex", "x1f", "0x0"),
    T1("gmp_tohex", "abc", "0x0"),
    T1("gmp_tohex", "1\xa0" "0", "0x0"),
    T1("gmp_tohex", "\xa0" "10", "0x0"),
    T1("gmp_tohex", "\x85" "10", "0x0"),
    T1("gmp_tohex", "12\x1f", "0x0"),

    /* Conversions */
    T1("gmp_todec", "-0x10", "-16"),
    T1("gmp_todec", "", "0"),
    T1("gmp_todec", "junk", "0"),
    T1("gmp_todec", "0xffffffffffffffffffff", "1208925819614629174706175"),
    T1("gmp_todec", "-99999999999999999999", "-99999999999999999999"),
    T1("gmp_todec", "1", "1"),
    T1("gmp_todec", "9", "9"),
    T1("gmp_todec", "10", "10"),
    STR(0.0, "0x0"),
    STR(-0.0, "0x0"),
    STR(0.999, "0x0"),
    STR(-0.5, "0x0"),
    STR(4.9406564584124654e-324, "0x0"),
    STR(2.9, "0x2"),
    STR(-2.9, "-0x2"),
    STR(9007199254740992.0, "0x20000000000000"),
    STR(1e23, "0x152d02c7e14af6000000"),
    STR(1.7976931348623157e308, "0x" "fffffffffffff8" QX_Z64 QX_Z64 QX_Z64 "00000000000000000000000000000000000000000000000000"),
    STR(INFINITY, "0x0"),
    STR(-INFINITY, "0x0"),
    STR(NAN, "0x0"),
    R1("gmp_real", "0x20000000000000", 9007199254740992.0),
    R1("gmp_real", "0x20000000000001", 9007199254740992.0),
    R1("gmp_real", "0x3fffffffffffff", 18014398509481982.0),
    R1("gmp_real", "-0x20000000000001", -9007199254740992.0),
    R1("gmp_real", "0x1" QX_Z64 QX_Z64 QX_Z64 QX_Z64, INFINITY),
    R1("gmp_real", "-0x1" QX_Z64 QX_Z64 QX_Z64 QX_Z64, -INFINITY),
    R1("gmp_real", "0x" QX_F64 QX_F64 QX_F64 QX_F64, 1.7976931348623157e308),
    R1("gmp_real", "", 0.0),
    R1("gmp_real", "1.5", 0.0),
    R1("gmp_real", "-12345", -12345.0),

    /* Arithmetic */
    T2("gmp_add", "0xff", "1", "0x100"),
    T2("gmp_add", "junk", "5", "0x5"),
    T2("gmp_add", "-0x5", "0x5", "0x0"),
    T2("gmp_add", "0x" QX_F16, "1", "0x1" QX_Z16),
    T2("gmp_sub", "0x0", "0x1", "-0x1"),
    T2("gmp_sub", "0x1" QX_Z16, "1", "0x" QX_F16),
    T2("gmp_mul", "-0x2", "-0x3", "0x6"),
    T2("gmp_mul", "-0x2", "0x3", "-0x6"),
    T2("gmp_mul", "0x" QX_F16, "0x" QX_F16, "0xfffffffffffffffe0000000000000001"),
    T2("gmp_mul", "-0x5", "0", "0x0"),
    T2("gmp_div", "7", "2", "0x3"),
    T2("gmp_div", "-7", "2", "-0x3"),
    T2("gmp_div", "7", "-2", "-0x3"),
    T2("gmp_div", "-7", "-2", "0x3"),
    T2("gmp_div", "-0x7", "0x2", "-0x3"),
    T2("gmp_div", "0x0", "0x5", "0x0"),
    T2("gmp_div", "5", "0", "0x0"),
    T2("gmp_div", "5", "junk", "0x0"),
    T2("gmp_div", "-5", "-0", "0x0"),
    T2("gmp_mod", "7", "2", "0x1"),
    T2("gmp_mod", "-7", "2", "-0x1"),
    T2("gmp_mod", "7", "-2", "0x1"),
    T2("gmp_mod", "-7", "-2", "-0x1"),
    T2("gmp_mod", "-0x7", "0x2", "-0x1"),
    T2("gmp_mod", "0x7", "-0x2", "0x1"),
    T2("gmp_mod", "-6", "3", "0x0"),
    T2("gmp_mod", "5", "0", "0x0"),
    T2("gmp_mod", "5", "", "0x0"),
    T1("gmp_neg", "0x0", "0x0"),
    T1("gmp_neg", "-0x0", "0x0"),
    T1("gmp_neg", "0xff", "-0xff"),
    T1("gmp_neg", "-0xff", "0xff"),
    T1("gmp_abs", "-0xff", "0xff"),
    T1("gmp_abs", "0xff", "0xff"),
    T1("gmp_abs", "-0", "0x0"),

    /* Comparisons and tests */
    S2("gmp_compare", "0x10", "0x10", 0),
    S2("gmp_compare", "0x1", "0x2", -1),
    S2("gmp_compare", "-0x5", "0x1", -1),
    S2("gmp_compare", "0x1" QX_Z64, "0x2", 1),
    S2("gmp_compare", "-0x1" QX_Z64, "-0x2", -1),
    S2("gmp_compare", "junk", "0", 0),
    S2("gmp_abscompare", "-0x5", "0x3", 1),
    S2("gmp_abscompare", "-0x5", "0x5", 0),
    S2("gmp_abscompare", "0x3", "-0x5", -1),
    R1("gmp_sign", "-0x0", 0),
    R1("gmp_sign", "-0x3", -1),
    R1("gmp_sign", "0x1" QX_Z64, 1),
    R1("gmp_sign", "junk", 0),
    R1("gmp_even", "0x0", 1),
    R1("gmp_odd", "0x0", 0),
    R1("gmp_even", "-0x3", 0),
    R1("gmp_odd", "-0x3", 1),
    R1("gmp_even", "-0x4", 1),
    R1("gmp_odd", "0x1" QX_Z64 "1", 1),
    R1("gmp_even", "junk", 1),
    T2("gmp_min", "-0x1", "0x0", "-0x1"),
    T2("gmp_max", "-0x1", "0x0", "0x0"),
    T2("gmp_min", "0x2", "0x1", "0x1"),
    T2("gmp_max", "0x2", "0x1", "0x2"),
    T2("gmp_min", "0x10", "16", "0x10"),
    T2("gmp_max", "-0x0", "0", "0x0"),

    /* Powers and roots */
    T2("gmp_pow", "0x2", "0x40", "0x1" QX_Z16),
    T2("gmp_pow", "0x0", "0x0", "0x1"),
    T2("gmp_pow", "0x0", "0x5", "0x0"),
    T2("gmp_pow", "-0x2", "0x3", "-0x8"),
    T2("gmp_pow", "-0x2", "0x4", "0x10"),
    T2("gmp_pow", "0x7", "junk", "0x1"),
    T2("gmp_pow", "0x2", "-0x1", "0x0"),
    T2("gmp_pow", "0x2", "0x100000000", "0x0"),
    T2("gmp_pow", "0x1", "0xffffffff", "0x1"),
    T2("gmp_pow", "-0x1", "0xffffffff", "-0x1"),
    T2("gmp_pow", "-0x1", "0xfffffffe", "0x1"),
    T2("gmp_pow", "0x0", "0xffffffff", "0x0"),
    T2("gmp_pow", "0x1", "0x100000000", "0x0"),
    T2("gmp_pow", "0x2", "0xffffffff", "0x0"),
    T3("gmp_powmod", "0x3", "0x4", "0x5", "0x1"),
    T3("gmp_powmod", "0x3", "0x4", "-0x5", "0x0"),
    T3("gmp_powmod", "-0x3", "0x1", "0x5", "0x2"),
    T3("gmp_powmod", "0x0", "0x0", "0x1", "0x0"),
    T3("gmp_powmod", "0x5", "0x0", "0x1", "0x0"),
    T3("gmp_powmod", "0x5", "0x0", "0x7", "0x1"),
    T3("gmp_powmod", "0x0", "0x0", "0x7", "0x1"),
    T3("gmp_powmod", "0x0", "0x3", "0x7", "0x0"),
    T3("gmp_powmod", "0x3", "-0x1", "0x7", "0x5"),
    T3("gmp_powmod", "0x3", "-0x2", "0x7", "0x4"),
    T3("gmp_powmod", "0x3", "0x2", "0x0", "0x0"),
    T3("gmp_powmod", "0x3", "0x0", "0x0", "0x0"),
    T3("gmp_powmod", "0x3", "-0x1", "0x0", "0x0"),
    T3("gmp_powmod", "0x2", "-0x1", "0x4", "0x0"),
    T3("gmp_powmod", "0x3", "-0x1", "0x1", "0x0"),
    T3("gmp_powmod", "0x2", "0x3e8", "0x3b9aca07", "0x2908812a"),
    T1("gmp_sqrt", "0x10", "0x4"),
    T1("gmp_sqrt", "0x11", "0x4"),
    T1("gmp_sqrt", "0x0", "0x0"),
    T1("gmp_sqrt", "junk", "0x0"),
    T1("gmp_sqrt", "-0x1", "0x0"),
    T1("gmp_sqrt", "0x1" QX_Z64, "0x1" QX_Z16 QX_Z16),
    T1("gmp_sqrtrem", "0x11", "0x1"),
    T1("gmp_sqrtrem", "0x10", "0x0"),
    T1("gmp_sqrtrem", "0x18", "0x8"),
    T1("gmp_sqrtrem", "-0x1", "0x0"),
    T2("gmp_root", "0x1b", "0x3", "0x3"),
    T2("gmp_root", "-0x1b", "0x3", "-0x3"),
    T2("gmp_root", "-0xa", "0x3", "-0x2"),
    T2("gmp_root", "-0x10", "0x2", "0x0"),
    T2("gmp_root", "-0x10", "0x0", "0x0"),
    T2("gmp_root", "-0x10", "junk", "0x0"),
    T2("gmp_root", "0x10", "0x0", "0x0"),
    T2("gmp_root", "0x0", "0x0", "0x0"),
    T2("gmp_root", "0x10", "-0x2", "0x0"),
    T2("gmp_root", "0x10", "0x100000000", "0x0"),
    T2("gmp_root", "0x0", "0x5", "0x0"),
    T2("gmp_root", "0x10", "0x1", "0x10"),
    T2("gmp_root", "0x1" QX_Z64, "0xffffffff", "0x1"),
    T2("gmp_root", "-0x1" QX_Z64, "0xffffffff", "-0x1"),
    T2("gmp_rootrem", "0x1c", "0x3", "0x1"),
    T2("gmp_rootrem", "-0xa", "0x3", "0x2"),
    T2("gmp_rootrem", "-0x1b", "0x3", "0x0"),
    T2("gmp_rootrem", "-0x10", "0x2", "0x0"),
    T2("gmp_rootrem", "0x10", "0x0", "0x0"),
    T2("gmp_rootrem", "0x11", "0x4", "0x1"),
    T2("gmp_rootrem", "0x64", "0xffffffff", "0x63"),

    /* Number theory */
    PRIME("0x7", 10, 2),
    PRIME("0x8", 10, 0),
    PRIME("-0x7", 10, 2),
    PRIME("0x1", 10, 0),
    PRIME("0x0", 10, 0),
    PRIME("junk", 10, 0),
    PRIME("0xf4240", 10, 0),
    PRIME("0xf423f", 10, 0),
    PRIME("999983", 10, 2),
    PRIME("1000003", 1e300, 1),
    PRIME("1000003", NAN, 1),
    PRIME("1000003", -INFINITY, 1),
    PRIME("1000003", 3.9, 1),
    PRIME("1000003", 2147483647.0, 1),
    PRIME("1000001", 10, 0),
    /* Words: the largest prime GMP calls certain, the largest word prime,
     * strong pseudoprimes to the prime bases up to 23 and up to 7. */
    PRIME("2462906046218231", 25, 2),
    PRIME("18446744073709551557", 25, 1),
    PRIME("3825123056546413051", 25, 0),
    PRIME("3215031751", 3, 0),
    PRIME("0x1" QX_Z16 QX_Z16 "1", 25, 0),
    PRIME("170141183460469231731687303715884105727", 25, 1),
    PRIME("-170141183460469231731687303715884105727", 25, 1),
    T1("gmp_probab_nextprime", "0x7", "0xb"),
    T1("gmp_probab_nextprime", "0x0", "0x2"),
    T1("gmp_probab_nextprime", "-0x64", "0x2"),
    T1("gmp_probab_nextprime", "0x1", "0x2"),
    T1("gmp_probab_nextprime", "0x2", "0x3"),
    T1("gmp_probab_nextprime", "junk", "0x2"),
    T1("gmp_probab_nextprime", "0x" QX_F16, "0x1000000000000000d"),
    /* The largest prime of one word, and past it; just below strong
     * pseudoprimes to the prime bases up to 23 and up to 7. */
    T1("gmp_probab_nextprime", "0xffffffffffffffc4", "0xffffffffffffffc5"),
    T1("gmp_probab_nextprime", "0xffffffffffffffc5", "0x1000000000000000d"),
    T1("gmp_probab_nextprime", "3825123056546413050", "0xb8a98e6ea411c84f"),
    T1("gmp_probab_nextprime", "3215031750", "0xbfa17dd7"),
    T2("gmp_gcd", "-0xc", "0x12", "0x6"),
    T2("gmp_gcd", "0x0", "0x0", "0x0"),
    T2("gmp_gcd", "0x0", "-0x9", "0x9"),
    T2("gmp_gcd", "-0x9", "0x0", "0x9"),
    T2("gmp_gcd", "-0xc", "-0x12", "0x6"),
    T2("gmp_lcm", "-0x4", "0x6", "0xc"),
    T2("gmp_lcm", "-0x4", "-0x6", "0xc"),
    T2("gmp_lcm", "0x0", "0x6", "0x0"),
    T2("gmp_lcm", "0x6", "0x0", "0x0"),
    T1("gmp_factorial", "0x0", "0x1"),
    T1("gmp_factorial", "0x1", "0x1"),
    T1("gmp_factorial", "0x14", "0x21c3677c82b40000"),
    T1("gmp_factorial", "-0x1", "0x0"),
    T1("gmp_factorial", "junk", "0x1"),
    T1("gmp_factorial", "0x100000000", "0x0"),
    T1("gmp_factorial", "0xffffffff", "0x0"),
    T1("gmp_fibonacci", "0x0", "0x0"),
    T1("gmp_fibonacci", "0x1", "0x1"),
    T1("gmp_fibonacci", "0x2", "0x1"),
    T1("gmp_fibonacci", "0xc", "0x90"),
    T1("gmp_fibonacci", "100", "0x1333db76a7c594bfc3"),
    T1("gmp_fibonacci", "-0x1", "0x0"),
    T1("gmp_fibonacci", "junk", "0x0"),
    T1("gmp_fibonacci", "0xffffffff", "0x0"),
    T1("gmp_fibonacci", "0x100000000", "0x0"),

    /* Long texts: signs, parities, orders and decimal forms from the digits. */
    R1("gmp_sign", "-" QX_D100, -1.0),
    R1("gmp_sign", "0000000000" "0000000000" "0000000000" "0000000000" "0000000000" "0000000000" "0000000000", 0.0),
    R1("gmp_sign", QX_D100 "x", 0.0),
    R1("gmp_even", QX_D100, 1.0),
    R1("gmp_odd", QX_D100 "7", 1.0),
    R1("gmp_odd", "-0x" QX_F64 QX_F16, 1.0),
    R1("gmp_even", QX_D100 "7 ", 0.0),
    R1("gmp_even", QX_D100 "7x", 1.0),
    S2("gmp_compare", QX_D100, QX_D100 "0", -1.0),
    S2("gmp_compare", QX_D100 "1", QX_D100 "0", 1.0),
    S2("gmp_compare", "-" QX_D100 "1", QX_D100 "0", -1.0),
    S2("gmp_compare", "  " QX_D100, QX_D100 " ", 0.0),
    S2("gmp_compare", "0x" QX_F64 QX_F16, "0X" QX_F64 "FFFFFFFFFFFFFFFF", 0.0),
    S2("gmp_compare", "0x" QX_F64 "fffffffffffffffe", "0X" QX_F64 "FFFFFFFFFFFFFFFF", -1.0),
    S2("gmp_abscompare", "-" QX_D100 "9", QX_D100 "1", 1.0),
    S2("gmp_compare", QX_D100, "0x241fc1742fe8d29593a6afe52b31741cfe5a7f8e67e477381be47851641ef7bf14baccff196ce3f0ad3", -1.0),
    S2("gmp_compare", "0x241fc1742fe8d29593a6afe52b31741cfe5a7f8e67e477381be47851641ef7bf14baccff196ce3f0ad3", "1 234 567 890" QX_D100, -1.0),
    T1("gmp_todec", "  -" QX_D100 "  ", "-" QX_D100),
    T1("gmp_todec", "12345 67890 12345 67890 12345 67890 12345 67890 12345 67890 12345 67890 12345 67890", "1234567890123456789012345678901234567890123456789012345678901234567890"),
    T1("gmp_todec", QX_D100 " x", "0"),
    T2("gmp_min", QX_D100 "0", QX_D100, "0x241fc1742fe8d29593a6afe52b31741cfe5a7f8e67e477381be47851641ef7bf14baccff196ce3f0ad2"),
    T2("gmp_max", QX_D100 "0", QX_D100, "0x1693d8e89df1839d7c482def3afee8921ef88fb900eeca83116ecb32de935ad76cf4c01f6fe40e766c34"),
    T2("gmp_max", "-" QX_D100, "5", "0x5"),
    /* Roots of up to two words, from the operand's logarithm. */
    T2("gmp_root", "0x" QX_F64 QX_F64 QX_F64 QX_F64 QX_F64 QX_F64 QX_F64 QX_F64 QX_F64 QX_F64 QX_F64 QX_F64 QX_F64 QX_F64 QX_F64 QX_F64, "100", "0x1f1ffd44adb"),
    T2("gmp_root", "0x" QX_F64 QX_F64 QX_F64 QX_F64 QX_F64 QX_F64 QX_F64 QX_F64 QX_F64 QX_F64 QX_F64 QX_F64 QX_F64 QX_F64 QX_F64 QX_F64, "64", "0xffffffffffffffff"),
    T2("gmp_root", "-0x" QX_F64 QX_F64 QX_F64 QX_F64 QX_F64 QX_F64 QX_F64 QX_F64 QX_F64 QX_F64 QX_F64 QX_F64 QX_F64 QX_F64 QX_F64 QX_F64, "65", "-0x815f4d1fa4371762"),
    T2("gmp_root", "0x" QX_F64 QX_F64 QX_F64 QX_F64 QX_F64 QX_F64 QX_F64 QX_F64 QX_F64 QX_F64 QX_F64 QX_F64 QX_F64 QX_F64 QX_F64 QX_F64, "128", "0xffffffff"),
    T2("gmp_root", "0x1" QX_Z64 QX_Z64 QX_Z64 QX_Z64 QX_Z64 QX_Z64 QX_Z64 QX_Z64 QX_Z64 QX_Z64 QX_Z64 QX_Z64 QX_Z64 QX_Z64 QX_Z64 QX_Z64, "128", "0x100000000"),
    T2("gmp_rootrem", "0x1" QX_Z64 QX_Z64 QX_Z64 QX_Z64 QX_Z64 QX_Z64 QX_Z64 QX_Z64 QX_Z64 QX_Z64 QX_Z64 QX_Z64 QX_Z64 QX_Z64 QX_Z64 QX_Z64, "128", "0x0"),
    T2("gmp_rootrem", "0x1" QX_Z64 QX_Z64 QX_Z64 QX_Z64 QX_Z64 QX_Z64 QX_Z64 QX_Z64 QX_Z64 QX_Z64 QX_Z64 QX_Z64 QX_Z64 QX_Z64 QX_Z64 QX_Z16 QX_Z16 QX_Z16 "0000000000000005", "128", "0x5"),
    /* The next-prime bound: 1,536 bits (the table of bounds has one within it). */
    T1("gmp_probab_nextprime", "0x1" QX_Z64 QX_Z64 QX_Z64 QX_Z64 QX_Z64 QX_Z64, "0x0"),
    T1("gmp_probab_nextprime", "-0x1" QX_Z64 QX_Z64 QX_Z64 QX_Z64 QX_Z64 QX_Z64, "0x2"),
    T1("gmp_probab_nextprime", " -", "0x2"),
    /* Counts are words: a longer text is not read. */
    T1("gmp_factorial", "0x0000000000000000000000000000000000000000000000000000000000000000000005", "0x78"),
    T2("gmp_pow", "0x2", "0x1" QX_Z64 QX_Z16, "0x0"),
    T2("gmp_root", "0x2", "1" QX_Z64 QX_Z16, "0x0"),
};

/* Rows at the bounds that take milliseconds each: run once on every
 * platform, but not in the rounds of the threaded tests. */
static const qx_case qx_bound_cases[] = {
    /* The work bound of gmp_powmod, counted in 64-bit words also where limbs
     * have 32 bits: a modulus of 4,096 words takes exponents of up to 733
     * bits. 2^(2^732) is 1 modulo 2^262144 - 1. */
    T3("gmp_powmod", "0x2", "0x1" QX_Z64 QX_Z64 QX_Z16 QX_Z16 QX_Z16 "0000000", "0x" QX_F64K, "0x1"),
    T3("gmp_powmod", "0x2", "0x2" QX_Z64 QX_Z64 QX_Z16 QX_Z16 QX_Z16 "0000000", "0x" QX_F64K, "0x0"),
    /* The largest prime below 2^1536, from the one below it. */
    T1("gmp_probab_nextprime", "0x" QX_F64 QX_F64 QX_F64 QX_F64 QX_F64 QX_F16 QX_F16 "fffffffffffffffd000000000000006e",
       "0x" QX_F64 QX_F64 QX_F64 QX_F64 QX_F64 QX_F16 QX_F16 "fffffffffffffffd000000000000006f"),
};

#undef T1
#undef T2
#undef T3
#undef R1
#undef R2
#undef S2
#undef STR
#undef PRIME

#endif
