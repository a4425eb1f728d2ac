/* quorix-call: calls the module's exports from the command line, as a host
 * would: it loads the module at run time, binds each export by name and runs
 * the calls in one process, so that "_" can pass a result straight back.
 *
 *   quorix-call [--module PATH] EXPORT ARG... [-- EXPORT ARG...]...
 *   quorix-call --list
 *
 * Builds on Linux (dlopen) and on Windows (LoadLibrary). */
#if !defined(_WIN32) && !defined(_POSIX_C_SOURCE)
#define _POSIX_C_SOURCE 200809L /* readlink */
#endif
#if defined(_WIN32) && !defined(__USE_MINGW_ANSI_STDIO)
#define __USE_MINGW_ANSI_STDIO 1 /* C99 printf and strtod from MinGW's runtime */
#endif

#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "exports.h"

#ifdef _WIN32
#include <windows.h>
#define QX_MODULE_FILE "quorix.dll"
#define QX_SEPARATORS "\\/"
#else
#include <dlfcn.h>
#include <unistd.h>
#define QX_MODULE_FILE "libquorix.so"
#define QX_SEPARATORS "/"
#endif

/* Where the module sits relative to this program once installed, when it is
 * not beside it (the build system passes the relative path). */
#ifndef QX_INSTALLED_MODULE
#define QX_INSTALLED_MODULE ""
#endif

#define QX_PATH_MAX 4096
#define QX_USAGE 2   /* the command line is wrong */
#define QX_FAILURE 1 /* the module could not be loaded or lacks an export */

typedef void (*qx_function)(void);

typedef struct {
  const qx_export *export_;
  char **arg;     /* the call's arguments, in order */
  int text_from;  /* index of the previous text result that "_" stands for, or -1 */
  int real_from;  /* likewise for a real argument */
  double real;    /* the real argument, parsed */
  qx_function function;
} qx_call;

/* The kinds of a call's arguments, in order: 't' text, 'r' real. The real
 * argument, where there is one, comes last. */
static const char *argument_kinds(qx_kind kind) {
  static const char *const texts[] = {"", "t", "tt", "ttt"};
  static const char *const texts_then_real[] = {"r", "tr"};
  const int n = qx_text_args(kind);
  return kind == QX_R_T || kind == QX_TR_R ? texts_then_real[n] : texts[n];
}

/* "gmp_add(text, text) -> text" */
static void signature(const qx_export *e, char *out, size_t size) {
  const char *kinds = argument_kinds(e->kind);
  size_t n = (size_t)snprintf(out, size, "%s(", e->name);
  for (const char *k = kinds; *k && n < size; ++k)
    n += (size_t)snprintf(out + n, size - n, "%s%s", k == kinds ? "" : ", ", *k == 't' ? "text" : "real");
  if (n < size) snprintf(out + n, size - n, ") -> %s", qx_returns_text(e->kind) ? "text" : "real");
}

static const qx_export *find_export(const char *name) {
  for (int i = 0; i < 30; ++i)
    if (strcmp(qx_exports[i].name, name) == 0) return &qx_exports[i];
  return NULL;
}

/* One line on stderr naming the problem and, when known, the export's
 * signature; returns the usage exit status. */
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
static int usage_error(const qx_export *e, const char *format, ...) {
  va_list args;
  va_start(args, format);
  fputs("quorix-call: ", stderr);
  vfprintf(stderr, format, args);
  va_end(args);
  if (e) {
    char sig[128];
    signature(e, sig, sizeof sig);
    fprintf(stderr, " (%s)", sig);
  }
  fputc('\n', stderr);
  return QX_USAGE;
}

/* Reads the whole argument as a real into *out; 0 when it is not one. */
static int parse_real(const char *text, double *out) {
  char *end;
  if (!*text) return 0;
  *out = strtod(text, &end);
  return *end == '\0';
}

/* Shortest of %.15g, %.16g, %.17g that reads back as the same real; infinities
 * and NaN spelled inf, -inf, nan on every platform. */
