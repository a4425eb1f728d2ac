#!/usr/bin/env bash
# Times the seven heavy calls through the Win64 DLL under Wine and through the
# Linux module, in turns on the same CPUs, and prints each row's times and
# their ratio, on the default threads and with QUORIX_THREADS=1:
#
#   scripts/bench-windows.sh [Linux build folder] [CPUs]
#
# The DLL is the one of scripts/build-windows.sh (build/windows-x64); the
# Linux module is a Release build's (default build/); CPUs are given to
# taskset (default 7-14, eight of them). Not part of the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
linux=$(cd "${1:-build}" && pwd)
cpus=${2:-7-14}
dll=$root/build/windows-x64
rounds=3
[[ -f $linux/libquorix.so && -f $dll/quorix.dll && -f $dll/quorix-heavy.exe ]] ||
  { echo "need $linux/libquorix.so and scripts/build-windows.sh's $dll" >&2; exit 1; }
cc -O2 -I include bench/heavy_calls.c -o "$linux/quorix-heavy" -ldl

export WINEPREFIX=$root/build/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
unset DISPLAY WAYLAND_DISPLAY
[[ -f $WINEPREFIX/system.reg ]] || timeout 600 wineboot -i >/dev/null 2>&1

uptime
for threads in default 1; do
  setting=()
  [[ $threads == default ]] || setting=(QUORIX_THREADS="$threads")
  declare -A best_linux=() best_dll=()
  # Each side's best of its own runs, the sides taking turns.
  for ((round = 0; round < rounds; ++round)); do
    while read -r name ms _; do
      [[ -z ${best_linux[$name]:-} ]] || (($(echo "$ms < ${best_linux[$name]}" | bc))) || continue
      best_linux[$name]=$ms
    done < <(env "${setting[@]}" taskset -c "$cpus" "$linux/quorix-heavy" "$linux/libquorix.so" 3)
    while read -r name ms _; do
      [[ -z ${best_dll[$name]:-} ]] || (($(echo "$ms < ${best_dll[$name]}" | bc))) || continue
      best_dll[$name]=$ms
    done < <(cd "$dll" && env "${setting[@]}" taskset -c "$cpus" wine quorix-heavy.exe quorix.dll 3 | tr -d '\r')
  done
  echo "threads: $threads (CPUs $cpus)"
  printf '%-24s %10s %10s %7s\n' row "Linux ms" "Win64 ms" ratio
  for name in "${!best_linux[@]}"; do
    printf '%-24s %10s %10s %7.2f\n' "$name" "${best_linux[$name]}" "${best_dll[$name]}" \
      "$(echo "${best_dll[$name]} / ${best_linux[$name]}" | bc -l)"
  done | sort
done
uptime
