/* A C host on Linux: load the module at run time, bind exports by name, chain.
 * Build: cc dlopen_host.c -o dlopen_host (add -ldl before glibc 2.34). Run: ./dlopen_host [PATH] */
#include <dlfcn.h>
#include <stdio.h>

typedef const char *(*text1)(const char *);
typedef const char *(*text2)(const char *, const char *);
typedef double (*text_real)(const char *, double);

int main(int argc, char **argv) {
  void *m = dlopen(argc > 1 ? argv[1] : "./libquorix.so", RTLD_NOW | RTLD_LOCAL);
  if (!m) {
    fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  text2 power = (text2)dlsym(m, "gmp_pow");
  text2 sub = (text2)dlsym(m, "gmp_sub");
  text2 divide = (text2)dlsym(m, "gmp_div");
  text1 todec = (text1)dlsym(m, "gmp_todec");
  text_real prime = (text_real)dlsym(m, "gmp_probab_prime");
  if (!power || !sub || !divide || !todec || !prime) {
    fprintf(stderr, "an export is missing\n");
    return 1;
  }

  const char *r = power("2", "127");  /* the module owns r */
  r = sub(r, "1");                    /* a result chains straight back in */
  printf("2^127 - 1  %s\n", r);
  printf("prime      %g\n", prime(r, 25)); /* real exports leave r alone */
  printf("decimal    %s\n", todec(r));     /* from here on r is stale */
  printf("refused    %s\n", divide("1", "0"));
  printf("invalid    %s\n", todec("12abc"));
  return 0;
}
