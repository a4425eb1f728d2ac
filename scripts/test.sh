#!/usr/bin/env bash
# Builds the module and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

# The reader against GMP's own, on fuzzed bytes, for a bounded time.
scripts/fuzz-reader.sh 60