static void print_real(double x) {
  if (isnan(x)) {
    puts("nan");
    return;
  }
  if (isinf(x)) {
    puts(x < 0 ? "-inf" : "inf");
    return;
  }
  char text[40];
  for (int digits = 15; digits <= 17; ++digits) {
    snprintf(text, sizeof text, "%.*g", digits, x);
    if (strtod(text, NULL) == x) break;
  }
  puts(text);
}

static void list_exports(void) {
  char sig[128];
  for (int i = 0; i < 30; ++i) {
    signature(&qx_exports[i], sig, sizeof sig);
    puts(sig);
  }
}

static void print_usage(void) {
  fputs("usage: quorix-call [--module PATH] EXPORT ARG... [-- EXPORT ARG...]...\n"
        "       quorix-call --list\n"
        "Runs the calls in order in one process and prints each result on a line.\n"
        "An argument \"_\" stands for the latest text result (passed back as that\n"
        "very pointer) or, in a real position, the latest real result.\n"
        "--module PATH loads PATH instead of the " QX_MODULE_FILE " beside this program.\n",
        stdout);
}

/* Length of the directory part of path, separator included. */
static size_t directory_length(const char *path) {
  size_t n = strlen(path);
  while (n > 0 && !strchr(QX_SEPARATORS, path[n - 1])) --n;
  return n;
}

static int file_exists(const char *path) {
  FILE *f = fopen(path, "rb");
  if (f) fclose(f);
  return f != NULL;
}

/* The module beside this program, else where installing puts it. */
static void default_module(char *out, size_t size) {
  char self[QX_PATH_MAX];
  size_t n = 0;
#ifdef _WIN32
  DWORD got = GetModuleFileNameA(NULL, self, sizeof self);
  if (got > 0 && got < sizeof self) n = got;
#else
  ssize_t got = readlink("/proc/self/exe", self, sizeof self - 1);
  if (got > 0) n = (size_t)got;
#endif
  self[n] = '\0';
  const int dir = (int)directory_length(self);
  snprintf(out, size, "%.*s%s", dir, self, QX_MODULE_FILE);
  if (file_exists(out) || !*QX_INSTALLED_MODULE) return;
  char installed[QX_PATH_MAX];
  snprintf(installed, sizeof installed, "%.*s%s", dir, self, QX_INSTALLED_MODULE);
  if (file_exists(installed)) snprintf(out, size, "%s", installed);
}

