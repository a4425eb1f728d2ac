#!/usr/bin/env bash
# Cross-builds build/linux-aarch64/libquorix.so for Linux on 64-bit Arm, with
# quorix-call and the test hosts, from cmake/toolchain-aarch64-linux.cmake.
#
#   scripts/build-aarch64.sh [GMP source archive]
#
# The private GMP is built once by scripts/build-gmp.sh aarch64-linux-gnu
# (GMP's own Arm assembly: GMP has no fat build for Arm), and FLINT, for its
# small-prime FFT on NEON, once by scripts/build-flint.sh aarch64-linux-gnu
# (some 2.5 minutes on 7 cores); both are kept in the cache outside the
# tree. The build runs each test host once under qemu-aarch64 to list its
# tests, so qemu-user is needed here already.
set -euo pipefail
shopt -s inherit_errexit
[[ -z ${1:-} ]] || export GMP_SOURCE=$1
cd "$(dirname "$0")/.."
root=$PWD
out=$root/build/linux-aarch64

scripts/install-missing.sh g++-aarch64-linux-gnu binutils-aarch64-linux-gnu qemu-user googletest make cmake

start=$SECONDS
prefix=$(scripts/build-gmp.sh aarch64-linux-gnu)
echo "GMP ready in $((SECONDS - start)) s"
flint=$(scripts/build-flint.sh aarch64-linux-gnu)
echo "FLINT ready in $((SECONDS - start)) s"

cmake -S "$root" -B "$out" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-aarch64-linux.cmake" -DQUORIX_GMP_ROOT="$prefix" \
  -DQUORIX_FLINT=ON -DQUORIX_FLINT_ROOT="$flint"
cmake --build "$out" -j "$(nproc)"
echo "built $out/libquorix.so"
