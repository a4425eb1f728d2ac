/* The Windows test host: loads quorix.dll as a Windows host does (LoadLibrary,
 * then GetProcAddress for each name, called through cdecl pointers), runs the
 * shared case table and the boundary checks, on one thread and on eight at
 * once, and closes with
 * "windows-x86: N passed, M failed" (or windows-x64).
 *
 *   quorix-host.exe [path to quorix.dll]
 */
#include <windows.h>

#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cases.h"
#include "check.h"
#include "exports.h"

#ifdef _WIN64
#define ARCH "windows-x64"
#else
#define ARCH "windows-x86"
#endif

/* Function pointers of different types convert through this one without
 * a warning. */
typedef void (*qx_any)(void);

static qx_any bound[30];

static int index_of(const char *name) {
  for (int i = 0; i < 30; ++i)
    if (!strcmp(qx_exports[i].name, name)) return i;
  return -1;
}

#define BIND(type, name) ((type)bound[index_of(name)])

/* Runs one case; a text result comes back in *text, a real one in *value. */
static void call(const qx_case *c, const char **text, double *value) {
  const int i = index_of(c->name);
  const qx_any f = bound[i];
  const char *const *a = c->arg;
  *text = NULL;
  *value = 0;
  switch (qx_exports[i].kind) {
    case QX_T_R: *value = ((qx_t_r)f)(a[0]); break;
    case QX_R_T: *text = ((qx_r_t)f)(c->real); break;
    case QX_T_T: *text = ((qx_t_t)f)(a[0]); break;
    case QX_TT_T: *text = ((qx_tt_t)f)(a[0], a[1]); break;
    case QX_TT_R: *value = ((qx_tt_r)f)(a[0], a[1]); break;
    case QX_TTT_T: *text = ((qx_ttt_t)f)(a[0], a[1], a[2]); break;
    case QX_TR_R: *value = ((qx_tr_r)f)(a[0], c->real); break;
  }
}

/* The case's call as text, for failure messages. */
static const char *describe(const qx_case *c) {
  static char s[256];
  int n = snprintf(s, sizeof s, "%s(", c->name);
  const int args = qx_text_args(qx_exports[index_of(c->name)].kind);
  for (int i = 0; i < args && n < (int)sizeof s; ++i)
    n += c->arg[i] ? snprintf(s + n, sizeof s - n, "%s\"%.40s\"", i ? ", " : "", c->arg[i])
                   : snprintf(s + n, sizeof s - n, "%snull", i ? ", " : "");
  if (n < (int)sizeof s && (!strcmp(c->name, "gmp_string") || !strcmp(c->name, "gmp_probab_prime")))
    n += snprintf(s + n, sizeof s - n, "%s%.17g", args ? ", " : "", c->real);
  if (n < (int)sizeof s) snprintf(s + n, sizeof s - n, ")");
  return s;
}

static int sign(double x) { return (x > 0) - (x < 0); }

static void run_table(const qx_case *cases, size_t count) {
  for (size_t k = 0; k < count; ++k) {
    const qx_case *c = &cases[k];
    const char *text;
    double value;
    call(c, &text, &value);
    if (qx_returns_text(qx_exports[index_of(c->name)].kind))
      check(text && !strcmp(text, c->text), "%s gave \"%.80s\", want \"%.80s\"", describe(c),
            text ? text : "(null)", c->text);
    else if (c->sign_only)
      check(sign(value) == sign(c->value), "%s gave %.17g, want the sign of %.17g", describe(c), value,
            c->value);
    else /* exact, including the sign of a zero and infinities */
      check(value == c->value && !signbit(value) == !signbit(c->value), "%s gave %.17g, want %.17g",
            describe(c), value, c->value);
  }
}

static void run_cases(void) {
  run_table(qx_cases, sizeof qx_cases / sizeof qx_cases[0]);
  run_table(qx_bound_cases, sizeof qx_bound_cases / sizeof qx_bound_cases[0]);
}

static int streq(const char *a, const char *b) { return a && b && !strcmp(a, b); }

static void chaining(void) {
  const qx_tt_t add = BIND(qx_tt_t, "gmp_add");
  const qx_tt_t mul = BIND(qx_tt_t, "gmp_mul");
  const char *r = add("0xff", "1");
  r = add(r, "1");
  check(streq(r, "0x101"), "result as first operand gave %s", r);
  r = add("1", r);
  check(streq(r, "0x102"), "result as second operand gave %s", r);
  r = mul(r, r);
  check(streq(r, "0x10404"), "result as both operands gave %s", r);
  r = BIND(qx_t_t, "gmp_todec")(r);
  r = add(r, r);
  check(streq(r, "0x20808"), "decimal result as both operands gave %s", r);
  r = BIND(qx_ttt_t, "gmp_powmod")(r, r, r);
  check(streq(r, "0x0"), "result as all three operands gave %s", r);
}

