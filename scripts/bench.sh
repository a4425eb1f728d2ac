#!/usr/bin/env bash
# Builds the benchmarks, runs them with FLINT, CPython and Node on the same
# workloads, and rewrites the results in docs/performance.md and
# docs/performance.png. Extra arguments go to quorix-bench and to the FLINT
# anchor (e.g. --benchmark_filter=add).
# Takes about five minutes; not part of the tests.
# QUORIX_BENCH_DIR (build-bench), QUORIX_BENCH_DOC and QUORIX_BENCH_PNG (the
# two in docs/) put the build and the results elsewhere; QUORIX_BENCH_THREADS
# (8) is the thread count of the throughput rows. Pin a run with taskset: the
# report says how many CPUs it had.
set -euo pipefail
cd "$(dirname "$0")/.."

out=${QUORIX_BENCH_DIR:-build-bench}
doc=${QUORIX_BENCH_DOC:-docs/performance.md}
png=${QUORIX_BENCH_PNG:-docs/performance.png}
cmake -S . -B "$out" -DCMAKE_BUILD_TYPE=Release -DQUORIX_BENCH=ON -DQUORIX_BUILD_TESTS=OFF >/dev/null
cmake --build "$out" -j "$(nproc)" >/dev/null
bench="$out/bench/quorix-bench"
run="$out/run"
mkdir -p "$run"

"$bench" --operands "$run/operands.txt"
# Repetitions in shuffled order, so that drift on a shared machine hits both
# sides of a ratio alike; the ratio table closes the output.
timing=(--benchmark_repetitions=5 --benchmark_min_time=0.2 --benchmark_enable_random_interleaving=true
  --benchmark_report_aggregates_only=true --benchmark_out_format=json)
# The threads/ rows run in a process of their own: after a process has
# started threads, one-thread calls measured up to twice as slow here, GMP's
# own as well as the module's (the C library leaves its single-thread paths).
"$bench" "${timing[@]}" --benchmark_filter=-threads/ --benchmark_out="$run/quorix.json" "$@" | tee "$run/quorix.txt"
"$bench" "${timing[@]}" --benchmark_filter=threads/ --benchmark_out="$run/threads.json" "$@" | tee "$run/threads.txt"
{ "$bench" --peak quorix; "$bench" --peak gmp; } | tee "$run/peak.txt"
# Built only where the module has FLINT; without it the report has no FLINT
# figures, so none may stay from an earlier run.
rm -f "$run/flint.json"
if [[ -x $out/bench/quorix-flint-anchor ]]; then
  "$out/bench/quorix-flint-anchor" "$run/operands.txt" "${timing[@]}" --benchmark_out="$run/flint.json" "$@" \
    | tee "$run/flint.txt"
fi
python3 bench/python_ints.py "$run/operands.txt" "$run/python.json"
node bench/node_bigint.js "$run/operands.txt" "$run/node.json"

# matplotlib may live only in Debian's interpreter (python3-matplotlib).
plot=python3
python3 -c 'import matplotlib' 2>/dev/null || plot=/usr/bin/python3
"$plot" bench/report.py "$run" "$doc" "$png"
echo "results written to $doc and $png"
