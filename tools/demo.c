/* A minimal host: loads the module by file name, binds exports by name and
 * chains a few calls, each passing the previous result text straight back. */
#include <dlfcn.h>
#include <libgen.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Computes a short chain of big-number results through function pointers looked up at run time.
   The module path comes from the first argument, else from this executable's own directory, and
   all six exports are bound before the first call. One pointer, r, then carries each text result
   into the next call, and nothing here frees it. */
typedef const char *(*text1)(const char *);
typedef const char *(*text2)(const char *, const char *);
typedef double (*real1)(const char *);

/* Exits the process on a missing export, so main can call what it gets without a null check. */
static void *bind(void *module, const char *name) {
  void *f = dlsym(module, name);
  if (!f) {
    fprintf(stderr, "demo: %s is missing from the module\n", name);
    exit(1);
  }
  return f;
}

int main(int argc, char **argv) {
  char path[PATH_MAX] = "./libquorix.so";
  if (argc > 1) {
    snprintf(path, sizeof path, "%s", argv[1]);
  } else {
    /* The module built beside this program. */
    char self[PATH_MAX];
    /* readlink adds no terminator, so one byte is held back for it; if it fails, path keeps its
       "./libquorix.so" default. */
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
      self[n] = '\0';
      snprintf(path, sizeof path, "%s/libquorix.so", dirname(self));
    }
  }
  void *module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    fprintf(stderr, "demo: cannot load %s: %s\n", path, dlerror());
    return 1;
  }
  text1 factorial = (text1)bind(module, "gmp_factorial");
  text2 add = (text2)bind(module, "gmp_add");
  text2 mul = (text2)bind(module, "gmp_mul");
  text1 todec = (text1)bind(module, "gmp_todec");
  text1 nextprime = (text1)bind(module, "gmp_probab_nextprime");
  real1 to_real = (real1)bind(module, "gmp_real");

  const char *r = factorial("30");
  printf("30!                  = %s\n", r);
  r = add(r, "1");
  printf("30! + 1              = %s\n", r);
  printf("as a real            = %.17g\n", to_real(r));
  r = mul(r, r);
  printf("(30! + 1)^2          = %s\n", r);
  r = nextprime(r);
  printf("next prime above it  = %s\n", r);
  printf("in decimal           = %s\n", todec(r));
  /* Comes after the last print because r may point into memory the module owns. */
  dlclose(module);
  return 0;
}
