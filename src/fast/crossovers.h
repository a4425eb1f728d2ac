// Where the module's products leave GMP for FLINT's small-prime FFT, in
// limbs of the smaller operand (64-bit limbs: the fast path exists only
// there). Measured on AMD EPYC (Zen 3) against the private GMP 6.3.0; FLINT's
// FFT itself starts at about 400 limbs, but wins only from here.
#ifndef QUORIX_FAST_CROSSOVERS_H
#define QUORIX_FAST_CROSSOVERS_H

namespace quorix {

constexpr long kFastProductLimbs = 800;
constexpr long kFastSquareLimbs = 1200;

}  // namespace quorix

#endif
