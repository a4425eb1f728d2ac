/* The Windows hosts' tally: each check counts as passed or failed, and a
 * failure prints its message. */
#ifndef QX_WINDOWS_CHECK_H
#define QX_WINDOWS_CHECK_H

#include <stdarg.h>
#include <stdio.h>

static int passed, failed;

static void check(int ok, const char *format, ...) {
  if (ok) {
    ++passed;
    return;
  }
  ++failed;
  va_list args;
  va_start(args, format);
  fputs("FAIL ", stdout);
  vprintf(format, args);
  fputc('\n', stdout);
  va_end(args);
}

#endif