static void reals_leave_the_text(void) {
  const char *r = BIND(qx_tt_t, "gmp_add")("0x10", "0x20");
  char before[16];
  snprintf(before, sizeof before, "%s", r);
  const double real = BIND(qx_t_r, "gmp_real")(r);
  const double compared = BIND(qx_tt_r, "gmp_compare")(r, "1");
  const double prime = BIND(qx_tr_r, "gmp_probab_prime")(r, 10);
  check(real == 48 && compared > 0 && prime == 0, "real exports on a result gave %g, %g, %g", real,
        compared, prime);
  check(streq(r, before), "real exports changed the result text to %s", r);
  r = BIND(qx_tt_t, "gmp_sub")(r, "0x30");
  check(streq(r, "0x0"), "the result text after real exports read as %s", r);
}

static void text_for_every_operand(void) {
  const char *operands[] = {"", NULL, "junk"};
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 30; ++i) {
      if (!qx_returns_text(qx_exports[i].kind)) continue;
      const qx_case c = {qx_exports[i].name, {operands[k], operands[k], operands[k]}, 0, NULL, 0, 0};
      const char *text;
      double value;
      call(&c, &text, &value);
      check(text != NULL, "%s gave a null pointer", describe(&c));
    }
}

/* Operands at the operand bound of 2^26 bits, the same with 32-bit limbs:
 * the largest hex operand reads, one digit more is refused from the count,
 * and so is a text of 2^30 digits (2^32 bits, past a 32-bit size_t), as are
 * a sum and a product past the bound. A decimal text whose digit count times
 * ten passes 2^32 once overran its limbs; now its digits show it infinite. */
static void operands_at_the_bound(void) {
  const size_t largest = (size_t)1 << 24;
  char *text = malloc(((size_t)1 << 30) + 3);
  if (!text) {
    check(0, "no memory for an operand of 2^30 digits");
    return;
  }
  memcpy(text, "0x", 2);
  memset(text + 2, 'f', ((size_t)1 << 30));
  text[2 + ((size_t)1 << 30)] = '\0';
  const qx_t_t neg = BIND(qx_t_t, "gmp_neg");
  const char *refused = neg(text);
  check(strcmp(refused, "0x0") == 0, "a hex operand of 2^30 digits gave %.20s", refused);
  text[2 + largest + 1] = '\0';
  refused = neg(text);
  check(strcmp(refused, "0x0") == 0, "a hex operand of 2^24 + 1 digits gave %.20s", refused);
  text[2 + largest] = '\0';
  const char *negated = neg(text);
  check(strlen(negated) == largest + 3 && strncmp(negated, "-0xff", 5) == 0, "the largest operand negated gave %.20s",
        negated);
  const char *sum = BIND(qx_tt_t, "gmp_add")(text, "1");
  check(strcmp(sum, "0x0") == 0, "a sum past the bound gave %.20s", sum);
  const char *product = BIND(qx_tt_t, "gmp_mul")(text, "2");
  check(strcmp(product, "0x0") == 0, "a product past the bound gave %.20s", product);
  text[2 + largest] = 'f';
#if defined(__i386__)
  const size_t digits = 429496730; /* 10 * digits > 2^32 */
  memset(text + 2, '9', digits);
  text[2 + digits] = '\0';
  /* Past the length bound of a text, refused from its length alone. */
  const double real = BIND(qx_t_r, "gmp_real")(text + 2);
  check(isnan(real), "a decimal operand of %lu digits read as %g", (unsigned long)digits, real);
#endif
  free(text);
}

/* Memory running out for real: the host fills its address space with
 * reservations of its own but for a few MiB, then calls each family of
 * exports at a size that cannot fit. Each must answer as for a failed
 * allocation ("" or NaN), twice over, and the whole case table must then
 * answer as before, still under the reservations.
 *
 * Wine keeps a byte for every reserved page, so x64's 128 TiB would take
 * 32 GiB to fill: scripts/test-windows.sh caps the x64 host's address space,
 * and under Wine, past the budget, the host gives up rather than eat the
 * machine. On Windows itself reservations are cheap and have no budget. */
#define WINE_RESERVE_BUDGET ((unsigned long long)1 << 40)

static unsigned long long reserve_budget(void) {
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  const int wine = ntdll && GetProcAddress(ntdll, "wine_get_version");
  return wine ? WINE_RESERVE_BUDGET : ~0ull;
}
/* Left in one piece: room for the table's small cases and for the heap to
 * grow by a little, far too little for any of the calls below. */
#define HEADROOM ((SIZE_T)4 << 20)
#define MOST_RESERVATIONS 16384

typedef struct {
  void *at[MOST_RESERVATIONS];
  int count;
  unsigned long long bytes;
} reservations;

static void release_all(reservations *r) {
  while (r->count > 0) VirtualFree(r->at[--r->count], 0, MEM_RELEASE);
  r->bytes = 0;
}

/* Reserves all the space there is, largest chunks first so that it takes few
 * calls. The headroom is reserved first and released last, so that what is
 * left is in one piece. False, with nothing reserved, if the space did not
 * fill up within the budget. */
