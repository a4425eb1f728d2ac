#!/usr/bin/env bash
# Builds the reader's differential fuzz target with clang and runs it for a
# bounded time: scripts/fuzz-reader.sh [seconds] (default 60).
# New inputs go to a scratch corpus; the seeds in the tree are only read.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
out=build-fuzz
mkdir -p "$out"
clang++ -std=c++17 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -Isrc/boundary tests/fuzz/fuzz_reader_gmp.cpp src/boundary/operand.cpp \
  $(pkg-config --cflags --libs gmp) -o "$out/fuzz_reader_gmp"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# max_len past the reader's 512-digit stack buffer, so both decimal paths run.
"$out/fuzz_reader_gmp" -max_total_time="$seconds" -max_len=2048 -timeout=10 \
  -dict=tests/fuzz/reader_gmp.dict -artifact_prefix="$out/" -print_final_stats=1 \
  "$scratch" tests/fuzz/corpus/reader_gmp
