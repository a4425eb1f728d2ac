#!/usr/bin/env bash
# Cross-builds build/windows-x86/quorix.dll and build/windows-x64/quorix.dll,
# each with GMP linked in statically (x64 also FLINT and MPFR, for the fast
# products), and the Windows test host beside each.
#
#   scripts/build-windows.sh [GMP source archive]
#
# The GMP source archive may also be named by GMP_SOURCE; by default it is the
# pinned Debian source (cmake/sources.env). GMP is built once per target by
# scripts/build-gmp.sh, FLINT for x64 by scripts/build-flint.sh, and both are
# kept in the cache outside the tree.
set -euo pipefail
shopt -s inherit_errexit
[[ -z ${1:-} ]] || export GMP_SOURCE=$1
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build
jobs=$(nproc)
declare -A triple=([x86]=i686-w64-mingw32 [x64]=x86_64-w64-mingw32)

scripts/install-missing.sh g++-mingw-w64-i686 g++-mingw-w64-x86-64 make cmake

# Both targets at once: configure runs on one core, so this halves the wait.
# The sources are fetched first, so that the builds do not both fetch one.
for lib in gmp mpfr flint; do scripts/fetch-source.sh "$lib" >/dev/null; done
mkdir -p "$build"
start=$SECONDS
declare -A prefix pids
for arch in x86 x64; do
  scripts/build-gmp.sh "${triple[$arch]}" >"$build/gmp-$arch.prefix" &
  pids[$arch]=$!
done
# FLINT waits for x64's GMP (the cache's lock), then builds while x86 does.
scripts/build-flint.sh "${triple[x64]}" >"$build/flint-x64.prefix" &
flint_pid=$!
failed=0
for arch in x86 x64; do
  wait "${pids[$arch]}" || failed=1
  prefix[$arch]=$(cat "$build/gmp-$arch.prefix")
done
((failed == 0)) || exit 1
echo "GMP ready in $((SECONDS - start)) s"

for arch in x86 x64; do
  out=$build/windows-$arch
  # Named either way, so that a build tree from before FLINT gets it.
  flint=(-DQUORIX_FLINT=OFF)
  if [[ $arch == x64 ]]; then
    wait "$flint_pid"
    echo "FLINT ready in $((SECONDS - start)) s"
    flint=(-DQUORIX_FLINT=ON -DQUORIX_FLINT_ROOT="$(cat "$build/flint-x64.prefix")")
  fi
  cmake -S "$root" -B "$out" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-$arch.cmake" \
    -DQUORIX_GMP_ROOT="${prefix[$arch]}" "${flint[@]}"
  cmake --build "$out" -j "$jobs"
  echo "built $out/quorix.dll"
done