/* Reserves all the free address space but HEADROOM, adding to what r holds. */
static int top_up_address_space(reservations *r) {
  const unsigned long long budget = reserve_budget();
  void *headroom = VirtualAlloc(NULL, HEADROOM, MEM_RESERVE, PAGE_NOACCESS);
  if (!headroom) return 0;
  for (SIZE_T chunk = (SIZE_T)1 << (sizeof(void *) == 8 ? 40 : 31); chunk >= 0x10000; chunk /= 2)
    for (;;) {
      if (r->count == MOST_RESERVATIONS || r->bytes >= budget) {
        release_all(r);
        VirtualFree(headroom, 0, MEM_RELEASE);
        return 0;
      }
      void *p = VirtualAlloc(NULL, chunk, MEM_RESERVE, PAGE_NOACCESS);
      if (!p) break;
      r->at[r->count++] = p;
      r->bytes += chunk;
    }
  VirtualFree(headroom, 0, MEM_RELEASE);
  return 1;
}

static int fill_address_space(reservations *r) {
  r->count = 0;
  r->bytes = 0;
  return top_up_address_space(r);
}

static char *text_of(size_t length, const char *prefix, char digit) {
  const size_t n = strlen(prefix);
  char *text = malloc(n + length + 1);
  if (!text) return NULL;
  memcpy(text, prefix, n);
  memset(text + n, digit, length);
  text[n + length] = '\0';
  return text;
}

/* Hex digits of a limb. */
#define LIMB_DIGITS (2 * sizeof(void *))

/* An operand of `digits` hex digits, its top digit not zero: random, or in
 * runs of f and 0 digits, where carries go wrong. */
static char *operand(size_t digits, int runs, unsigned long long *state) {
  char *s = text_of(digits, "0x", '0');
  if (!s) return NULL;
  for (size_t i = 0; i < digits; ++i) {
    *state ^= *state << 13;
    *state ^= *state >> 7;
    *state ^= *state << 17;
    s[2 + i] = runs ? (i / (1 + *state % 3000) % 2 ? 'f' : '0') : "0123456789abcdef"[*state % 16];
  }
  s[2] = s[2] == '0' ? '1' : s[2];
  return s;
}

static char *copy(const char *text) {
  char *c = text ? malloc(strlen(text) + 1) : NULL;
  return c ? strcpy(c, text) : NULL;
}

/* Products and the results built of them around the crossovers of
 * src/fast/crossovers.h (500 limbs a side, 600 for a square), where the x64
 * module takes FLINT's products unless QUORIX_FLINT=off, for gmp_mul and
 * inside GMP's division and roots alike. Each product is checked by those,
 * and modulo 2^127 - 1, where no large product is taken at all. */
static void fast_paths(void) {
  const qx_tt_t mul = BIND(qx_tt_t, "gmp_mul"), div = BIND(qx_tt_t, "gmp_div"), mod = BIND(qx_tt_t, "gmp_mod");
  const char *m = "0x7fffffffffffffffffffffffffffffff";
  const size_t p = 500 * LIMB_DIGITS, q = 600 * LIMB_DIGITS;
  const size_t sizes[][2] = {{p - 16, p - 16}, {p, p}, {p + 16, p + 16}, {p, 5 * p + 3}, {p + 16, 40 * p},
                             {q - 16, q - 16}, {q, q}, {q + 16, q + 16}, {70000 * LIMB_DIGITS, 70001 * LIMB_DIGITS}};
  unsigned long long state = 88172645463325252ull;
  for (size_t k = 0; k < sizeof sizes / sizeof sizes[0]; ++k) {
    char *b = operand(sizes[k][0], k % 3 == 1, &state), *a = operand(sizes[k][1], k % 2 == 1, &state);
    char *product = a && b ? copy(mul(a, b)) : NULL;
    if (!product) {
      check(0, "no memory for a product of %lu and %lu digits", (unsigned long)sizes[k][0],
            (unsigned long)sizes[k][1]);
    } else {
      check(streq(mod(product, b), "0x0") && streq(div(product, b), a),
            "the product of %lu and %lu hex digits is not theirs", (unsigned long)sizes[k][0],
            (unsigned long)sizes[k][1]);
      check(streq(mul(b, a), product), "the product of %lu and %lu hex digits depends on their order",
            (unsigned long)sizes[k][0], (unsigned long)sizes[k][1]);
      char *a_m = copy(mod(a, m)), *b_m = copy(mod(b, m)), *product_m = copy(mod(product, m));
      check(a_m && b_m && product_m && streq(mod(mul(a_m, b_m), m), product_m),
            "the product of %lu and %lu hex digits is wrong modulo 2^127 - 1", (unsigned long)sizes[k][0],
            (unsigned long)sizes[k][1]);
      free(a_m);
      free(b_m);
      free(product_m);
      char *minus_b = copy(BIND(qx_t_t, "gmp_neg")(b));
      const char *negative = minus_b ? mul(a, minus_b) : NULL;
      check(negative && negative[0] == '-' && streq(negative + 1, product),
            "the product of a and -b at %lu hex digits is not minus theirs", (unsigned long)sizes[k][0]);
      free(minus_b);
      free(product);
      product = copy(mul(b, b));
      check(product && streq(BIND(qx_t_t, "gmp_sqrtrem")(product), "0x0") &&
                streq(BIND(qx_t_t, "gmp_sqrt")(product), b),
            "the square of %lu hex digits is not its square", (unsigned long)sizes[k][0]);
    }
    free(product);
    free(a);
    free(b);
  }
  /* Results large enough to be built of FLINT's products, modulo 2^127 - 1
   * (as Python gives them). */
  char *power = copy(mod(BIND(qx_tt_t, "gmp_pow")("3", "300000"), m));
  check(streq(BIND(qx_ttt_t, "gmp_powmod")("3", "300000", m), power), "3^300000 is %s modulo 2^127 - 1",
        power ? power : "(null)");
  free(power);
  const char *factorial = mod(BIND(qx_t_t, "gmp_factorial")("30000"), m);
  check(streq(factorial, "0x28718563f338e6a4084d33d699d037fd"), "30000! is %s modulo 2^127 - 1", factorial);
  const char *fibonacci = mod(BIND(qx_t_t, "gmp_fibonacci")("500000"), m);
  check(streq(fibonacci, "0x68629a906fbc74682f72509b550d7090"), "F(500000) is %s modulo 2^127 - 1", fibonacci);
  /* Decimal text long enough to be read through products, back to decimal
   * by GMP's conversion. */
  char *decimal = text_of(100000, "", '0');
  if (!decimal) {
    check(0, "no memory for a decimal operand");
    return;
  }
  for (size_t i = 0; i < 100000; ++i) decimal[i] = (char)('0' + (i * 7919 + i / 977) % 10);
  decimal[0] = '9';
  const char *back = BIND(qx_t_t, "gmp_todec")(BIND(qx_t_t, "gmp_tohex")(decimal));
  check(streq(back, decimal), "a decimal operand of 100000 digits came back as %.40s", back ? back : "(null)");
  free(decimal);
}

