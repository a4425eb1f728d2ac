/* The Windows test host of the helpers that share huge calls (Windows' thread
 * pool): every threaded path against GMP (this host's own, static) on both
 * sides of its crossover, host threads sharing the helpers, 100 loads and
 * unloads with threaded calls between them, and memory running out on the
 * helpers (quorix_fault.dll). Closes with
 * "windows-x64 pool: N passed, M failed" (or windows-x86).
 *
 *   quorix-pool-host.exe [folder of quorix.dll and quorix_fault.dll]
 */
#include <windows.h>

#include <gmp.h>
#include <psapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <tlhelp32.h>

#include "check.h"

#ifdef _WIN64
#define ARCH "windows-x64 pool"
#else
#define ARCH "windows-x86 pool"
#endif

typedef const char *(*one_t)(const char *);
typedef const char *(*two_t)(const char *, const char *);


static int threads_now(void) {
  const DWORD self = GetCurrentProcessId();
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  THREADENTRY32 e = {.dwSize = sizeof e};
  int count = 0;
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  for (BOOL more = Thread32First(snapshot, &e); more; more = Thread32Next(snapshot, &e))
    count += e.th32OwnerProcessID == self;
  CloseHandle(snapshot);
  return count;
}

/* The pool's threads leave on their own once it is closed. */
static int threads_settle_at(int want) {
  for (int i = 0; i < 100 && threads_now() > want; ++i) Sleep(50);
  return threads_now();
}

static SIZE_T committed(void) {
  PROCESS_MEMORY_COUNTERS_EX c = {.cb = sizeof c};
  return GetProcessMemoryInfo(GetCurrentProcess(), (PROCESS_MEMORY_COUNTERS *)&c, sizeof c) ? c.PrivateUsage : 0;
}

typedef struct {
  HMODULE dll;
  one_t todec, tohex, factorial, fibonacci;
  two_t mul, pow;
} module;

static int load_module(module *m, const char *path) {
  m->dll = LoadLibraryA(path);
  if (!m->dll) return 0;
  m->todec = (one_t)(void (*)(void))GetProcAddress(m->dll, "gmp_todec");
  m->tohex = (one_t)(void (*)(void))GetProcAddress(m->dll, "gmp_tohex");
  m->factorial = (one_t)(void (*)(void))GetProcAddress(m->dll, "gmp_factorial");
  m->fibonacci = (one_t)(void (*)(void))GetProcAddress(m->dll, "gmp_fibonacci");
  m->mul = (two_t)(void (*)(void))GetProcAddress(m->dll, "gmp_mul");
  m->pow = (two_t)(void (*)(void))GetProcAddress(m->dll, "gmp_pow");
  return m->todec && m->tohex && m->factorial && m->fibonacci && m->mul && m->pow;
}

/* z in the module's form: hex with "0x", or decimal. */
static char *text(mpz_srcptr z, int base) {
  char *s = malloc(mpz_sizeinbase(z, base) + 4);
  char *digits = s + (base == 16 ? 2 : 0);
  mpz_get_str(digits + (mpz_sgn(z) < 0), base, z);
  if (base == 16) {
    if (mpz_sgn(z) < 0) {
      memcpy(s, "-0x", 3);
    } else {
      memcpy(s, "0x", 2);
    }
  }
  return s;
}

static int same(const char *got, mpz_srcptr want, int base) {
  char *w = text(want, base);
  const int ok = got && !strcmp(got, w);
  free(w);
  return ok;
}

static gmp_randstate_t random_state;

/* Exactly `bits` bits, long runs of ones and zeros when runs. */
static void draw(mpz_ptr z, mp_bitcnt_t bits, int runs) {
  if (runs)
    mpz_rrandomb(z, random_state, bits);
  else
    mpz_urandomb(z, random_state, bits);
  mpz_setbit(z, bits - 1);
}

/* The sizes of src/kernels/crossovers.h: products (limbs of both operands)
 * on 2, 4 and 8 threads, and decimal halves on two. */
static const long threaded_products[] = {12000, 24000, 64000};
#define THREADED_DECIMAL_DIGITS 100000ul

