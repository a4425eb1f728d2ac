#!/usr/bin/env bash
# Prints why the tests that ctest's latest run in a build tree listed as not
# run did not run, which its summary leaves out: a GoogleTest skip's message
# from the run's log, a disabled test's reason from not-run.txt (written by
# tests/CMakeLists.txt).
#   scripts/skip-reasons.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: skip-reasons.sh BUILD_DIR}
log=$build/Testing/Temporary/LastTest.log
if [[ -f $log ]]; then
  awk '
    /^[0-9]+\/[0-9]+ Test: / { test = $3; reason = ""; in_skip = 0; next }
    / Skipped$/ { in_skip = 1; next }
    in_skip && /^\[  SKIPPED \]/ { in_skip = 0; next }
    in_skip { reason = reason (reason == "" ? "" : " ") $0; next }
    /^Skip regular expression found/ { print "skipped: " test ": " reason }' "$log"
fi
if [[ -s $build/not-run.txt ]]; then
  sort -u "$build/not-run.txt" | sed 's/^/not run: /'
fi
