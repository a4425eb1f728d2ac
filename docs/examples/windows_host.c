/* A C host on Windows: LoadLibrary and GetProcAddress, cdecl function types.
 * Build: i686-w64-mingw32-gcc windows_host.c -o windows_host.exe (or x86_64-w64-...);
 * run it beside quorix.dll. */
#include <stdio.h>
#include <windows.h>

/* The exports are cdecl on 32-bit Windows; on x64 there is one convention. */
typedef const char *(__cdecl *text1)(const char *);
typedef const char *(__cdecl *text2)(const char *, const char *);
typedef double(__cdecl *text_real)(const char *, double);

/* GetProcAddress returns FARPROC; going through a plain function pointer
 * type keeps compilers from warning about the cast. */
#define BIND(type, name) ((type)(void (*)(void))GetProcAddress(m, name))

int main(int argc, char **argv) {
  HMODULE m = LoadLibraryA(argc > 1 ? argv[1] : "quorix.dll");
  if (!m) {
    fprintf(stderr, "cannot load quorix.dll (error %lu)\n", (unsigned long)GetLastError());
    return 1;
  }
  text2 power = BIND(text2, "gmp_pow");
  text2 sub = BIND(text2, "gmp_sub");
  text2 divide = BIND(text2, "gmp_div");
  text1 todec = BIND(text1, "gmp_todec");
  text_real prime = BIND(text_real, "gmp_probab_prime");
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
  FreeLibrary(m);
  return 0;
}
