#!/usr/bin/env bash
# Builds the module and runs the whole test suite, then runs it again under
# AddressSanitizer with UndefinedBehaviorSanitizer, under ThreadSanitizer, on
# the system's GMP and under valgrind memcheck, runs every fuzz target for a
# bounded time, builds and tests the Windows DLLs under Wine and the Linux
# aarch64 module under qemu-user, makes the release packages, and fails if
# anything it built gave a warning. Its output is also kept in build/test.log;
# scripts/stages.sh says what a stage prints.
#
#   QUORIX_QUICK=1         skip the valgrind, fuzzing, Windows and aarch64 stages (ignored when CI=true)
#   QUORIX_FUZZ_SECONDS=N  how long each fuzz target runs (default 120)
set -euo pipefail
cd "$(dirname "$0")/.."
# Everything the run prints is also kept, for the warnings check at the end.
mkdir -p build
exec > >(tee build/test.log) 2>&1
tee_pid=$!
source scripts/stages.sh
finish() {
  stages_finish "$1"
  # Out only when tee has written it all.
  exec >&- 2>&-
  wait "$tee_pid" || true
}
trap 'finish $?' EXIT
# ctest, then why each test it did not run did not run: its summary says only
# "Skipped" or "Disabled".
ctest() {
  command ctest "$@"
  local dir=.
  while (($#)); do
    [[ $1 == --test-dir ]] && dir=$2
    shift
  done
  scripts/skip-reasons.sh "$dir"
}

# What the stages need and the machine lacks, installed first.
begin "installs"
scripts/install-deps.sh
end "installs"
jobs=$(nproc)

begin "Linux: build and test (with install and packaging checks)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
end "Linux: build and test (with install and packaging checks)"

# The same suite with every product on GMP's side, as on CPUs without AVX2.
begin "Linux: the suite again with QUORIX_FLINT=off"
QUORIX_FLINT=off ctest --test-dir build --output-on-failure -j "$jobs"
end "Linux: the suite again with QUORIX_FLINT=off"

quick=0
[[ "${CI:-}" != true && "${QUORIX_QUICK:-0}" == 1 ]] && quick=1

# The whole suite with the module and the tests instrumented. crosscheck.py
# runs with the ASan runtime preloaded into Python (tests/CMakeLists.txt).
begin "address and undefined-behaviour sanitizers"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORIX_SANITIZE=address,undefined
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs"
QUORIX_FLINT=off ctest --test-dir build-asan --output-on-failure -j "$jobs"
end "address and undefined-behaviour sanitizers"

# The C++ hosts, the thread test among them; Python cannot take the runtime.
begin "thread sanitizer"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORIX_SANITIZE=thread
cmake --build build-tsan -j "$jobs"
TSAN_OPTIONS="halt_on_error=1 ${TSAN_OPTIONS:-}" ctest --test-dir build-tsan --output-on-failure -j "$jobs"
QUORIX_FLINT=off TSAN_OPTIONS="halt_on_error=1 ${TSAN_OPTIONS:-}" ctest --test-dir build-tsan --output-on-failure -j "$jobs"
end "thread sanitizer"

# The distributors' build on the system's shared GMP: the same suite, less
# what only a private GMP can promise (those tests say so and skip).
begin "system GMP"
cmake -S . -B build-system-gmp -DCMAKE_BUILD_TYPE=Release -DQUORIX_SYSTEM_GMP=ON
cmake --build build-system-gmp -j "$jobs"
ctest --test-dir build-system-gmp --output-on-failure -j "$jobs"
end "system GMP"

if ((quick)); then
  for name in "valgrind memcheck" fuzzing windows "linux aarch64"; do skip "$name" "QUORIX_QUICK=1"; done
else
  # Every C++ host under memcheck: no invalid access, nothing definitely or
  # indirectly lost. Still-reachable blocks (GMP's and the runtime's) are fine.
  begin "valgrind memcheck"
  memcheck="valgrind;-q;--error-exitcode=99;--leak-check=full;--show-leak-kinds=definite,indirect"
  memcheck+=";--errors-for-leak-kinds=definite,indirect"
  cmake -S . -B build-valgrind -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DQUORIX_TEST_LAUNCHER=$memcheck"
  cmake --build build-valgrind -j "$jobs"
  ctest --test-dir build-valgrind --output-on-failure -j "$jobs"
  end "valgrind memcheck"

  # Each target first replays every input that ever failed it, then fuzzes
  # from its seed corpus; a finding fails the stage and is left in
  # build-fuzz/findings/ to be added to tests/fuzz/regressions/<target>/.
  begin "fuzzing"
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUORIX_FUZZ=ON -DQUORIX_BUILD_TESTS=OFF
  cmake --build build-fuzz -j "$jobs"
  seconds=${QUORIX_FUZZ_SECONDS:-120}
  mkdir -p build-fuzz/findings
  for source in tests/fuzz/fuzz_*.cpp; do
    target=$(basename "$source" .cpp)
    binary=build-fuzz/tests/fuzz/$target
    [[ -x $binary ]] || { echo "$target is not built: add it to tests/fuzz/CMakeLists.txt"; exit 1; }
    # Every export may take seconds on its largest accepted operands, so
    # its inputs stay short; a reader input is one operand text.
    case $target in
      fuzz_exports) max_len=512 ;;
      *) max_len=4096 ;;
    esac
    dict=tests/fuzz/$target.dict
    [[ -f $dict ]] || dict=tests/fuzz/operand.dict
    flags=(-timeout=60 -max_len=$max_len -dict=$dict -print_final_stats=1)
    regressions=tests/fuzz/regressions/$target
    if compgen -G "$regressions/*" >/dev/null; then
      echo "== $target: replaying $(ls "$regressions" | wc -l) regression inputs"
      "$binary" "${flags[@]}" "$regressions"/*
    fi
    echo "== $target: fuzzing for $seconds s"
    mkdir -p "build-fuzz/corpus/$target"
    corpora=("build-fuzz/corpus/$target")
    [[ -d tests/fuzz/corpus/$target ]] && corpora+=("tests/fuzz/corpus/$target")
    if ! "$binary" "${flags[@]}" -max_total_time="$seconds" \
      -artifact_prefix="build-fuzz/findings/$target-" "${corpora[@]}" 2>"build-fuzz/$target.log"; then
      tail -n 60 "build-fuzz/$target.log"
      echo "$target found a failing input in build-fuzz/findings/; commit it to $regressions/"
      exit 1
    fi
    grep -E "^stat::(number_of_executed_units|peak_rss_mb)|^Done" "build-fuzz/$target.log" || true
    echo "== $target: corpus of $(ls "build-fuzz/corpus/$target" | wc -l) inputs"
  done
  end "fuzzing"

  # Windows: cross-build both DLLs (GMP once, cached under build/) and test
  # them under Wine.
  begin "windows"
  scripts/build-windows.sh
  scripts/test-windows.sh
  end "windows"

  # Linux on 64-bit Arm: cross-built (GMP once, cached) and tested under
  # qemu-aarch64; scripts/test-aarch64.sh says what cannot run there.
  begin "linux aarch64"
  scripts/build-aarch64.sh
  scripts/test-aarch64.sh
  end "linux aarch64"
fi

begin "release packages"
scripts/package.sh --no-build
end "release packages"

# A warning in any build above is a fault to fix, not noise.
begin "no warnings"
no_warnings build/test.log
end "no warnings"

