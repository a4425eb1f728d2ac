# Sourced: sets quorix_cache, the folder outside any clone where third-party
# sources and builds are kept (QUORIX_CACHE, else XDG_CACHE_HOME/quorix).
quorix_cache=${QUORIX_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quorix}
mkdir -p "$quorix_cache"
