# Sourced: sets quorix_cache, the folder outside any clone where third-party
# sources and builds are kept (QUORIX_CACHE, else XDG_CACHE_HOME/quorix).
quorix_cache=${QUORIX_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quorix}
mkdir -p "$quorix_cache"

# cache_entry NAME PREFIX: takes the entry's lock (a second caller waits and
# reuses the build); if it is complete, prints PREFIX and ends the script.
# Otherwise empties PREFIX and sets work to a scratch folder removed on exit.
cache_entry() {
  exec 9>"$2.lock"
  flock 9
  if [[ -f $2/.complete ]]; then
    echo "$2"
    exit 0
  fi
  rm -rf "$2" && mkdir -p "$2"
  work=$(mktemp -d "$quorix_cache/$1-work.XXXXXX")
  trap 'rm -rf "$work"' EXIT
}