/* Text-returning calls on eight threads at once: each thread has a result
 * slot of its own. Each runs the case table round after round, checking
 * before every text call that the text it got last is still the tabled one,
 * then chains its own results through FLINT's products (on x64), division,
 * decimal text and roots, the threads taking each step together; each answer
 * is checked against one computed beforehand on this thread, and again once
 * the other threads have finished the step. */
#define THREADS 8
#define TABLE_ROUNDS 200
#define CHAIN_ROUNDS 4
#define CHAIN_STEPS 10

typedef struct {
  int index;
  int wrong;
  char first[240]; /* the first wrong answer */
  char start[16];  /* the factorial the chain starts from */
  char *mine;      /* an operand of its own */
  char *want[CHAIN_STEPS];
} worker;

static CRITICAL_SECTION barrier_lock;
static CONDITION_VARIABLE barrier_open;
static int barrier_arrived;
static long barrier_generation;

static void barrier_wait(void) {
  EnterCriticalSection(&barrier_lock);
  const long generation = barrier_generation;
  if (++barrier_arrived == THREADS) {
    barrier_arrived = 0;
    ++barrier_generation;
    WakeAllConditionVariable(&barrier_open);
  } else {
    while (barrier_generation == generation) SleepConditionVariableCS(&barrier_open, &barrier_lock, INFINITE);
  }
  LeaveCriticalSection(&barrier_lock);
}

static void note(worker *w, const char *format, ...) {
  if (w->wrong++) return;
  va_list args;
  va_start(args, format);
  vsnprintf(w->first, sizeof w->first, format, args);
  va_end(args);
}

static int tabled(const qx_case *c, const char *text, double value) {
  if (qx_returns_text(qx_exports[index_of(c->name)].kind)) return streq(text, c->text);
  if (c->sign_only) return sign(value) == sign(c->value);
  return value == c->value && !signbit(value) == !signbit(c->value);
}

static const char *chain_step(int step, const char *r, const worker *w) {
  switch (step) {
    case 0: return BIND(qx_t_t, "gmp_factorial")(w->start);
    case 1: return BIND(qx_tt_t, "gmp_add")(r, "1");
    case 2: return BIND(qx_tt_t, "gmp_mul")(r, r);
    case 3: return BIND(qx_tt_t, "gmp_mul")(r, w->mine);
    case 4: return BIND(qx_tt_t, "gmp_div")(r, w->mine);
    case 5: return BIND(qx_t_t, "gmp_todec")(r);
    case 6: return BIND(qx_t_t, "gmp_tohex")(r);
    case 7: return BIND(qx_t_t, "gmp_sqrt")(r);
    case 8: return BIND(qx_tt_t, "gmp_sub")(r, "1");
    default: return BIND(qx_ttt_t, "gmp_powmod")(r, "65537", w->mine);
  }
}

static DWORD WINAPI threaded_worker(LPVOID context) {
  worker *w = context;
  const int n = (int)(sizeof qx_cases / sizeof qx_cases[0]);
  barrier_wait();
  for (int round = 0; round < TABLE_ROUNDS; ++round) {
    const char *held = NULL;
    const qx_case *held_case = NULL;
    for (int k = 0; k < n; ++k) {
      const qx_case *c = &qx_cases[(k + w->index * n / THREADS) % n];
      const int text_case = qx_returns_text(qx_exports[index_of(c->name)].kind);
      if (text_case && held && !streq(held, held_case->text))
        note(w, "the text of %s became \"%.40s\" before the thread's next call", held_case->name, held);
      const char *text;
      double value;
      call(c, &text, &value);
      const int right = tabled(c, text, value);
      if (!right)
        note(w, "%s case %d gave \"%.40s\" (%.17g)", c->name, (int)(c - qx_cases), text ? text : "", value);
      /* A wrong text is reported once, not again as changed. */
      if (text_case) held = right ? text : NULL, held_case = c;
    }
  }
  for (int round = 0; round < CHAIN_ROUNDS; ++round) {
    const char *r = NULL;
    for (int step = 0; step < CHAIN_STEPS; ++step) {
      r = chain_step(step, r, w);
      const int right = streq(r, w->want[step]);
      if (!right) note(w, "chain step %d gave \"%.40s\"", step, r ? r : "(null)");
      barrier_wait();
      if (right && !streq(r, w->want[step]))
        note(w, "chain step %d became \"%.40s\" while the other threads called", step, r ? r : "(null)");
    }
  }
  return 0;
}

