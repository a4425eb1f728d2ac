# Sourced by scripts/test.sh: the stages of a run. Each stage is a
# begin/end pair; it prints its time, says every 30 s how long it has been
# running, and the closing line counts the stages that passed and failed. A
# failing command ends the run (set -e): the stage it was in is named and
# counted as failed, and the exit status stays non-zero.
#
#   begin NAME ... end NAME   a stage
#   skip NAME REASON          a stage this run leaves out
#   no_warnings LOG           fails when LOG holds a compiler's, a linker's or CMake's warning
source "$(dirname "${BASH_SOURCE[0]}")/progress.sh"
# The stage's own line speaks for the builds of GMP and FLINT within it.
export QUORIX_PROGRESS_BY=$$

stages_passed=0 stage='' stage_start=0 stages_start=$SECONDS stages_skipped=()
begin() {
  stage=$1 stage_start=$SECONDS
  echo "== $stage"
  progress_start "$stage"
}
end() {
  [[ $1 == "$stage" ]] || { echo "end \"$1\" closes no open stage (open: \"$stage\")" >&2; exit 1; }
  progress_stop
  echo "== $stage: $((SECONDS - stage_start)) s"
  stages_passed=$((stages_passed + 1)) stage=''
}
skip() {
  echo "== $1: skipped ($2)"
  stages_skipped+=("$1")
}
# The closing line, which CI reads: "N passed, N failed" after one word.
stages_finish() {
  local status=$1 failed=0
  progress_stop
  if ((status)); then
    failed=1
    echo "== failed: ${stage:-outside any stage}, after $((SECONDS - stage_start)) s (exit status $status);" \
      "the stages after it did not run"
  fi
  if ((${#stages_skipped[@]})); then
    local IFS=,
    echo "== skipped: ${stages_skipped[*]}" | sed 's/,/, /g'
  fi
  echo "== all stages: $((SECONDS - stages_start)) s"
  echo "stages: $stages_passed passed, $failed failed"
}
# The third-party builds keep their logs to themselves, so any warning in a
# run's output is one of ours.
no_warnings() {
  if grep -E '(^|: )warning: |^CMake ([A-Za-z]+ )?Warning|warnings? generated\.' "$1"; then
    echo "the builds gave the warnings above ($1)"
    return 1
  fi
}
