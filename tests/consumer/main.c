/* A program linked against the installed module (-lquorix), not loading it. */
#include <stdio.h>

#include "quorix.h"

int main(void) {
  const char *r = gmp_factorial("20");
  r = gmp_add(r, "1");
  printf("%s ", r);
  /* gmp_todec replaces the text r points at, so r is printed first. */
  printf("%s %.17g\n", gmp_todec(r), gmp_real("0x10"));
  return 0;
}
