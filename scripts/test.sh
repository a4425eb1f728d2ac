#!/usr/bin/env bash
# Builds the module and runs the whole test suite, then makes the release
# packages (with CI set, scripts/package.sh also builds the Windows DLLs).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
echo "== Linux: build and test (with install and packaging checks)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

# The reader against GMP's own, on fuzzed bytes, for a bounded time.
scripts/fuzz-reader.sh 60

# Windows: cross-build both DLLs (GMP once, cached under build/) and test them
# under Wine.
scripts/build-windows.sh
scripts/test-windows.sh

echo "== Release packages"
scripts/package.sh --no-build
