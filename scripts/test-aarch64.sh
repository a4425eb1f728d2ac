#!/usr/bin/env bash
# Tests the module that scripts/build-aarch64.sh built: CTest runs the cross
# build's suite with every test binary under qemu-aarch64 (the toolchain
# file's emulator): the case table, the boundary and condition hosts, the
# fault and thread hosts, the limits and 64 KiB thread stacks in child
# processes, quorix-call, and the export table and dependencies through the
# aarch64 binutils. Then the installed tree's quorix-call must find its
# module and answer.
#
# What cannot run under emulation, and why:
#   crosscheck, docs    load the module into Python with ctypes, and this
#                       machine's Python cannot load an aarch64 module;
#   exhaustion_test     qemu-user accepts RLIMIT_AS and ignores it (its own
#                       memory is the guest's), so nothing can run out: the
#                       test finds the cap not in force and skips;
#   host_gmp_test       wants a GMP of the host's own for aarch64, which only
#                       Debian's arm64 packages would give; not built;
#   install, package    build and run consumers with this machine's compiler.
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
build=build/linux-aarch64

scripts/install-missing.sh binutils-aarch64-linux-gnu qemu-user

module=$build/libquorix.so
[[ -f $module ]] || { echo "$module is missing; run scripts/build-aarch64.sh" >&2; exit 1; }
aarch64-linux-gnu-readelf -h "$module" | grep -Eq 'Machine:[[:space:]]+AArch64' ||
  { echo "$module is not an aarch64 module" >&2; exit 1; }

ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
scripts/skip-reasons.sh "$build"

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
out=$(qemu-aarch64 -L /usr/aarch64-linux-gnu "$prefix/bin/quorix-call" gmp_factorial 20 -- gmp_todec _)
[[ $out == $'0x21c3677c82b40000\n2432902008176640000' ]] ||
  { echo "the installed quorix-call gave '$out'" >&2; exit 1; }
echo "linux-aarch64: the installed quorix-call finds its module"
