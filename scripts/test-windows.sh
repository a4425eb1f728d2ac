#!/usr/bin/env bash
# Tests the DLLs that scripts/build-windows.sh built: checks the export table
# and the imports of each, then runs the test host on it under Wine, and the
# host of the helpers (quorix-pool-host) on each.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/install-missing.sh binutils-mingw-w64-x86-64 wine wine64 wine32:i386

passed=0
failed=0
verdict() {
  if [[ $1 == ok ]]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL $2"
  fi
}

# The thirty names, which the table in exports.h keeps in byte order.
mapfile -t names < <(grep -o '{"gmp_[a-z_]*"' tests/exports.h | tr -d '{"')
want=$(for i in "${!names[@]}"; do echo "$((i + 1)) ${names[$i]}"; done)
sorted=$(printf '%s\n' "${names[@]}" | LC_ALL=C sort)
[[ ${#names[@]} == 30 && $sorted == "$(printf '%s\n' "${names[@]}")" ]] ||
  { echo "tests/exports.h does not list thirty names in byte order" >&2; exit 1; }

# Exactly the thirty names, undecorated, with ordinals 1 to 30 in byte order,
# and imports from Windows' own DLLs only.
check_tables() {
  local arch=$1 dll=$2 dump have imports
  dump=$(x86_64-w64-mingw32-objdump -p "$dll")
  have=$(awk '
    /^Ordinal Base/ { base = $3 }
    /^\[Ordinal\/Name Pointer\] Table/ { names = 1; next }
    names && /^\t\[/ { sub(/^\t\[ */, ""); split($0, f, /\] */); print f[1] + base, f[2]; next }
    names { names = 0 }' <<<"$dump")
  [[ $have == "$want" ]] && verdict ok || verdict no "$arch: export names and ordinals:
$(diff <(echo "$want") <(echo "$have") || true)"
  grep -Eq 'Export Address Table[[:space:]]+0+1e$' <<<"$dump" && verdict ok ||
    verdict no "$arch: the export address table does not hold exactly 30 entries"
  imports=$(sed -n 's/^\tDLL Name: //p' <<<"$dump" |
    grep -Eiv '^(kernel32|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+)\.dll$' || true)
  [[ -z $imports ]] && verdict ok || verdict no "$arch: imports beyond Windows' own DLLs: $imports"
}

# Adds a host's summary line ("NAME: N passed, M failed") to the counts.
tally() {
  local name=$1 out=$2 rc=$3
  if [[ $(tail -n 1 <<<"$out") =~ ^$name:\ ([0-9]+)\ passed,\ ([0-9]+)\ failed$ ]]; then
    passed=$((passed + BASH_REMATCH[1]))
    failed=$((failed + BASH_REMATCH[2]))
    ((rc == 0 || BASH_REMATCH[2] > 0)) || verdict no "$name: the host exited with $rc"
  else
    verdict no "$name: the host ended without its summary (exit $rc)"
  fi
}

# A private, headless Wine prefix; its first start sets it up once.
export WINEPREFIX=$root/build/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
unset DISPLAY WAYLAND_DISPLAY
if [[ ! -f $WINEPREFIX/system.reg ]]; then
  echo "creating the Wine prefix $WINEPREFIX"
  timeout 600 wineboot -i >/dev/null 2>&1
fi

# x64 runs twice: on FLINT's products where the CPU has AVX2, and on GMP's.
for run in x86 x64 x64:QUORIX_FLINT=off; do
  arch=${run%%:*} setting=()
  [[ $run == *:* ]] && setting=("${run#*:}")
  dir=build/windows-$arch
  if [[ ! -f $dir/quorix.dll || ! -f $dir/quorix-host.exe ]]; then
    verdict no "$arch: $dir/quorix.dll or quorix-host.exe is missing; run scripts/build-windows.sh"
    continue
  fi
  ((${#setting[@]})) || check_tables "$arch" "$dir/quorix.dll"
  # The host fills its address space to run out of memory, and Wine keeps a
  # byte for each reserved page: x64's 128 TiB would take 32 GiB, so its
  # space is capped, with room for the host's other checks.
  cap=()
  [[ $arch == x64 ]] && cap=(prlimit --as=$((16 << 30)))
  # The host finds quorix.dll beside itself, as a Windows host would.
  # Wine hands the environment on to the Windows process.
  [[ -z ${setting[*]} ]] || echo "$arch with ${setting[*]}"
  out=$(cd "$dir" && env "${setting[@]}" timeout 1200 "${cap[@]}" wine quorix-host.exe 2>&1) && rc=0 || rc=$?
  out=${out//$'\r'/}  # the console writes CR LF
  echo "$out"
  tally "windows-$arch" "$out" "$rc"
done

# The helpers on Windows' thread pool, for each DLL on its own, under the
# same address-space cap (its failures are armed, not filled).
for arch in x86 x64; do
  dir=build/windows-$arch
  if [[ ! -f $dir/quorix-pool-host.exe || ! -f $dir/quorix_fault.dll ]]; then
    verdict no "$arch: $dir/quorix-pool-host.exe or quorix_fault.dll is missing; run scripts/build-windows.sh"
    continue
  fi
  cap=()
  [[ $arch == x64 ]] && cap=(prlimit --as=$((16 << 30)))
  out=$(cd "$dir" && timeout 900 "${cap[@]}" wine quorix-pool-host.exe . 2>&1) && rc=0 || rc=$?
  out=${out//$'\r'/}
  echo "$out"
  tally "windows-$arch pool" "$out" "$rc"
done
wineserver -k 2>/dev/null || true

echo "windows: $passed passed, $failed failed"
((failed == 0))
