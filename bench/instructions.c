/* Calls one export on fixed operands a given number of times, for counting
 * instructions per call under callgrind, which unlike a timing does not
 * depend on what else the machine is running:
 *
 *   valgrind --tool=callgrind --toggle-collect='gmp_*' \
 *     build-bench/bench/quorix-instructions gmp_add 16 1000
 *
 * gives the instructions of 1000 calls of gmp_add on two 16-hex-digit
 * operands (the "Collected" total). Exports: gmp_add, gmp_mul, gmp_tohex,
 * gmp_todec, gmp_compare. A fourth argument "dec" passes the same values
 * written in decimal. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "quorix.h"

static char *operand(size_t digits, unsigned seed) {
  char *s = malloc(digits + 3);
  s[0] = '0';
  s[1] = 'x';
  for (size_t i = 0; i < digits; ++i) {
    seed = seed * 1103515245u + 12345u;
    s[2 + i] = "0123456789abcdef"[(seed >> 16) % 16];
  }
  if (s[2] == '0') s[2] = '1';
  s[digits + 2] = '\0';
  return s;
}

int main(int argc, char **argv) {
  if (argc != 4 && !(argc == 5 && !strcmp(argv[4], "dec"))) {
    fprintf(stderr, "usage: %s EXPORT HEX_DIGITS CALLS [dec]\n", argv[0]);
    return 2;
  }
  const char *name = argv[1];
  const size_t digits = strtoul(argv[2], NULL, 10);
  const long calls = strtol(argv[3], NULL, 10);
  char *a = operand(digits, 1), *b = operand(digits, 2);
  if (argc == 5) {
    char *t = strdup(gmp_todec(a));
    free(a);
    a = t;
    t = strdup(gmp_todec(b));
    free(b);
    b = t;
  }
  size_t sink = 0;
  for (long i = 0; i < calls; ++i) {
    if (!strcmp(name, "gmp_add")) sink += strlen(gmp_add(a, b));
    else if (!strcmp(name, "gmp_mul")) sink += strlen(gmp_mul(a, b));
    else if (!strcmp(name, "gmp_tohex")) sink += strlen(gmp_tohex(a));
    else if (!strcmp(name, "gmp_todec")) sink += strlen(gmp_todec(a));
    else if (!strcmp(name, "gmp_compare")) sink += gmp_compare(a, b) > 0;
    else {
      fprintf(stderr, "unknown export %s\n", name);
      return 2;
    }
  }
  printf("%zu\n", sink);
  free(a);
  free(b);
  return 0;
}
