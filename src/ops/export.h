// Every export is defined after quorix.h has declared it, which gives it C
// linkage, the platform's calling convention and default visibility.
#ifndef QUORIX_OPS_EXPORT_H
#define QUORIX_OPS_EXPORT_H

#include "quorix.h"
#include "boundary/frame.h"
#include "ops/guards.h"
#include "kernels/heavy.h"
#include "kernels/product.h"
#include "kernels/roots.h"

#endif