static void threaded(void) {
  worker w[THREADS];
  HANDLE threads[THREADS];
  memset(w, 0, sizeof w);
  for (int t = 0; t < THREADS; ++t) {
    w[t].index = t;
    /* 12000! has 36,327 hex digits: on x64, squares of 2,300 limbs and more. */
    snprintf(w[t].start, sizeof w[t].start, "%d", 12000 + 1000 * t);
    w[t].mine = text_of(8000 + 500 * t, "0x", '0');
    if (!w[t].mine) {
      check(0, "no memory for a thread's operand");
      return;
    }
    for (int i = 0; i < 8000 + 500 * t; ++i) w[t].mine[2 + i] = "123456789abcdef"[(i * (t + 3)) % 15];
  }
  for (int t = 0; t < THREADS; ++t) {
    const char *r = NULL;
    for (int step = 0; step < CHAIN_STEPS; ++step) r = w[t].want[step] = copy(chain_step(step, r, &w[t]));
    int whole = 1;
    for (int step = 0; step < CHAIN_STEPS; ++step) whole = whole && w[t].want[step];
    /* The chain comes back to where it was: these steps undo each other. */
    check(whole && streq(w[t].want[4], w[t].want[2]) && streq(w[t].want[6], w[t].want[2]) &&
              streq(w[t].want[7], w[t].want[1]) && streq(w[t].want[8], w[t].want[0]),
          "the chain from %s! does not come back to where it was", w[t].start);
  }
  /* The thread that loaded the module holds a text through it all. */
  const char *kept = BIND(qx_tt_t, "gmp_add")("0xff", "1");
  InitializeCriticalSection(&barrier_lock);
  InitializeConditionVariable(&barrier_open);
  /* Suspended until all are there: the barrier waits for all eight. */
  int started = 0;
  for (int t = 0; t < THREADS; ++t) {
    threads[t] = CreateThread(NULL, 0, threaded_worker, &w[t], CREATE_SUSPENDED, NULL);
    if (!threads[t]) break;
    ++started;
  }
  check(started == THREADS, "only %d of %d threads started (error %lu)", started, THREADS,
        (unsigned long)GetLastError());
  for (int t = 0; t < started; ++t) {
    if (started == THREADS) ResumeThread(threads[t]);
    else TerminateThread(threads[t], 1);
  }
  if (started == THREADS) {
    /* A bound only to tell a hang from slowness: the threads take seconds. */
    if (WaitForMultipleObjects(THREADS, threads, TRUE, 120000) >= WAIT_OBJECT_0 + THREADS) {
      check(0, "the threads had not ended after 2 minutes");
      printf(ARCH ": %d passed, %d failed\n", passed, failed);
      ExitProcess(1);
    }
    for (int t = 0; t < THREADS; ++t)
      check(w[t].wrong == 0, "thread %d: %d wrong answers, the first: %s", t, w[t].wrong, w[t].first);
  }
  for (int t = 0; t < started; ++t) CloseHandle(threads[t]);
  DeleteCriticalSection(&barrier_lock);
  check(streq(kept, "0x100"), "the loading thread's text became \"%.40s\" while other threads called", kept);
  for (int t = 0; t < THREADS; ++t) {
    free(w[t].mine);
    for (int step = 0; step < CHAIN_STEPS; ++step) free(w[t].want[step]);
  }
}

/* The host may free the DLL while a thread that used it still runs, and that
 * thread end afterwards: freeing releases the thread's state, the thread's
 * end touches nothing of the freed DLL, and the DLL loads again and answers.
 * A copy of the DLL, since freeing quorix.dll itself would only drop a
 * reference. */
typedef struct {
  qx_t_t factorial;
  HANDLE called, freed;
  size_t length;
} late_thread;

static DWORD WINAPI late_worker(LPVOID context) {
  late_thread *l = context;
  l->length = strlen(l->factorial("3000"));
  SetEvent(l->called);
  WaitForSingleObject(l->freed, INFINITE);
  return 0;
}

