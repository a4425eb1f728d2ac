#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when missing:
# scripts/install-deps.sh [--bench].
set -euo pipefail

packages=(g++ cmake make pkg-config libgmp-dev libgtest-dev python3 binutils clang libclang-rt-14-dev zip)
# With --bench, also what scripts/bench.sh needs.
if [[ ${1:-} == --bench ]]; then
  packages+=(libbenchmark-dev nodejs python3-matplotlib)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
