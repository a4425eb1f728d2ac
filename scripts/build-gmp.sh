#!/usr/bin/env bash
# Builds the pinned GMP as a static, position-independent library for one
# target and prints the prefix it is installed in:
#   scripts/build-gmp.sh [HOST]   (HOST: a GNU triple; default this machine)
# The build is kept in the cache under a key made of the source's SHA-256,
# the target, the compiler and the configure flags, and reused while the key
# matches, so a fresh clone builds it once per machine.
set -euo pipefail
shopt -s inherit_errexit
here=$(cd "$(dirname "$0")" && pwd)
native=$(uname -m)-pc-linux-gnu
host=${1:-$native}
source "$here/cache-dir.sh"
source "$here/progress.sh"

"$here/install-missing.sh" m4 make xz-utils patch >&2
archive=$("$here/fetch-source.sh" gmp)
sha=$(sha256sum "$archive" | cut -d' ' -f1)

if [[ $host == "$native" ]]; then cc=gcc; else cc=$host-gcc; fi
command -v "$cc" >/dev/null || { echo "build-gmp.sh: no $cc for $host" >&2; exit 1; }
# Code for every CPU of the architecture, chosen at run time, where GMP
# offers it (x86); elsewhere GMP's generic assembly for the architecture.
# Temporaries on the stack when small (at most 2 KiB each, by
# gmp-stack-temporaries.patch, so that a host thread's small stack is
# enough), else from the memory functions and chained to the frame that took
# them, never to anything global: what lets a call that runs out of memory
# leave GMP by a jump (src/memory/memory.h).
flags=(--enable-static --disable-shared --with-pic --enable-alloca=reentrant)
case $host in
  x86_64-* | i?86-*) flags+=(--enable-fat) ;;
esac
# Our changes to GMP's source, applied in name order (each says why).
patches=("$here"/patches/gmp-*.patch)
key=$(printf '%s\n' "$sha" "$(cat "${patches[@]}" | sha256sum)" "$host" "$("$cc" --version | head -n1)" "${flags[@]}" |
  sha256sum | cut -c1-16)
prefix=$quorix_cache/gmp-$host-$key

# One build per key at a time; a second caller waits and reuses it.
cache_entry gmp "$prefix"
t0=$SECONDS
echo "building GMP $(basename "$archive") for $host (once per machine, about a minute)" >&2
tar -xf "$archive" -C "$work" --strip-components=1
for p in "${patches[@]}"; do patch -s -p1 -d "$work" <"$p"; done
# Debian's archive has no doc/, but configure still writes doc/Makefile.
if [[ ! -f $work/doc/Makefile.in ]]; then
  mkdir -p "$work/doc"
  printf 'all:\ninstall:\ncheck:\nclean:\ndistclean:\n\trm -f Makefile\n' >"$work/doc/Makefile.in"
fi
progress_start "building GMP for $host"
(
  cd "$work"
  CC=$cc ./configure --build="$native" --host="$host" --prefix="$prefix" "${flags[@]}"
  make -j"$(nproc)"
  make install
) >"$work/log" 2>&1 || { tail -n 60 "$work/log" >&2; echo "GMP build for $host failed" >&2; exit 1; }
progress_stop
printf 'archive %s\nsha256 %s\npatches %s\nhost %s\nflags %s\n' "$(basename "$archive")" "$sha" \
  "$(for p in "${patches[@]}"; do basename "$p"; done | tr '\n' ' ')" "$host" "${flags[*]}" >"$prefix/BUILD-INFO"
touch "$prefix/.complete"
echo "GMP for $host built in $((SECONDS - t0)) s" >&2
echo "$prefix"
