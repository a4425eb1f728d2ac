#!/usr/bin/env bash
# Prints the path of a pinned third-party source archive, fetched once into
# the cache with apt-get source and checked against its SHA-256:
#   scripts/fetch-source.sh gmp
# GMP_SOURCE (an archive) takes the place of the fetch; it is checked too.
set -euo pipefail
shopt -s inherit_errexit
here=$(cd "$(dirname "$0")" && pwd)
name=${1:?usage: fetch-source.sh NAME}
key=${name^^}
# shellcheck source=/dev/null
eval "$(grep -E "^${key}_[A-Z0-9]+=" "$here/../cmake/sources.env")"
apt_spec=${key}_APT archive=${key}_ARCHIVE sha=${key}_SHA256
apt_spec=${!apt_spec} archive=${!archive} sha=${!sha}
source "$here/cache-dir.sh"
dir=$quorix_cache/sources
mkdir -p "$dir"

verified() { [[ -f $1 ]] && sha256sum "$1" | cut -d' ' -f1 | grep -qx "$sha"; }

override=${key}_SOURCE
if [[ -n ${!override:-} ]]; then
  verified "${!override}" || { echo "${!override} is not $archive (SHA-256 $sha)" >&2; exit 1; }
  realpath -- "${!override}"
  exit 0
fi
if verified "$dir/$archive"; then
  echo "$dir/$archive"
  exit 0
fi

# apt-get source needs deb-src entries for the suite it names; ours go in a
# file of their own, beside the machine's deb entries.
suite=${apt_spec#*/}
list=/etc/apt/sources.list.d/quorix-deb-src.sources
if ! grep -qsE "^Suites:.*\\b$suite\\b" "$list"; then
  [[ $(id -u) == 0 ]] || {
    echo "$archive is not cached and fetching it needs root (apt-get source $apt_spec);" \
      "or set ${key}_SOURCE to the archive (SHA-256 $sha)" >&2
    exit 1
  }
  echo "adding deb-src entries for bookworm and $suite: $list" >&2
  # The mirror is the one this machine's apt already trusts for its own
  # packages; there is no address of our own to fall back on.
  uri=$(sed -nE 's/^URIs:[[:space:]]*([^[:space:]]+).*/\1/p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n1)
  [[ -n $uri ]] || uri=$(sed -nE 's/^deb[[:space:]]+([^[:space:]]+).*/\1/p' /etc/apt/sources.list 2>/dev/null | head -n1)
  [[ -n $uri ]] || {
    echo "$archive is not cached, and this machine's apt sources name no Debian mirror to fetch it from;" \
      "set ${key}_SOURCE to the archive (SHA-256 $sha), or configure with -DQUORIX_GMP_ROOT=<prefix> of a GMP build" >&2
    exit 1
  }
  printf 'Types: deb-src\nURIs: %s\nSuites: bookworm %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
    "$uri" "$suite" >"$list"
  apt-get update -qq >&2
fi
command -v dpkg-source >/dev/null || "$here/install-missing.sh" dpkg-dev >&2
work=$(mktemp -d "$dir/fetch.XXXXXX")
trap 'rm -rf "$work"' EXIT
# Fetched by root, unsandboxed: apt's own user cannot write into the cache.
# apt also asks for Debian's own packaging files, which are not built (some
# are gone from the mirror): what it says is shown only when the archive
# that is built did not arrive.
said=$(cd "$work" && apt-get source --download-only -qq "$apt_spec" 2>&1) || true
if ! verified "$work/$archive"; then
  printf '%s\n' "$said" | grep -v 'unsandboxed' >&2
  echo "apt-get source $apt_spec did not give $archive with SHA-256 $sha" >&2
  exit 1
fi
mv "$work/$archive" "$dir/$archive"
echo "$dir/$archive"