static void freed_while_a_thread_runs(HMODULE module) {
  char path[MAX_PATH], copy_path[MAX_PATH + 16];
  const DWORD n = GetModuleFileNameA(module, path, MAX_PATH);
  if (n < 4 || n >= MAX_PATH) {
    check(0, "no path for the loaded DLL");
    return;
  }
  snprintf(copy_path, sizeof copy_path, "%.*s-copy.dll", (int)(n - 4), path);
  if (!CopyFileA(path, copy_path, FALSE)) {
    check(0, "cannot copy %s (error %lu)", path, (unsigned long)GetLastError());
    return;
  }
  for (int cycle = 0; cycle < 2; ++cycle) {
    HMODULE copy = LoadLibraryA(copy_path);
    late_thread l = {copy ? (qx_t_t)(qx_any)GetProcAddress(copy, "gmp_factorial") : NULL,
                     CreateEventA(NULL, TRUE, FALSE, NULL), CreateEventA(NULL, TRUE, FALSE, NULL), 0};
    HANDLE thread = l.factorial && l.called && l.freed ? CreateThread(NULL, 0, late_worker, &l, 0, NULL) : NULL;
    if (!thread) {
      check(0, "cannot load %s or start a thread on it (error %lu)", copy_path, (unsigned long)GetLastError());
      return;
    }
    WaitForSingleObject(l.called, INFINITE);
    FreeLibrary(copy);
    SetEvent(l.freed);
    /* A bound only to tell a hang from slowness. */
    const DWORD ended = WaitForSingleObject(thread, 60000);
    check(ended == WAIT_OBJECT_0 && l.length == 7585, "a thread on a freed DLL: ended %lu, 3000! of %lu chars",
          (unsigned long)ended, (unsigned long)l.length); /* 3000! has 7583 hex digits */
    CloseHandle(thread);
    CloseHandle(l.called);
    CloseHandle(l.freed);
  }
  HMODULE again = LoadLibraryA(copy_path);
  const qx_t_t tohex = again ? (qx_t_t)(qx_any)GetProcAddress(again, "gmp_tohex") : NULL;
  check(tohex && streq(tohex("255"), "0xff"), "the DLL freed under a thread did not load again and answer");
  if (again) FreeLibrary(again);
  DeleteFileA(copy_path);
}

static int gave_up(const qx_case *c) {
  const char *text;
  double value;
  call(c, &text, &value);
  return qx_returns_text(qx_exports[index_of(c->name)].kind) ? text && *text == '\0' : isnan(value);
}

static void exhaustion(void) {
  /* Operands are made first, as a host holds them already; reading the
   * first alone (an integer of 8 MiB, at the operand bound) cannot fit.
   * 2^66438552 in hex and in octal are equal values, which only a
   * conversion can order. */
  char *big = text_of(1 << 24, "0x", '7'), *half = text_of(1 << 23, "0x", '3');
  char *modulus = text_of(1 << 20, "0x", '7'), *gcd_operand = text_of(1 << 20, "0x", '7');
  char *decimal = text_of(20000000, "-", '9'), *power_hex = text_of(16609638, "0x1", '0');
  char *power_octal = text_of(22146184, "-01", '0');
  reservations *r = malloc(sizeof *r);
  if (!big || !half || !modulus || !gcd_operand || !decimal || !power_hex || !power_octal || !r) {
    check(0, "no memory for the operands of the exhaustion checks");
    goto done;
  }
  if (!fill_address_space(r)) {
    check(0, "the address space did not fill up within %llu GiB under Wine: run the host under an "
             "address-space cap, as scripts/test-windows.sh does", WINE_RESERVE_BUDGET >> 30);
    goto done;
  }
  printf(ARCH ": reserved %llu MiB in %d reservations\n", r->bytes >> 20, r->count);
  const qx_case calls[] = {
      {"gmp_factorial", {"3300000"}, 0, NULL, 0, 0},
      {"gmp_fibonacci", {"95000000"}, 0, NULL, 0, 0},
      {"gmp_pow", {"3", "42000000"}, 0, NULL, 0, 0},
      {"gmp_mul", {half, half}, 0, NULL, 0, 0},
      {"gmp_todec", {big}, 0, NULL, 0, 0},
      {"gmp_sqrt", {big}, 0, NULL, 0, 0},
      {"gmp_gcd", {big, gcd_operand}, 0, NULL, 0, 0},
      {"gmp_powmod", {big, "3", modulus}, 0, NULL, 0, 0},
      {"gmp_tohex", {decimal + 1}, 0, NULL, 0, 0},
      {"gmp_abscompare", {power_octal, power_hex}, 0, NULL, 0, 0},
      {"gmp_compare", {power_octal + 1, power_hex}, 0, NULL, 0, 0},
  };
  /* The DLL keeps the large blocks last freed for its next calls and gives
   * them back once memory runs out: the space they free is taken again
   * before each call. */
  for (size_t k = 0; k < sizeof calls / sizeof calls[0]; ++k) {
    top_up_address_space(r);
    check(gave_up(&calls[k]), "%s did not give up with the address space full", describe(&calls[k]));
    top_up_address_space(r);
    check(gave_up(&calls[k]), "%s did not give up a second time", describe(&calls[k]));
  }
  run_cases();
  release_all(r);
  /* With the space back, the same operands read: it was memory that ran out. */
  const double compared = BIND(qx_tt_r, "gmp_compare")(power_octal + 1, power_hex);
  check(compared == 0, "the huge operands compared as %g once the space was released", compared);
done:
  free(r);
  free(power_octal);
  free(power_hex);
  free(decimal);
  free(gcd_operand);
  free(modulus);
  free(half);
  free(big);
}

#if defined(__i386__)
/* A cdecl callee leaves its arguments for the caller to remove, and must not
 * count on more than the 4-byte stack alignment that Windows promises. This
 * calls f with two words pushed from a stack misaligned by `skew` bytes and
 * answers how far ESP moved across the call (0 for cdecl). */