#ifdef _WIN32
typedef HMODULE qx_module;
static qx_module load_module(const char *path) { return LoadLibraryA(path); }
static qx_function bind_export(qx_module m, const char *name) { return (qx_function)GetProcAddress(m, name); }
static void report_load_failure(const char *path) {
  fprintf(stderr, "quorix-call: cannot load %s (error %lu)\n", path, (unsigned long)GetLastError());
}
#else
typedef void *qx_module;
static qx_module load_module(const char *path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
static qx_function bind_export(qx_module m, const char *name) { return (qx_function)dlsym(m, name); }
static void report_load_failure(const char *path) {
  (void)path;
  fprintf(stderr, "quorix-call: cannot load %s\n", dlerror());
}
#endif

/* Checks one call's arguments; previous_text and previous_real are the
 * indices of the latest calls with a result of that kind, or -1. */
static int check_call(qx_call *c, int count, int previous_text, int previous_real) {
  const char *kinds = argument_kinds(c->export_->kind);
  const int want = (int)strlen(kinds);
  if (count != want) {
    return usage_error(c->export_, "%s takes %d argument%s, got %d", c->export_->name, want,
                       want == 1 ? "" : "s", count);
  }
  c->text_from = c->real_from = -1;
  for (int i = 0; i < count; ++i) {
    const int underscore = strcmp(c->arg[i], "_") == 0;
    if (kinds[i] == 't') {
      if (underscore && previous_text < 0)
        return usage_error(c->export_, "%s: \"_\" has no earlier text result to stand for", c->export_->name);
      if (underscore) c->text_from = previous_text;
    } else if (underscore) {
      if (previous_real < 0)
        return usage_error(c->export_, "%s: \"_\" has no earlier real result to stand for", c->export_->name);
      c->real_from = previous_real;
    } else if (!parse_real(c->arg[i], &c->real)) {
      return usage_error(c->export_, "%s: argument %d is not a real: \"%s\"", c->export_->name, i + 1, c->arg[i]);
    }
  }
  return 0;
}

/* Runs one call; its result goes to *text or *real. */
static void run_call(const qx_call *c, const char *const *texts, const double *reals,
                     const char **text, double *real) {
  const char *a[3] = {NULL, NULL, NULL};
  double x = c->real_from >= 0 ? reals[c->real_from] : c->real;
  const char *kinds = argument_kinds(c->export_->kind);
  for (int i = 0, t = 0; kinds[i]; ++i)
    if (kinds[i] == 't') a[t++] = c->text_from >= 0 && strcmp(c->arg[i], "_") == 0 ? texts[c->text_from] : c->arg[i];
  qx_function f = c->function;
  switch (c->export_->kind) {
    case QX_T_R: *real = ((qx_t_r)f)(a[0]); break;
    case QX_R_T: *text = ((qx_r_t)f)(x); break;
    case QX_T_T: *text = ((qx_t_t)f)(a[0]); break;
    case QX_TT_T: *text = ((qx_tt_t)f)(a[0], a[1]); break;
    case QX_TT_R: *real = ((qx_tt_r)f)(a[0], a[1]); break;
    case QX_TTT_T: *text = ((qx_ttt_t)f)(a[0], a[1], a[2]); break;
    case QX_TR_R: *real = ((qx_tr_r)f)(a[0], x); break;
  }
}

int main(int argc, char **argv) {
  char path[QX_PATH_MAX] = "";
  int first = 1;
  if (first < argc && (strcmp(argv[first], "--help") == 0 || strcmp(argv[first], "-h") == 0)) {
    print_usage();
    return 0;
  }
  if (first < argc && strcmp(argv[first], "--module") == 0) {
    if (first + 1 >= argc) return usage_error(NULL, "--module needs a path");
    snprintf(path, sizeof path, "%s", argv[first + 1]);
    first += 2;
  }
  if (first < argc && strcmp(argv[first], "--list") == 0) {
    if (first + 1 < argc) return usage_error(NULL, "--list takes no arguments");
    list_exports();
    return 0;
  }
  if (first >= argc) return usage_error(NULL, "nothing to call (quorix-call --help shows how)");

  /* Every call is checked before any runs, so a mistake prints no results. */
  qx_call *calls = calloc((size_t)argc, sizeof *calls);
  const char **texts = calloc((size_t)argc, sizeof *texts);
  double *reals = calloc((size_t)argc, sizeof *reals);
  if (!calls || !texts || !reals) return QX_FAILURE;
  int n = 0, previous_text = -1, previous_real = -1;
  for (int i = first; i <= argc; ++n) {
    int end = i;
    while (end < argc && strcmp(argv[end], "--") != 0) ++end;
    if (end == i) return usage_error(NULL, "an export name is missing %s \"--\"", i < argc ? "before" : "after");
    qx_call *c = &calls[n];
    c->export_ = find_export(argv[i]);
    if (!c->export_) {
      return usage_error(NULL, "no such export: \"%s\" (quorix-call --list shows the thirty)", argv[i]);
    }
    c->arg = argv + i + 1;
    const int status = check_call(c, end - i - 1, previous_text, previous_real);
    if (status) return status;
    if (qx_returns_text(c->export_->kind))
      previous_text = n;
    else
      previous_real = n;
    i = end + 1;
  }

  if (!*path) default_module(path, sizeof path);
  qx_module module = load_module(path);
  if (!module) {
    report_load_failure(path);
    return QX_FAILURE;
  }
  for (int i = 0; i < n; ++i) {
    calls[i].function = bind_export(module, calls[i].export_->name);
    if (!calls[i].function) {
      fprintf(stderr, "quorix-call: %s is missing from %s\n", calls[i].export_->name, path);
      return QX_FAILURE;
    }
  }
  for (int i = 0; i < n; ++i) {
    run_call(&calls[i], texts, reals, &texts[i], &reals[i]);
    if (qx_returns_text(calls[i].export_->kind))
      puts(texts[i]);
    else
      print_real(reals[i]);
  }
  fflush(stdout);
  /* The module stays loaded: the last result text belongs to it. */
  return ferror(stdout) ? QX_FAILURE : 0;
}
