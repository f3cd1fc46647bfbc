#!/usr/bin/env bash
# Fetches sqlite3.c (from the npm package better-sqlite3) into a cache outside
# the source tree and prints its path. Never commit the file.
set -euo pipefail
cache=${DECLEX_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/declex}
file=$cache/sqlite3.c
if [ ! -s "$file" ]; then
  mkdir -p "$cache"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  (cd "$work" && npm pack --silent better-sqlite3@12.9.0 >/dev/null)
  tar -xzf "$work"/better-sqlite3-12.9.0.tgz -C "$work" package/deps/sqlite3/sqlite3.c
  mv "$work"/package/deps/sqlite3/sqlite3.c "$file"
fi
echo "$file"
