/* Times the seven heavy calls (best of a few runs each) through the module
 * loaded at run time, the same program on every platform, so that a DLL under
 * Wine and the Linux module are compared on the same operands:
 *
 *   quorix-heavy [path to the module] [runs] [part of a row's name]
 *
 * prints one line per row, "name milliseconds". QUORIX_THREADS applies as
 * for any host. Pin both sides to the same CPUs (taskset). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
typedef HMODULE module_t;
static module_t load(const char *path) { return LoadLibraryA(path); }
static void *symbol(module_t m, const char *name) { return (void *)GetProcAddress(m, name); }
static void unload(module_t m) { FreeLibrary(m); }
static double now_ms(void) {
  LARGE_INTEGER t, f;
  QueryPerformanceCounter(&t);
  QueryPerformanceFrequency(&f);
  return 1e3 * (double)t.QuadPart / (double)f.QuadPart;
}
#define DEFAULT_MODULE "quorix.dll"
#else
#include <dlfcn.h>
#include <time.h>
typedef void *module_t;
static module_t load(const char *path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
static void *symbol(module_t m, const char *name) { return dlsym(m, name); }
static void unload(module_t m) { dlclose(m); }
static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return 1e3 * (double)t.tv_sec + 1e-6 * (double)t.tv_nsec;
}
#define DEFAULT_MODULE "./libquorix.so"
#endif

#include "quorix.h"

typedef const char *(*one_t)(const char *);
typedef const char *(*two_t)(const char *, const char *);

static char *hex(size_t digits, unsigned long long seed) {
  char *s = malloc(digits + 3);
  s[0] = '0';
  s[1] = 'x';
  for (size_t i = 0; i < digits; ++i) {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    s[2 + i] = "0123456789abcdef"[seed >> 60];
  }
  s[2] = '1';
  s[digits + 2] = '\0';
  return s;
}

static char *copy(const char *s) {
  char *c = malloc(strlen(s) + 1);
  return strcpy(c, s);
}

struct row {
  const char *name;
  one_t one;
  two_t two;
  const char *a, *b;
};

int main(int argc, char **argv) {
  const char *path = argc > 1 ? argv[1] : DEFAULT_MODULE;
  const int runs = argc > 2 ? atoi(argv[2]) : 3;
  const char *only = argc > 3 ? argv[3] : "";
  module_t m = load(path);
  if (!m) {
    fprintf(stderr, "cannot load %s\n", path);
    return 1;
  }
  const two_t mul = (two_t)symbol(m, "gmp_mul"), pow_ = (two_t)symbol(m, "gmp_pow");
  const one_t todec = (one_t)symbol(m, "gmp_todec"), tohex = (one_t)symbol(m, "gmp_tohex");
  const one_t factorial = (one_t)symbol(m, "gmp_factorial"), fibonacci = (one_t)symbol(m, "gmp_fibonacci");
  char *a6 = hex(1000000, 1), *b6 = hex(1000000, 2), *a8 = hex(8000000, 3), *b8 = hex(8000000, 4);
  char *a7 = hex(10000000, 5), *dec6 = copy(todec(hex(1000000, 6)));
  const struct row rows[] = {
      {"mul/1000000", NULL, mul, a6, b6},
      {"mul/8000000", NULL, mul, a8, b8},
      {"todec/10000000", todec, NULL, a7, NULL},
      {"tohex_from_dec/1000000", tohex, NULL, dec6, NULL},
      {"factorial/1000000", factorial, NULL, "1000000", NULL},
      {"three_pow/10000000", NULL, pow_, "3", "10000000"},
      {"fibonacci/10000000", fibonacci, NULL, "10000000", NULL},
  };
  for (size_t r = 0; r < sizeof rows / sizeof rows[0]; ++r) {
    if (!strstr(rows[r].name, only)) continue;
    double best = 1e300;
    size_t length = 0;
    for (int k = 0; k < runs; ++k) {
      const double t0 = now_ms();
      const char *out = rows[r].one ? rows[r].one(rows[r].a) : rows[r].two(rows[r].a, rows[r].b);
      const double t = now_ms() - t0;
      length = strlen(out);
      if (t < best) best = t;
    }
    printf("%-24s %9.2f ms  (%zu characters)\n", rows[r].name, best, length);
  }
  unload(m);
  return 0;
}
