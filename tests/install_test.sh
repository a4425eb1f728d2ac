#!/usr/bin/env bash
# cmake --install into a fresh prefix, then a consumer built against the
# installed tree with find_package and with pkg-config, and the installed
# quorix-call run with its default module.
set -euo pipefail
build=$1 source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
pc=$(find "$prefix" -name quorix.pc)
config=$(find "$prefix" -name quorixConfig.cmake)
for f in "$prefix/include/quorix.h" "$prefix/bin/quorix-call" "$pc" "$config"; do
  [[ -f $f ]] || { echo "not installed: ${f:-a file}"; exit 1; }
done
find "$prefix" -name libquorix.so | grep -q . || { echo "libquorix.so not installed"; exit 1; }

want="0x21c3677c82b40001 2432902008176640001 16"
check() {  # name, output
  if [[ $2 != "$want" ]]; then echo "$1 gave '$2', want '$want'"; exit 1; fi
  echo "$1: ok"
}

cmake -S "$source/tests/consumer" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake" >/dev/null
check find_package "$("$work/cmake/consumer")"

export PKG_CONFIG_PATH=${pc%/quorix.pc}
libdir=$(pkg-config --variable=libdir quorix)
# shellcheck disable=SC2046 # the flags are words
cc -o "$work/pc-consumer" "$source/tests/consumer/main.c" $(pkg-config --cflags --libs quorix) -Wl,-rpath,"$libdir"
check pkg-config "$("$work/pc-consumer")"

out=$("$prefix/bin/quorix-call" gmp_factorial 20 -- gmp_add _ 1)
[[ $out == $'0x21c3677c82b40000\n0x21c3677c82b40001' ]] || { echo "installed quorix-call gave '$out'"; exit 1; }
echo "quorix-call: ok"
