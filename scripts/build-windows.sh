#!/usr/bin/env bash
# Cross-builds build/windows-x86/quorix.dll and build/windows-x64/quorix.dll,
# each with GMP linked in statically, and the Windows test host beside each.
#
#   scripts/build-windows.sh [GMP source tarball or folder]
#
# The GMP source may also be named by GMP_SOURCE; by default it is Debian's
# source package. GMP is built once per target and kept under build/.
set -euo pipefail
shopt -s inherit_errexit
gmp_source=${1:-${GMP_SOURCE:-}}
[[ -z $gmp_source ]] || gmp_source=$(realpath -m -- "$gmp_source")
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build
jobs=$(nproc)
declare -A triple=([x86]=i686-w64-mingw32 [x64]=x86_64-w64-mingw32)

packages=(g++-mingw-w64-i686 g++-mingw-w64-x86-64 m4 make cmake xz-utils)
[[ -n $gmp_source ]] || packages+=(dpkg-dev)
scripts/install-missing.sh "${packages[@]}"

have_deb_src() {
  grep -qsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
    /etc/apt/sources.list.d/*.sources
}

# Debian's GMP source, unpacked under build/gmp-source/debian/.
unpacked_debian_gmp() {
  find "$build/gmp-source/debian" -maxdepth 2 -path '*/gmp-*/configure.ac' -printf '%h\n' 2>/dev/null |
    head -n1 || true
}
fetch_debian_gmp() {
  local dir=$build/gmp-source/debian found
  found=$(unpacked_debian_gmp)
  if [[ -z $found ]]; then
    if ! have_deb_src; then
      echo "enabling deb-src for apt-get source" >&2
      if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
        sed -E 's/^Types:[[:space:]]*deb[[:space:]]*$/Types: deb-src/' \
          /etc/apt/sources.list.d/debian.sources >/etc/apt/sources.list.d/quorix-deb-src.sources
      else
        sed -nE 's/^deb[[:space:]]/deb-src /p' /etc/apt/sources.list >/etc/apt/sources.list.d/quorix-deb-src.list
      fi
    fi
    apt-get update -qq >&2
    rm -rf "$dir" && mkdir -p "$dir"
    (cd "$dir" && apt-get source -qq gmp) >&2
    found=$(unpacked_debian_gmp)
    [[ -n $found ]] || { echo "apt-get source gmp left no GMP source in $dir" >&2; exit 1; }
  fi
  echo "$found"
}

# A tarball is unpacked once under build/gmp-source/; a folder is used as it is
# (given a doc/ stub if it lacks one).
if [[ -z $gmp_source ]]; then
  src=$(fetch_debian_gmp)
elif [[ -d $gmp_source ]]; then
  src=$(cd "$gmp_source" && pwd)
elif [[ -f $gmp_source ]]; then
  dir=$build/gmp-source/tarball-$(basename "$gmp_source")
  if [[ ! -f $dir/.unpacked ]]; then
    rm -rf "$dir" && mkdir -p "$dir"
    tar -xf "$gmp_source" -C "$dir" --strip-components=1
    touch "$dir/.unpacked"
  fi
  src=$dir
else
  echo "no GMP source at $gmp_source" >&2
  exit 1
fi
[[ -x $src/configure ]] || { echo "$src holds no GMP configure script" >&2; exit 1; }
echo "GMP source: $src"

# Debian strips doc/ from the source, but configure still writes doc/Makefile.
if [[ ! -f $src/doc/Makefile.in ]]; then
  mkdir -p "$src/doc"
  printf 'all:\ninstall:\ncheck:\nclean:\ndistclean:\n\trm -f Makefile\n' >"$src/doc/Makefile.in"
fi

# Static, with code for every x86 CPU chosen at run time (--enable-fat).
# Built out of tree; the installed prefix is the cache.
build_gmp() {
  local host=$1 prefix=$build/gmp-$1 work=$build/gmp-$1-work
  # Reused while it was built from the same source.
  [[ -f $prefix/lib/libgmp.a && $(cat "$prefix/source" 2>/dev/null) == "$src" ]] && return 0
  rm -rf "$prefix" "$work" && mkdir -p "$work"
  local t0=$SECONDS
  (
    cd "$work"
    "$src/configure" --host="$host" --build="$(uname -m)-pc-linux-gnu" --prefix="$prefix" \
      --enable-static --disable-shared --enable-fat
    make -j"$jobs"
    make install
  ) >"$work/log" 2>&1 || { tail -n 60 "$work/log" >&2; echo "GMP build for $host failed: $work/log" >&2; return 1; }
  echo "$src" >"$prefix/source"
  rm -rf "$work"
  echo "GMP for $host built in $((SECONDS - t0)) s"
}

# Both targets at once: configure runs on one core, so this halves the wait.
start=$SECONDS
pids=()
for t in "${triple[@]}"; do
  build_gmp "$t" &
  pids+=($!)
done
failed=0
for p in "${pids[@]}"; do wait "$p" || failed=1; done
((failed == 0)) || exit 1
echo "GMP ready in $((SECONDS - start)) s"

for arch in x86 x64; do
  out=$build/windows-$arch
  cmake -S "$root" -B "$out" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-$arch.cmake" \
    -DQUORIX_GMP_ROOT="$build/gmp-${triple[$arch]}"
  cmake --build "$out" -j "$jobs"
  echo "built $out/quorix.dll"
done
