#!/usr/bin/env bash
# Builds the pinned MPFR and FLINT as static, position-independent libraries
# on the private GMP of scripts/build-gmp.sh, and prints the prefix holding
# lib/libflint.a, lib/libmpfr.a and their headers:
#   scripts/build-flint.sh [HOST]   (HOST: a GNU triple; default this machine)
# Cached like GMP, under a key made of the GMP build, both sources' SHA-256,
# the target, the compiler and the flags.
#
# FLINT's small-prime FFT is chosen when FLINT is compiled and needs AVX2 on
# x86-64, so the whole library is compiled for AVX2 and FMA (no -march, so
# it is not tied to this CPU otherwise): the module calls it only on CPUs
# that have both. FLINT's ADX assembly stays off for the same reason.
set -euo pipefail
shopt -s inherit_errexit
here=$(cd "$(dirname "$0")" && pwd)
native=$(uname -m)-pc-linux-gnu
host=${1:-$native}
source "$here/cache-dir.sh"

"$here/install-missing.sh" m4 make xz-utils autoconf automake libtool >&2
gmp=$("$here/build-gmp.sh" "$host")
mpfr_archive=$("$here/fetch-source.sh" mpfr)
flint_archive=$("$here/fetch-source.sh" flint)
mpfr_sha=$(sha256sum "$mpfr_archive" | cut -d' ' -f1)
flint_sha=$(sha256sum "$flint_archive" | cut -d' ' -f1)

if [[ $host == "$native" ]]; then cc=gcc; else cc=$host-gcc; fi
command -v "$cc" >/dev/null || { echo "build-flint.sh: no $cc for $host" >&2; exit 1; }
common=(--enable-static --disable-shared)
mpfr_flags=(--with-pic --disable-thread-safe CFLAGS="-O2 -ffunction-sections -fdata-sections")
flint_flags=(--disable-arch --disable-assembly --disable-debug --disable-dependency-tracking)
flint_cflags="-O3 -std=c11 -fPIC -DFLINT_UNROLL_LOOPS -ffunction-sections -fdata-sections"
case $host in
  x86_64-*) flint_flags+=(--enable-avx2) ;;
  *) echo "build-flint.sh: FLINT's fast FFT is built for x86-64 only, not $host" >&2; exit 1 ;;
esac
key=$(printf '%s\n' "$gmp" "$mpfr_sha" "$flint_sha" "$host" "$("$cc" --version | head -n1)" \
  "${common[@]}" "${mpfr_flags[@]}" "${flint_flags[@]}" "$flint_cflags" | sha256sum | cut -c1-16)
prefix=$quorix_cache/flint-$host-$key

cache_entry flint "$prefix"
t0=$SECONDS
echo "building MPFR and FLINT for $host (once per machine, a few minutes)" >&2
mkdir "$work/mpfr" "$work/flint"
tar -xf "$mpfr_archive" -C "$work/mpfr" --strip-components=1
tar -xf "$flint_archive" -C "$work/flint" --strip-components=1
(
  cd "$work/mpfr"
  CC=$cc ./configure --build="$native" --host="$host" --prefix="$prefix" \
    --with-gmp="$gmp" "${common[@]}" "${mpfr_flags[@]}"
  make -j"$(nproc)"
  make install
  cd "$work/flint"
  # The archive has no configure of its own.
  ./bootstrap.sh
  CC=$cc CFLAGS=$flint_cflags ./configure --build="$native" --host="$host" --prefix="$prefix" \
    --with-gmp="$gmp" --with-mpfr="$prefix" "${common[@]}" "${flint_flags[@]}"
  make -j"$(nproc)" library
  make install
) >"$work/log" 2>&1 || { tail -n 60 "$work/log" >&2; echo "MPFR/FLINT build for $host failed" >&2; exit 1; }
grep -q 'define FLINT_HAVE_FFT_SMALL 1' "$prefix/include/flint/flint-config.h" ||
  { echo "FLINT was configured without fft_small" >&2; exit 1; }
printf 'mpfr %s\nsha256 %s\nflint %s\nsha256 %s\ngmp %s\nhost %s\nflags %s | %s | %s\n' \
  "$(basename "$mpfr_archive")" "$mpfr_sha" "$(basename "$flint_archive")" "$flint_sha" "$gmp" "$host" \
  "${mpfr_flags[*]}" "${flint_flags[*]}" "$flint_cflags" >"$prefix/BUILD-INFO"
touch "$prefix/.complete"
echo "MPFR and FLINT for $host built in $((SECONDS - t0)) s" >&2
echo "$prefix"
