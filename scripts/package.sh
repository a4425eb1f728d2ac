#!/usr/bin/env bash
# Makes the release archives in dist/:
#   quorix-VERSION-linux-x86_64.tar.gz   the installed tree of the Linux build
#   quorix-VERSION-windows-x86.zip       build/windows-x86/quorix.dll and friends
#   quorix-VERSION-windows-x64.zip       build/windows-x64/quorix.dll and friends
# each with the header, README, licence texts and SHA256SUMS of its files, and
# dist/SHA256SUMS of the archives and of dist/sources/, the pinned source
# archives of the libraries linked in. VERSION is project(quorix VERSION ...).
#
# Options: --build-dir DIR  the Linux build tree (default build; configured
#                           and built first unless --no-build)
#          --windows-dir DIR  holds windows-x86/ and windows-x64/ (default build)
#          --dist DIR       where the archives go (default dist)
# With CI set in the environment, missing DLLs are first built by
# scripts/build-windows.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build windows=$root/build dist=$root/dist build_first=1
while (($#)); do
  case $1 in
    --build-dir) build=$2; shift 2 ;;
    --windows-dir) windows=$2; shift 2 ;;
    --dist) dist=$2; shift 2 ;;
    --no-build) build_first=0; shift ;;
    *) echo "package.sh: unknown option $1" >&2; exit 2 ;;
  esac
done

version=$(sed -n 's/^project(quorix VERSION \([0-9][0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[[ -n $version ]] || { echo "package.sh: no project(quorix VERSION ...) in CMakeLists.txt" >&2; exit 1; }

# GMP is under the LGPL v3 (which builds on the GPL v3) or the GPL v2.
licences=/usr/share/common-licenses
for f in LGPL-3 GPL-3 GPL-2; do
  [[ -f $licences/$f ]] || { echo "package.sh: $licences/$f is missing (Debian's base-files has it)" >&2; exit 1; }
done

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$dist"
dist=$(cd "$dist" && pwd)
rm -f "$dist"/quorix-"$version"-* "$dist/SHA256SUMS"

# Common files of every package, into directory $1.
add_common() {
  cp "$root/README.md" "$root/LICENSE" "$1/"
  mkdir -p "$1/licences/gmp"
  cp "$licences/LGPL-3" "$1/licences/gmp/COPYING.LESSERv3"
  cp "$licences/GPL-3" "$1/licences/gmp/COPYINGv3"
  cp "$licences/GPL-2" "$1/licences/gmp/COPYINGv2"
}

# SHA256SUMS of every file in directory $1, by relative path.
add_sums() {
  (cd "$1" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | LC_ALL=C sort | xargs -d '\n' sha256sum >SHA256SUMS)
}

# Linux: the tree that cmake --install makes, which works wherever unpacked.
if ((build_first)); then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j "$(nproc)" >/dev/null
fi
name=quorix-$version-linux-x86_64
cmake --install "$build" --prefix "$stage/$name" --strip >/dev/null
add_common "$stage/$name"
# FLINT and MPFR are under the LGPL v3 or later (on the GPL v3), and linked
# into the Linux module when the build has the fast products.
linked=(gmp)
if grep -qx 'QUORIX_FLINT:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null; then
  linked+=(mpfr flint)
  for lib in mpfr flint; do
    mkdir -p "$stage/$name/licences/$lib"
    cp "$licences/LGPL-3" "$stage/$name/licences/$lib/COPYING.LESSER"
    cp "$licences/GPL-3" "$stage/$name/licences/$lib/COPYING"
  done
fi
add_sums "$stage/$name"
tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner -czf "$dist/$name.tar.gz" "$name"
echo "made ${dist#"$root"/}/$name.tar.gz"

# Windows: the DLLs come from scripts/build-windows.sh.
dll_of() { echo "$windows/windows-$1/quorix.dll"; }
ran_windows_build=0
if [[ ! -f $(dll_of x86) || ! -f $(dll_of x64) ]] && [[ -n ${CI:-} ]]; then
  if [[ -x $root/scripts/build-windows.sh ]]; then
    echo "building the Windows DLLs with scripts/build-windows.sh"
    (cd "$root" && scripts/build-windows.sh)
    ran_windows_build=1
  else
    echo "scripts/build-windows.sh does not exist: cannot build the Windows DLLs"
  fi
fi

declare -A mingw=([x86]=i686-w64-mingw32-gcc [x64]=x86_64-w64-mingw32-gcc)
for arch in x86 x64; do
  name=quorix-$version-windows-$arch
  dll=$(dll_of "$arch")
  if [[ ! -f $dll ]] && ((ran_windows_build)); then
    echo "package.sh: scripts/build-windows.sh ran but ${dll#"$root"/} is absent" >&2
    exit 1
  elif [[ ! -f $dll ]]; then
    echo "${dll#"$root"/} is absent: ${dist#"$root"/}/$name.zip not made (scripts/build-windows.sh builds it)"
    continue
  fi
  dir=$stage/$name
  mkdir -p "$dir"
  cp "$dll" "$root/include/quorix.h" "$dir/"
  # quorix-call.exe: as built with the DLL, else built here when MinGW is at hand.
  if [[ -f ${dll%/*}/quorix-call.exe ]]; then
    cp "${dll%/*}/quorix-call.exe" "$dir/"
  elif command -v "${mingw[$arch]}" >/dev/null; then
    "${mingw[$arch]}" -O2 -Wall -Wextra -I"$root/include" -I"$root/tests" "$root/tools/quorix-call.c" \
      -static -s -o "$dir/quorix-call.exe"
  else
    echo "no ${mingw[$arch]}: ${dist#"$root"/}/$name.zip goes without quorix-call.exe"
  fi
  add_common "$dir"
  add_sums "$dir"
  (cd "$stage" && find "$name" | LC_ALL=C sort | TZ=UTC zip -q -X "$dist/$name.zip" -@)
  echo "made ${dist#"$root"/}/$name.zip"
done

# The pinned source archives of what the modules link in.
mkdir -p "$dist/sources"
rm -f "$dist"/sources/*
for lib in "${linked[@]}"; do
  cp "$("$root/scripts/fetch-source.sh" "$lib")" "$dist/sources/"
done
echo "copied the source archives of ${linked[*]} to ${dist#"$root"/}/sources/"

(cd "$dist" && sha256sum quorix-"$version"-* sources/* >SHA256SUMS)