static void threaded_paths(const module *m) {
  mpz_t a, b, want;
  mpz_inits(a, b, want, NULL);
  int k = 0;
  for (int t = 0; t < 3; ++t) {
    const long zn = threaded_products[t];
    for (long limbs = zn / 2 - 1; limbs <= zn / 2 + 1; ++limbs) {
      const int square = ++k % 3 == 0;
      draw(a, (mp_bitcnt_t)limbs * 64, k % 2 == 0);
      if (square)
        mpz_set(b, a);
      else
        draw(b, (mp_bitcnt_t)(zn - limbs) * 64, k % 4 == 1);
      mpz_mul(want, a, b);
      char *ta = text(a, 16), *tb = text(b, 16);
      check(same(m->mul(ta, tb), want, 16), "the product of %ld by %ld 64-bit words", limbs, zn - limbs);
      free(ta);
      free(tb);
    }
  }
  const unsigned long d = THREADED_DECIMAL_DIGITS, sizes[] = {2 * d - 3, 2 * d + 5, 3 * d, 9 * d};
  for (int i = 0; i < 4; ++i) {
    draw(a, (mp_bitcnt_t)(sizes[i] * 3.3219280948873623), i % 2);
    char *decimal = text(a, 10), *hex = text(a, 16);
    check(same(m->todec(hex), a, 10), "todec of %lu digits", sizes[i]);
    check(same(m->tohex(decimal), a, 16), "tohex of %lu decimal digits", sizes[i]);
    free(decimal);
    free(hex);
  }
  const unsigned long factorials[] = {20000, 40000, 300000}, fibonaccis[] = {1800000, 1900000, 4000001};
  for (int i = 0; i < 3; ++i) {
    char n[24];
    snprintf(n, sizeof n, "%lu", factorials[i]);
    mpz_fac_ui(want, factorials[i]);
    check(same(m->factorial(n), want, 16), "%lu!", factorials[i]);
    snprintf(n, sizeof n, "%lu", fibonaccis[i]);
    mpz_fib_ui(want, fibonaccis[i]);
    check(same(m->fibonacci(n), want, 16), "F(%lu)", fibonaccis[i]);
  }
  mpz_ui_pow_ui(want, 3, 5000000);
  check(same(m->pow("3", "5000000"), want, 16), "3^5000000");
  mpz_clears(a, b, want, NULL);
}

/* A square on 8 threads where there are, a decimal text written by halves
 * and a factorial whose swing is shared, and their answers from GMP. */
static char *operands[2];
static char *answers[3];

static void make_operands(void) {
  mpz_t z;
  mpz_init(z);
  operands[0] = malloc(520004);
  memcpy(operands[0], "0x", 2);
  memset(operands[0] + 2, 'c', 520000);
  strcpy(operands[0] + 520002, "3");
  mpz_set_str(z, operands[0] + 2, 16);
  mpz_mul(z, z, z);
  answers[0] = text(z, 16);
  operands[1] = malloc(500004);
  memcpy(operands[1], "0x", 2);
  memset(operands[1] + 2, '9', 500000);
  strcpy(operands[1] + 500002, "1");
  mpz_set_str(z, operands[1] + 2, 16);
  answers[1] = text(z, 10);
  mpz_fac_ui(z, 100000);
  answers[2] = text(z, 16);
  mpz_clear(z);
}

static const char *threaded_call(const module *m, int c) {
  return c == 0 ? m->mul(operands[0], operands[0]) : c == 1 ? m->todec(operands[1]) : m->factorial("100000");
}

static int threaded_call_is_right(const module *m, int c) {
  const char *got = threaded_call(m, c);
  return got && !strcmp(got, answers[c]);
}

typedef struct {
  const module *m;
  int which, right;
} host_thread;

static DWORD WINAPI host_main(LPVOID context) {
  host_thread *h = context;
  h->right = 1;
  for (int i = 0; i < 3; ++i)
    h->right &= threaded_call_is_right(h->m, h->which % 3);
  return 0;
}

/* Four host threads making huge calls at once share the helpers, at most
 * seven threads more than the host's. */
static void host_threads_share_the_helpers(const module *m, int host_threads) {
  host_thread h[4];
  HANDLE t[4];
  for (int i = 0; i < 4; ++i) {
    h[i] = (host_thread){m, i, 0};
    t[i] = CreateThread(NULL, 0, host_main, &h[i], 0, NULL);
  }
  /* A bound only to tell a hang from slowness. */
  check(WaitForMultipleObjects(4, t, TRUE, 120000) == WAIT_OBJECT_0, "host threads had not ended in 2 minutes");
  for (int i = 0; i < 4; ++i) {
    check(h[i].right, "host thread %d: a wrong answer", i);
    CloseHandle(t[i]);
  }
  const int now = threads_now();
  check(now <= host_threads + 7, "%d threads, the host's %d and more than 7 helpers", now, host_threads);
}