static int stack_moved(qx_any f, const void *w0, const void *w1, int skew, const char **text) {
  const void *frame[4] = {(const void *)f, w0, w1, (const void *)(size_t)skew};
  int moved, saved, scratch;
  const char *result;
  __asm__ volatile(
      "movl %%esp, %%esi\n\t"
      "andl $-16, %%esp\n\t"
      "subl 12(%[p]), %%esp\n\t"
      "movl %%esp, %%edi\n\t"
      "pushl 8(%[p])\n\t"
      "pushl 4(%[p])\n\t"
      "call *(%[p])\n\t"
      "addl $8, %%esp\n\t"
      "movl %%esp, %%ecx\n\t"
      "subl %%edi, %%ecx\n\t"
      "movl %%esi, %%esp\n\t"
      : "=&c"(moved), "=&a"(result), "=&S"(saved), "=&d"(scratch)
      : [p] "b"(frame)
      : "edi", "memory", "cc");
  (void)saved;
  (void)scratch;
  *text = result;
  return moved;
}

static void calling_convention(void) {
  for (int skew = 0; skew < 16; skew += 4) {
    const char *text;
    int moved = stack_moved(bound[index_of("gmp_add")], "0x" QX_F64, "1", skew, &text);
    check(moved == 0 && streq(text, "0x1" QX_Z64), "gmp_add at skew %d moved ESP by %d, gave %.80s", skew,
          moved, text);
    moved = stack_moved(bound[index_of("gmp_todec")], "0x" QX_F64 QX_F64, NULL, skew, &text);
    check(moved == 0 && text && strlen(text) == 155, "gmp_todec at skew %d moved ESP by %d, gave %.80s",
          skew, moved, text);
    /* A real argument takes both words. */
    const double x = 1e23;
    const void *words[2];
    memcpy(words, &x, sizeof x);
    moved = stack_moved(bound[index_of("gmp_string")], words[0], words[1], skew, &text);
    check(moved == 0 && streq(text, "0x152d02c7e14af6000000"), "gmp_string at skew %d moved ESP by %d, gave %s",
          skew, moved, text);
  }
}
#endif

/* The case table again as Delphi and Free Pascal run it: the invalid,
 * divide-by-zero and overflow exceptions unmasked, in MXCSR (0x1900) and on
 * x86 in the x87 control word too (0x1332). After each row the state must be
 * the one set, with no flag of an unmasked exception left for the host to
 * clear. A trap would end the process: it is caught, counted against its row,
 * and the row finished with the exceptions masked. */
#define TRAPS_MXCSR 0x1900u
#define TRAPS_X87 0x1332u
#define MXCSR_CONTROL 0xffc0u /* all but the flags */
#define X87_CONTROL 0x1f3fu   /* all but the reserved bits */
#define UNMASKED_FLAGS 0x0du  /* invalid, divide-by-zero, overflow: alike in both */

static unsigned mxcsr(void) {
  unsigned x;
  __asm__ volatile("stmxcsr %0" : "=m"(x) : : "memory");
  return x;
}

static void set_mxcsr(unsigned x) { __asm__ volatile("ldmxcsr %0" : : "m"(x) : "memory"); }

#if defined(__i386__)
static unsigned x87_control(void) {
  unsigned short x;
  __asm__ volatile("fnstcw %0" : "=m"(x) : : "memory");
  return x;
}

static unsigned x87_status(void) {
  unsigned short x;
  __asm__ volatile("fnstsw %0" : "=m"(x) : : "memory");
  return x;
}

/* Flags cleared first: a pending one would trap at the next instruction. */
static void set_x87_control(unsigned x) {
  const unsigned short w = (unsigned short)x;
  __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(w) : "memory");
}
#endif

static volatile LONG traps_armed, traps_caught;
static volatile DWORD first_trap;
static void *volatile first_trap_at;

static LONG CALLBACK catch_trap(EXCEPTION_POINTERS *e) {
  const DWORD code = e->ExceptionRecord->ExceptionCode;
  const int fp = (code >= EXCEPTION_FLT_DENORMAL_OPERAND && code <= EXCEPTION_FLT_UNDERFLOW) ||
                 code == STATUS_FLOAT_MULTIPLE_FAULTS || code == STATUS_FLOAT_MULTIPLE_TRAPS;
  if (!traps_armed || !fp) return EXCEPTION_CONTINUE_SEARCH;
  if (!first_trap) first_trap = code, first_trap_at = e->ExceptionRecord->ExceptionAddress;
  if (++traps_caught > 8) { /* the masks below did not take: the row cannot go on */
    printf("FAIL a trap (exception 0x%08lx) came back however masked\n" ARCH ": %d passed, %d failed\n",
           (unsigned long)code, passed, failed + 1);
    ExitProcess(1);
  }
  /* All masked and the flags cleared, the instruction gives its default answer. */
  CONTEXT *c = e->ContextRecord;
#ifdef _WIN64
  c->MxCsr = c->FltSave.MxCsr = (c->MxCsr | 0x1f80u) & ~0x3fu;
#else
  /* Wine and Windows may restore the x87 state from either copy. */
  WORD *fxsave = (WORD *)c->ExtendedRegisters; /* control, then status word */
  DWORD *saved_mxcsr = (DWORD *)(c->ExtendedRegisters + 24);
  c->FloatSave.ControlWord |= 0x3f;
  c->FloatSave.StatusWord &= ~0x80ffu;
  fxsave[0] |= 0x3f;
  fxsave[1] &= ~0x80ffu;
  *saved_mxcsr = (*saved_mxcsr | 0x1f80u) & ~0x3fu;
#endif
  return EXCEPTION_CONTINUE_EXECUTION;
}

