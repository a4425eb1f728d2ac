#!/usr/bin/env bash
# Makes the release archives in dist/:
#   quorix-VERSION-linux-x86_64.tar.gz   the installed tree of the Linux build
#   quorix-VERSION-linux-aarch64.tar.gz  that of the aarch64 cross build
#   quorix-VERSION-windows-x86.zip       build/windows-x86/quorix.dll and friends
#   quorix-VERSION-windows-x64.zip       build/windows-x64/quorix.dll and friends
# each with the header, README, licence texts, NOTES.txt (what the module
# links in, from which source archives) and SHA256SUMS of its files; beside
# them dist/sources/, the exact source archives of the libraries linked in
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

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$dist"
dist=$(cd "$dist" && pwd)
rm -f "$dist"/quorix-"$version"-* "$dist/SHA256SUMS"

# The libraries linked into the module of build tree $1: GMP, and FLINT and
# MPFR when the build has the fast products.
linked_into() {
  if grep -qx 'QUORIX_FLINT:BOOL=ON' "$1/CMakeCache.txt" 2>/dev/null; then echo gmp mpfr flint; else echo gmp; fi
}

# What dist/sources/ holds: the libraries linked into any package.
declare -A shipped=()

# Common files of every package, into directory $1 for platform $2, whose
# module links in the libraries named after it (gmp when none are).
add_common() {
  local dir=$1 platform=$2 lib key
  shift 2
  (($#)) || set -- gmp
  cp "$root/README.md" "$root/LICENSE" "$dir/"
  mkdir -p "$dir/licences/gmp"
  cp "$licences/LGPL-3" "$dir/licences/gmp/COPYING.LESSERv3"
  cp "$licences/GPL-3" "$dir/licences/gmp/COPYINGv3"
  cp "$licences/GPL-2" "$dir/licences/gmp/COPYINGv2"
  for lib in "$@"; do
    shipped[$lib]=1
    # FLINT and MPFR are under the LGPL v3 or later, on the GPL v3.
    [[ $lib == gmp ]] && continue
    mkdir -p "$dir/licences/$lib"
    cp "$licences/LGPL-3" "$dir/licences/$lib/COPYING.LESSER"
    cp "$licences/GPL-3" "$dir/licences/$lib/COPYING"
  done
  {
    echo "quorix $version for $platform"
    echo
    echo "The module links in, statically, under the GNU LGPL v3 (GMP: or the GNU GPL v2),"
    echo "whose texts are in licences/:"
    echo
    for lib in "$@"; do
      key=${lib^^}
      printf '  %-6s %s  %s\n' "${lib^^}" "$(sed -n "s/^${key}_VERSION=//p" "$root/cmake/sources.env")" \
        "$(sed -n "s/^${key}_ARCHIVE=//p" "$root/cmake/sources.env")"
      printf '         SHA-256 %s\n' "$(sed -n "s/^${key}_SHA256=//p" "$root/cmake/sources.env")"
    done
    echo
    for lib in "$@"; do
      [[ $lib == mpfr ]] && continue
      echo "${lib^^} is built from its archive with these changes of ours, each saying why:"
      for p in "$root"/scripts/patches/"$lib"-*.patch; do
        printf '  %s  SHA-256 %s\n' "$(basename "$p")" "$(sha256sum "$p" | cut -d' ' -f1)"
      done
    done
    cat <<NOTES

Those archives and changes are published beside this package, in sources/ of the same
release set. To run the module on a modified GMP, rebuild it from quorix's
source: build your GMP with the flags of scripts/build-gmp.sh into a prefix,
then configure quorix with -DQUORIX_GMP_ROOT=<that prefix> (README.md,
"Rebuilding on another GMP").
NOTES
  } >"$dir/NOTES.txt"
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
read -ra libs <<<"$(linked_into "$build")"
add_common "$stage/$name" "Linux x86-64" "${libs[@]}"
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
  # The DLL's build tree (scripts/build-windows.sh's) says what it links in.
  read -ra libs <<<"$(linked_into "${dll%/*}")"
  add_common "$dir" "Windows $arch" "${libs[@]}"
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

# The pinned source archives of what the modules link in.
mkdir -p "$dist/sources"
rm -f "$dist"/sources/*
copied=()
for lib in gmp mpfr flint; do
  if [[ -n ${shipped[$lib]:-} ]]; then
    cp "$("$root/scripts/fetch-source.sh" "$lib")" "$dist/sources/"
    [[ $lib == mpfr ]] || cp "$root"/scripts/patches/"$lib"-*.patch "$dist/sources/"
    copied+=("$lib")
  fi
done
echo "copied the source archives of ${copied[*]} to ${dist#"$root"/}/sources/"

(cd "$dist" && sha256sum quorix-"$version"-* sources/* >SHA256SUMS)
