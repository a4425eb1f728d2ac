#!/usr/bin/env bash
# Builds the pinned MPFR and FLINT as static libraries (position-independent
# on Linux) on the private GMP of scripts/build-gmp.sh, and prints the
# prefix holding lib/libflint.a, lib/libmpfr.a and their headers:
#   scripts/build-flint.sh [HOST]   (HOST: a GNU triple; default this machine)
# Cached like GMP, under a key made of the GMP build, both sources' SHA-256,
# the target, the compiler and the flags.
#
# FLINT's small-prime FFT is chosen when FLINT is compiled and needs AVX2 on
# x86-64, so the whole library is compiled for AVX2 and FMA (no -march, so
# it is not tied to this CPU otherwise): the module calls it only on CPUs
# that have both. FLINT's ADX assembly stays off for the same reason. On
# aarch64 it runs on NEON, which every such CPU has.
set -euo pipefail
shopt -s inherit_errexit
here=$(cd "$(dirname "$0")" && pwd)
native=$(uname -m)-pc-linux-gnu
host=${1:-$native}
source "$here/cache-dir.sh"
source "$here/progress.sh"

"$here/install-missing.sh" m4 make xz-utils autoconf automake libtool patch >&2
gmp=$("$here/build-gmp.sh" "$host")
mpfr_archive=$("$here/fetch-source.sh" mpfr)
flint_archive=$("$here/fetch-source.sh" flint)
mpfr_sha=$(sha256sum "$mpfr_archive" | cut -d' ' -f1)
flint_sha=$(sha256sum "$flint_archive" | cut -d' ' -f1)

if [[ $host == "$native" ]]; then cc=gcc; else cc=$host-gcc; fi
command -v "$cc" >/dev/null || { echo "build-flint.sh: no $cc for $host" >&2; exit 1; }
# Objects position-independent for the Linux module. FLINT's archive holds
# one object per FLINT module, its files linked together; the linker drops
# the functions the module does not call.
pic=(--with-pic) fpic=" -fPIC" threads=() archive=() vectors=(--enable-avx2)
case $host in
  x86_64-w64-mingw32)
    # PE code needs no -fPIC. FLINT's threads would be MinGW-w64's
    # winpthreads, linked into the DLL; the module never starts any, so
    # FLINT goes without. ld keeps every function that has unwind data
    # (.pdata), --gc-sections or not, so a merged object would put the whole
    # of its FLINT module into the DLL: the archive is made of FLINT's
    # separate objects instead, and the DLL takes only what it calls.
    pic=() fpic="" threads=(--disable-pthread) archive=(separate-objects) ;;
  x86_64-*) ;;
  aarch64-linux-gnu) vectors=() ;;
  *) echo "build-flint.sh: FLINT's fast FFT is built for x86-64 and aarch64 only, not $host" >&2; exit 1 ;;
esac
common=(--enable-static --disable-shared)
mpfr_flags=("${pic[@]}" --disable-thread-safe CFLAGS="-O2 -ffunction-sections -fdata-sections")
# FLINT's caches of its own are filled only as the module loads, so they need
# no thread-local storage, which would put kilobytes into the module's.
flint_flags=(--disable-arch --disable-assembly --disable-debug --disable-dependency-tracking "${vectors[@]}"
  --disable-thread-safe "${threads[@]}")
flint_cflags="-O3 -std=c11$fpic -DFLINT_UNROLL_LOOPS -ffunction-sections -fdata-sections"
# Our patches to FLINT (flint-*.patch), applied for every target.
patches=("$here"/patches/flint-*.patch)
key=$(printf '%s\n' "$gmp" "$mpfr_sha" "$flint_sha" "$(cat "${patches[@]}" | sha256sum)" "$host" \
  "$("$cc" --version | head -n1)" \
  "${common[@]}" "${mpfr_flags[@]}" "${flint_flags[@]}" "$flint_cflags" "${archive[@]}" | sha256sum | cut -c1-16)
prefix=$quorix_cache/flint-$host-$key

cache_entry flint "$prefix"
t0=$SECONDS
echo "building MPFR and FLINT for $host (once per machine, a few minutes)" >&2
mkdir "$work/mpfr" "$work/flint"
tar -xf "$mpfr_archive" -C "$work/mpfr" --strip-components=1
tar -xf "$flint_archive" -C "$work/flint" --strip-components=1
for p in "${patches[@]}"; do patch -s -p1 -d "$work/flint" <"$p"; done
progress_start "building MPFR and FLINT for $host"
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
  if ((${#archive[@]})); then
    rm "$prefix/lib/libflint.a"
    # Names repeat across modules (fmpz/add.o, fmpq/add.o): appended, never replaced.
    find build -mindepth 2 -name '*.o' | LC_ALL=C sort | xargs "$host-ar" qc "$prefix/lib/libflint.a"
    "$host-ranlib" "$prefix/lib/libflint.a"
  fi
) >"$work/log" 2>&1 || { tail -n 60 "$work/log" >&2; echo "MPFR/FLINT build for $host failed" >&2; exit 1; }
progress_stop
grep -q 'define FLINT_HAVE_FFT_SMALL 1' "$prefix/include/flint/flint-config.h" ||
  { echo "FLINT was configured without fft_small" >&2; exit 1; }
printf 'mpfr %s\nsha256 %s\nflint %s\nsha256 %s\npatches %s\ngmp %s\nhost %s\nflags %s | %s | %s\n' \
  "$(basename "$mpfr_archive")" "$mpfr_sha" "$(basename "$flint_archive")" "$flint_sha" \
  "$(for p in "${patches[@]}"; do basename "$p"; done | tr '\n' ' ')" "$gmp" "$host" \
  "${mpfr_flags[*]}" "${flint_flags[*]}" "$flint_cflags" >"$prefix/BUILD-INFO"
if ((${#archive[@]})); then echo "archive ${archive[*]}" >>"$prefix/BUILD-INFO"; fi
touch "$prefix/.complete"
echo "MPFR and FLINT for $host built in $((SECONDS - t0)) s" >&2
echo "$prefix"
