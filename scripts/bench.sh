#!/usr/bin/env bash
# Builds the benchmarks, runs them with FLINT, CPython and Node on the same
# workloads, and rewrites the results in docs/performance.md and
# docs/performance.png. Extra arguments go to quorix-bench and to the FLINT
# anchor (e.g. --benchmark_filter=add).
# Takes about eight minutes; not part of the tests.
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
# For the same reason the main rows keep each call to one thread (a huge call
# would start the module's helpers), and the heavy rows run again, each
# thread count in a process of its own: one thread too, since after the
# whole table a process's huge calls measured up to three times as slow here
# (memory this machine gave back to its host faults in slowly).
QUORIX_THREADS=1 "$bench" "${timing[@]}" --benchmark_filter=-threads/ --benchmark_out="$run/quorix.json" "$@" |
  tee "$run/quorix.txt"
QUORIX_THREADS=1 "$bench" "${timing[@]}" --benchmark_filter=threads/ --benchmark_out="$run/threads.json" "$@" |
  tee "$run/threads.txt"
heavy='^(arithmetic/mul/(1000000|8000000)|conversions/todec/10{6,7}|conversions/tohex_from_dec/1000000'
heavy+='|number_theory/factorial_n/1000000|powers/three_pow_n/10000000|number_theory/fibonacci_n/10000000)/'
for threads in 1 2 4 8; do
  QUORIX_THREADS=$threads "$bench" "${timing[@]}" --benchmark_filter="$heavy" \
    --benchmark_out="$run/calls-$threads.json" "$@" | tee "$run/calls-$threads.txt"
done
{ "$bench" --peak quorix; "$bench" --peak gmp; } | tee "$run/peak.txt"
# Built only where the module has FLINT; without it the report has no FLINT
# figures, so none may stay from an earlier run.
rm -f "$run/flint.json" "$run/flint-8.json"
if [[ -x $out/bench/quorix-flint-anchor ]]; then
  "$out/bench/quorix-flint-anchor" "$run/operands.txt" "${timing[@]}" --benchmark_out="$run/flint.json" "$@" \
    | tee "$run/flint.txt"
  QUORIX_BENCH_FLINT_THREADS=8 "$out/bench/quorix-flint-anchor" "$run/operands.txt" "${timing[@]}" \
    --benchmark_filter="$heavy" --benchmark_out="$run/flint-8.json" "$@" | tee "$run/flint-8.txt"
fi
python3 bench/python_ints.py "$run/operands.txt" "$run/python.json"
node bench/node_bigint.js "$run/operands.txt" "$run/node.json"

# matplotlib may live only in Debian's interpreter (python3-matplotlib).
plot=python3
python3 -c 'import matplotlib' 2>/dev/null || plot=/usr/bin/python3
"$plot" bench/report.py "$run" "$doc" "$png"
echo "results written to $doc and $png"
