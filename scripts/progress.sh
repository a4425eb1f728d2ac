# Sourced: progress_start WHAT says on stderr every 30 s (QUORIX_PROGRESS_SECONDS)
# how long WHAT has been running, until progress_stop or the end of the
# script, so that a long quiet step is not taken for a hang. Inside a stage of
# scripts/test.sh, whose own line covers the whole stage, it says nothing.
progress_pid=
progress_start() {
  progress_stop
  [[ -z ${QUORIX_PROGRESS_BY:-} || $QUORIX_PROGRESS_BY == "$$" ]] || return 0
  local what=$1 every=${QUORIX_PROGRESS_SECONDS:-30} parent=$BASHPID
  # Ends within a second of the shell that started it, should that end
  # first: it is then no longer its parent (a zombie still answers kill -0).
  {
    local n=0 ppid
    while sleep 1; do
      read -r _ _ _ ppid _ </proc/$BASHPID/stat
      [[ $ppid == "$parent" ]] || break
      ((++n % every)) || echo "   ... $what: $n s"
    done
  } >&2 &
  progress_pid=$!
}
progress_stop() {
  [[ -n $progress_pid ]] || return 0
  kill "$progress_pid" 2>/dev/null || true
  wait "$progress_pid" 2>/dev/null || true
  progress_pid=
}
