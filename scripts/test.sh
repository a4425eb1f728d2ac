#!/usr/bin/env bash
# Builds the module and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

# Windows: cross-build both DLLs (GMP once, cached under build/) and test them
# under Wine.
scripts/build-windows.sh
scripts/test-windows.sh