/* Where the first trap of a row was, as a module and an offset into it. */
static const char *trap_place(void) {
  static char place[MAX_PATH + 32];
  HMODULE in = NULL;
  char path[MAX_PATH] = "?";
  if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         (LPCSTR)first_trap_at, &in))
    GetModuleFileNameA(in, path, sizeof path);
  const char *name = strrchr(path, '\\') ? strrchr(path, '\\') + 1 : path;
  snprintf(place, sizeof place, "%s+0x%lx", name, (unsigned long)((char *)first_trap_at - (char *)in));
  return place;
}

typedef struct {
  unsigned mxcsr, x87_control, x87_status;
} fp_state;

static void arm_traps(void) {
  first_trap = 0;
  traps_caught = 0;
  traps_armed = 1;
#if defined(__i386__)
  set_x87_control(TRAPS_X87);
#endif
  set_mxcsr(TRAPS_MXCSR);
}

/* The state the row left, read before the host's own state comes back. */
static fp_state disarm_traps(const fp_state *host) {
  fp_state left = {mxcsr(), 0, 0};
#if defined(__i386__)
  left.x87_control = x87_control();
  left.x87_status = x87_status();
  set_x87_control(host->x87_control);
#endif
  set_mxcsr(host->mxcsr);
  traps_armed = 0;
  return left;
}

static int still_armed(const fp_state *s) {
  int ok = (s->mxcsr & MXCSR_CONTROL) == TRAPS_MXCSR && !(s->mxcsr & UNMASKED_FLAGS);
#if defined(__i386__)
  ok = ok && (s->x87_control & X87_CONTROL) == TRAPS_X87 && !(s->x87_status & (UNMASKED_FLAGS | 0x80));
#endif
  return ok;
}

static void cases_under_traps(void) {
  fp_state host = {mxcsr(), 0, 0};
#if defined(__i386__)
  host.x87_control = x87_control();
#endif
  PVOID handler = AddVectoredExceptionHandler(1, catch_trap);
  if (!handler) {
    check(0, "no vectored exception handler for the run under unmasked traps");
    return;
  }
  /* The catcher itself: a row that traps must count, not end the host. */
  volatile double zero = 0, quotient;
  arm_traps();
  quotient = zero / zero;
  disarm_traps(&host);
  (void)quotient;
  check(first_trap != 0, "0/0 under unmasked traps was not caught: a row that traps would go unseen");

  const struct {
    const qx_case *cases;
    size_t count;
  } tables[] = {{qx_cases, sizeof qx_cases / sizeof qx_cases[0]},
                {qx_bound_cases, sizeof qx_bound_cases / sizeof qx_bound_cases[0]}};
  for (size_t t = 0; t < sizeof tables / sizeof tables[0]; ++t)
    for (size_t k = 0; k < tables[t].count; ++k) {
      const qx_case *c = &tables[t].cases[k];
      const char *text;
      double value;
      arm_traps();
      call(c, &text, &value);
      const fp_state left = disarm_traps(&host);
      const DWORD trap = first_trap;
      check(!trap && still_armed(&left) && tabled(c, text, value),
            "%s under unmasked traps: exception 0x%08lx at %s, MXCSR 0x%04x, x87 control 0x%04x and status"
            " 0x%04x, gave \"%.80s\" (%.17g)",
            describe(c), (unsigned long)trap, trap ? trap_place() : "-", left.mxcsr, left.x87_control,
            left.x87_status, text ? text : "", value);
    }
  RemoveVectoredExceptionHandler(handler);
}

int main(int argc, char **argv) {
  /* Every line out before a crash, should the module crash the host. */
  setvbuf(stdout, NULL, _IONBF, 0);
  const char *path = argc > 1 ? argv[1] : "quorix.dll";
  HMODULE module = LoadLibraryA(path);
  if (!module) {
    printf("cannot load %s (error %lu)\n" ARCH ": 0 passed, 1 failed\n", path, GetLastError());
    return 1;
  }
  for (int i = 0; i < 30; ++i) {
    bound[i] = (qx_any)GetProcAddress(module, qx_exports[i].name);
    check(bound[i] != NULL, "%s is not exported", qx_exports[i].name);
  }
  if (failed == 0) {
    run_cases();
    cases_under_traps();
    chaining();
    reals_leave_the_text();
    text_for_every_operand();
    fast_paths();
    threaded();
    freed_while_a_thread_runs(module);
#if defined(__i386__)
    calling_convention();
#endif
    operands_at_the_bound();
    exhaustion();
  }
  FreeLibrary(module);
  printf(ARCH ": %d passed, %d failed\n", passed, failed);
  return failed != 0;
}