/* 100 loads of a copy of the DLL (quorix.dll itself stays loaded here), a
 * threaded call and a free: the threads go back to the host's, and the
 * memory committed stays flat. */
static void loads_and_unloads(const char *path, int host_threads) {
  char copy[MAX_PATH + 16];
  snprintf(copy, sizeof copy, "%s-cycles.dll", path);
  if (!CopyFileA(path, copy, FALSE)) {
    check(0, "cannot copy %s", path);
    return;
  }
  SIZE_T at_10 = 0;
  int cycle = 0, right = 1, settled = host_threads;
  for (; cycle < 100 && right && settled == host_threads; ++cycle) {
    module m;
    right = load_module(&m, copy) && threaded_call_is_right(&m, 0) && threaded_call_is_right(&m, 1);
    if (m.dll) FreeLibrary(m.dll);
    settled = threads_settle_at(host_threads);
    if (cycle == 10) at_10 = committed();
  }
  check(right, "cycle %d: a wrong answer or no DLL", cycle - 1);
  check(settled == host_threads, "cycle %d: %d threads after the free, the host has %d", cycle - 1, settled,
        host_threads);
  const SIZE_T at_100 = committed();
  check(at_100 < at_10 + ((SIZE_T)16 << 20), "committed memory grew from %lu MiB at cycle 10 to %lu at 100",
        (unsigned long)(at_10 >> 20), (unsigned long)(at_100 >> 20));
  DeleteFileA(copy);
}

/* Calls whose work is on the helpers give up wherever memory runs out, on
 * this thread or on a helper (a job starts with its caller's count of
 * blocks): "" every time, the next call right, and nothing left behind. */
static void memory_runs_out_on_helpers(const char *path) {
  module m;
  if (!load_module(&m, path)) {
    check(0, "cannot load %s", path);
    return;
  }
  void (*fail_memory)(long) = (void (*)(long))(void (*)(void))GetProcAddress(m.dll, "quorix_fail_memory");
  check(fail_memory != NULL, "quorix_fail_memory is not exported");
  if (!fail_memory) return;
  const char *names[] = {"the square", "todec", "the factorial"};
  SIZE_T after_first = 0;
  for (int round = 0; round < 4; ++round) {
    for (int c = 0; c < 3; ++c) {
      long k = 0;
      int wrong = 0;
      for (; k < 10000000; k = k < 8 ? k + 1 : k * 2) {
        fail_memory(k);
        const char *got = threaded_call(&m, c);
        fail_memory(-1);
        if (!strcmp(got, answers[c])) break;
        wrong += *got != '\0' || !threaded_call_is_right(&m, c);
      }
      if (round == 0)
        check(wrong == 0 && k > 2 && k < 10000000, "%s with block k failing: %d wrong, up to k = %ld", names[c],
              wrong, k);
    }
    if (round == 1) after_first = committed();
  }
  const SIZE_T after = committed();
  check(after < after_first + ((SIZE_T)16 << 20), "committed memory grew from %lu to %lu MiB in failing rounds",
        (unsigned long)(after_first >> 20), (unsigned long)(after >> 20));
  FreeLibrary(m.dll);
}

int main(int argc, char **argv) {
  setvbuf(stdout, NULL, _IONBF, 0);
  const char *folder = argc > 1 ? argv[1] : ".";
  char path[MAX_PATH], fault_path[MAX_PATH];
  snprintf(path, sizeof path, "%s\\quorix.dll", folder);
  snprintf(fault_path, sizeof fault_path, "%s\\quorix_fault.dll", folder);
  gmp_randinit_default(random_state);
  gmp_randseed_ui(random_state, 19);
  make_operands();
  const int host_threads = threads_now();
  module m;
  if (!load_module(&m, path)) {
    printf("cannot load %s\n" ARCH ": 0 passed, 1 failed\n", path);
    return 1;
  }
  threaded_paths(&m);
  host_threads_share_the_helpers(&m, host_threads);
  FreeLibrary(m.dll);
  check(threads_settle_at(host_threads) == host_threads, "helpers left after the DLL was freed");
  loads_and_unloads(path, host_threads);
  memory_runs_out_on_helpers(fault_path);
  printf(ARCH ": %d passed, %d failed\n", passed, failed);
  return failed != 0;
}
