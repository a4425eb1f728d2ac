/* The thirty exports with their argument and result kinds, as a host binds
 * them. Shared by every test host, on Linux and on Windows. */
#ifndef QUORIX_TESTS_EXPORTS_H
#define QUORIX_TESTS_EXPORTS_H

#include "quorix.h"

typedef enum {
  QX_T_R,   /* (text) -> real */
  QX_R_T,   /* (real) -> text */
  QX_T_T,   /* (text) -> text */
  QX_TT_T,  /* (text, text) -> text */
  QX_TT_R,  /* (text, text) -> real */
  QX_TTT_T, /* (text, text, text) -> text */
  QX_TR_R   /* (text, real) -> real */
} qx_kind;

typedef double(QUORIX_CALL *qx_t_r)(const char *);
typedef const char *(QUORIX_CALL *qx_r_t)(double);
typedef const char *(QUORIX_CALL *qx_t_t)(const char *);
typedef const char *(QUORIX_CALL *qx_tt_t)(const char *, const char *);
typedef double(QUORIX_CALL *qx_tt_r)(const char *, const char *);
typedef const char *(QUORIX_CALL *qx_ttt_t)(const char *, const char *, const char *);
typedef double(QUORIX_CALL *qx_tr_r)(const char *, double);

typedef struct {
  const char *name;
  qx_kind kind;
} qx_export;

/* In byte order, which is also the order of the Windows ordinals. */
static const qx_export qx_exports[30] = {
    {"gmp_abs", QX_T_T},        {"gmp_abscompare", QX_TT_R},       {"gmp_add", QX_TT_T},
    {"gmp_compare", QX_TT_R},   {"gmp_div", QX_TT_T},              {"gmp_even", QX_T_R},
    {"gmp_factorial", QX_T_T},  {"gmp_fibonacci", QX_T_T},         {"gmp_gcd", QX_TT_T},
    {"gmp_lcm", QX_TT_T},       {"gmp_max", QX_TT_T},              {"gmp_min", QX_TT_T},
    {"gmp_mod", QX_TT_T},       {"gmp_mul", QX_TT_T},              {"gmp_neg", QX_T_T},
    {"gmp_odd", QX_T_R},        {"gmp_pow", QX_TT_T},              {"gmp_powmod", QX_TTT_T},
    {"gmp_probab_nextprime", QX_T_T}, {"gmp_probab_prime", QX_TR_R}, {"gmp_real", QX_T_R},
    {"gmp_root", QX_TT_T},      {"gmp_rootrem", QX_TT_T},          {"gmp_sign", QX_T_R},
    {"gmp_sqrt", QX_T_T},       {"gmp_sqrtrem", QX_T_T},           {"gmp_string", QX_R_T},
    {"gmp_sub", QX_TT_T},       {"gmp_todec", QX_T_T},             {"gmp_tohex", QX_T_T},
};

/* Number of text arguments of each kind. */
static int qx_text_args(qx_kind kind) {
  switch (kind) {
    case QX_R_T: return 0;
    case QX_T_R: case QX_T_T: case QX_TR_R: return 1;
    case QX_TT_T: case QX_TT_R: return 2;
    case QX_TTT_T: return 3;
  }
  return 0;
}

static int qx_returns_text(qx_kind kind) {
  return kind == QX_R_T || kind == QX_T_T || kind == QX_TT_T || kind == QX_TTT_T;
}

#endif
