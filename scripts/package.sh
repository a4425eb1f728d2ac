#!/usr/bin/env bash
# Makes the release archives in dist/:
#   quorix-VERSION-linux-x86_64.tar.gz   the installed tree of the Linux build
#   quorix-VERSION-linux-aarch64.tar.gz  that of the aarch64 cross build
#   quorix-VERSION-windows-x86.zip       build/windows-x86/quorix.dll and friends
#   quorix-VERSION-windows-x64.zip       build/windows-x64/quorix.dll and friends
# each with the header, README, licence texts, NOTES.txt and SHA256SUMS of its
# files; beside them the exact GMP source archive that every module carries
# (the LGPL's corresponding source), and dist/SHA256SUMS of all of them.
# VERSION is project(quorix VERSION ...).
#
# Options: --build-dir DIR  the Linux build tree (default build; configured
#                           and built first unless --no-build)
#          --windows-dir DIR  holds windows-x86/ and windows-x64/ (default build)
#          --aarch64-dir DIR  the aarch64 cross build tree (default build/linux-aarch64)
#          --dist DIR       where the archives go (default dist)
# With CI set in the environment, missing DLLs are first built by
# scripts/build-windows.sh, and a missing aarch64 module by scripts/build-aarch64.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build windows=$root/build dist=$root/dist build_first=1
aarch64=$root/build/linux-aarch64
while (($#)); do
  case $1 in
    --build-dir) build=$2; shift 2 ;;
    --windows-dir) windows=$2; shift 2 ;;
    --aarch64-dir) aarch64=$2; shift 2 ;;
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

# The GMP source every module is built from, pinned in cmake/sources.env.
gmp_version=$(sed -n 's/^GMP_VERSION=//p' "$root/cmake/sources.env")
gmp_archive=$("$root/scripts/fetch-source.sh" gmp) ||
  { echo "package.sh: GMP's source archive is missing and could not be fetched" >&2; exit 1; }
gmp_sha=$(sha256sum "$gmp_archive" | cut -d' ' -f1)

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$dist"
dist=$(cd "$dist" && pwd)
rm -f "$dist"/quorix-"$version"-* "$dist/SHA256SUMS"

# Common files of every package, into directory $1 for platform $2.
add_common() {
  cp "$root/README.md" "$root/LICENSE" "$1/"
  mkdir -p "$1/licences/gmp"
  cp "$licences/LGPL-3" "$1/licences/gmp/COPYING.LESSERv3"
  cp "$licences/GPL-3" "$1/licences/gmp/COPYINGv3"
  cp "$licences/GPL-2" "$1/licences/gmp/COPYINGv2"
  cat >"$1/NOTES.txt" <<NOTES
quorix $version for $2

The module carries GMP $gmp_version, linked in statically, under the GNU LGPL v3
(or the GNU GPL v2): licences/gmp/ holds their texts. It was built from

  $(basename "$gmp_archive")
  SHA-256 $gmp_sha

which is published beside this package, in the same release set. To run the
module on a modified GMP, rebuild it from quorix's source: build your GMP with
the flags of scripts/build-gmp.sh into a prefix, then configure quorix with
-DQUORIX_GMP_ROOT=<that prefix> (README.md, "Rebuilding on another GMP").
NOTES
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
add_common "$stage/$name" "Linux x86-64"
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
  add_common "$dir" "Windows $arch"
  add_sums "$dir"
  (cd "$stage" && find "$name" | LC_ALL=C sort | TZ=UTC zip -q -X "$dist/$name.zip" -@)
  echo "made ${dist#"$root"/}/$name.zip"
done

# Linux on 64-bit Arm: the installed tree of the cross build, made as for
# x86-64; scripts/build-aarch64.sh builds it.
name=quorix-$version-linux-aarch64
if [[ ! -f $aarch64/libquorix.so && -n ${CI:-} ]]; then
  echo "building the aarch64 module with scripts/build-aarch64.sh"
  (cd "$root" && scripts/build-aarch64.sh)
  [[ -f $aarch64/libquorix.so ]] ||
    { echo "package.sh: scripts/build-aarch64.sh ran but ${aarch64#"$root"/}/libquorix.so is absent" >&2; exit 1; }
fi
if [[ -f $aarch64/libquorix.so ]]; then
  cmake --install "$aarch64" --prefix "$stage/$name" --strip >/dev/null
  add_common "$stage/$name" "Linux 64-bit Arm"
  add_sums "$stage/$name"
  tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner -czf "$dist/$name.tar.gz" "$name"
  echo "made ${dist#"$root"/}/$name.tar.gz"
else
  echo "${aarch64#"$root"/}/libquorix.so is absent: ${dist#"$root"/}/$name.tar.gz not made" \
    "(scripts/build-aarch64.sh builds it)"
fi

cp "$gmp_archive" "$dist/"
echo "made ${dist#"$root"/}/$(basename "$gmp_archive") (GMP's source)"
(cd "$dist" && sha256sum quorix-"$version"-* "$(basename "$gmp_archive")" >SHA256SUMS)
