#!/usr/bin/env bash
# Checks `declex --variables` on real C, with cproto -v -e beside it: each
# C file that gcc compiles alone (with -I its folder and CHECK_CFLAGS) is
# compiled, and the objects that nm shows defined with external linkage
# (B, D, R, C, G, S) must be the objects that the listing declares (by
# universal-ctags' reading of it, kind externvar, once gcc's preprocessor
# has decided its conditions after the file); the listing, appended to the
# file, must compile (told apart: the files where the listing without
# --variables does not compile either). cproto's output gets the same checks. Files that
# gcc cannot compile alone are counted and skipped.
#
# Usage: tools/check-variables.sh [-v] [-j N] FILE.c|FOLDER...
#   -v        name each object missed and each name declared beyond nm's,
#             and each file whose listing does not compile
#   -j N      files checked at once (default 4)
#   DECLEX=PATH  the command (default build/native/declex)
#   CHECK_CFLAGS  more options for gcc and cproto (-D, -I)
#   DECLEX_OPTIONS  more options for declex (--conditions, -D)
# Prints one line per file with a difference (with -v), then the figures.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
verbose=
jobs=4
while [ $# -gt 0 ]; do
  case "$1" in
    -v) verbose=1; shift ;;
    -j) jobs=$2; shift 2 ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: $0 [-v] [-j N] FILE.c|FOLDER..." >&2; exit 2; }
declex=${DECLEX:-$here/../build/native/declex}
[ -x "$declex" ] || { echo "$0: no command at $declex (set DECLEX)" >&2; exit 2; }
for tool in gcc nm ctags cproto; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing" >&2; exit 2; }
done
export declex verbose
export CHECK_CFLAGS=${CHECK_CFLAGS:-}
export DECLEX_OPTIONS=${DECLEX_OPTIONS:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export work

# One file: a line "FILE<TAB>ok<TAB>objects" and, for declex then cproto,
# "declared missed beyond compiles", then declex's "compiles without
# --variables"; details after it with -v.
check_one() {
  local file=$1 dir tmp
  dir=$(dirname "$file")
  tmp=$(mktemp -d "$work/f.XXXXXX")
  # shellcheck disable=SC2086
  # Each file's lines go to a file of their own: the checks run at once.
  if ! gcc -std=gnu11 -w -c -I"$dir" $CHECK_CFLAGS "$file" -o "$tmp/a.o" 2>/dev/null; then
    printf '%s\tskip\n' "$file" >"$tmp.result"
    rm -rf "$tmp"
    return
  fi
  nm -P --defined-only "$tmp/a.o" | awk '$2 ~ /^[BDRCGS]$/ { print $1 }' | LC_ALL=C sort -u >"$tmp/nm"
  # The file with a listing after it, a marker line between them.
  joined() { { cat "$file"; printf '\n#pragma check_variables_listing\n'; cat "$1"; } >"$tmp/b.c"; }
  # The objects that a listing declares once the preprocessor has read it
  # after its file: the listing's conditions decided as the file decides them.
  names() {
    joined "$1"
    # shellcheck disable=SC2086
    if gcc -std=gnu11 -w -E -P -I"$dir" $CHECK_CFLAGS "$tmp/b.c" 2>/dev/null |
      sed -n '/^#pragma check_variables_listing/,$p' >"$tmp/listed.c"; then :; else cp "$1" "$tmp/listed.c"; fi
    ctags -x --language-force=C --kinds-C=x -f - "$tmp/listed.c" 2>/dev/null | awk '{ print $1 }' | LC_ALL=C sort -u
  }
  compiles() {
    joined "$1"
    # shellcheck disable=SC2086
    gcc -std=gnu11 -w -c -I"$dir" $CHECK_CFLAGS "$tmp/b.c" -o "$tmp/b.o" 2>"$tmp/errors"
  }
  local fields=() tool listing
  for tool in declex cproto; do
    listing=$tmp/$tool.h
    if [ "$tool" = declex ]; then
      # shellcheck disable=SC2086
      "$declex" $DECLEX_OPTIONS --variables --guard=CHECK_VARIABLES_H_ "$file" >"$listing" 2>/dev/null || : >"$listing"
    else
      # shellcheck disable=SC2086
      cproto -q -v -e -I"$dir" $CHECK_CFLAGS "$file" >"$listing" 2>/dev/null || : >"$listing"
    fi
    names "$listing" >"$tmp/$tool.names"
    local compiled=1
    compiles "$listing" || compiled=0
    fields+=("$(LC_ALL=C comm -12 "$tmp/nm" "$tmp/$tool.names" | wc -l)"
      "$(LC_ALL=C comm -23 "$tmp/nm" "$tmp/$tool.names" | wc -l)"
      "$(LC_ALL=C comm -13 "$tmp/nm" "$tmp/$tool.names" | wc -l)" "$compiled")
    if [ -n "$verbose" ]; then
      LC_ALL=C comm -23 "$tmp/nm" "$tmp/$tool.names" | sed "s|^|#$tool missed: $file: |" >>"$tmp/details"
      LC_ALL=C comm -13 "$tmp/nm" "$tmp/$tool.names" | sed "s|^|#$tool beyond nm: $file: |" >>"$tmp/details"
      [ "$compiled" = 1 ] || grep -m 2 'error' "$tmp/errors" | sed "s|^|#$tool does not compile: $file: |" >>"$tmp/details"
    fi
  done
  # The listing without the variables, for the files whose functions alone already fail.
  # shellcheck disable=SC2086
  "$declex" $DECLEX_OPTIONS --guard=CHECK_VARIABLES_H_ "$file" >"$tmp/plain.h" 2>/dev/null || : >"$tmp/plain.h"
  local plain=1
  compiles "$tmp/plain.h" || plain=0
  {
    printf '%s\tok\t%s' "$file" "$(wc -l <"$tmp/nm")"
    printf '\t%s' "${fields[@]}" "$plain"
    printf '\n'
    if [ -f "$tmp/details" ]; then cat "$tmp/details"; fi
  } >"$tmp.result"
  rm -rf "$tmp"
}
export -f check_one

for target in "$@"; do
  if [ -d "$target" ]; then find "$target" -type f -name '*.c' -print0; else printf '%s\0' "$target"; fi
done | xargs -0 -r -n 1 -P "$jobs" bash -c 'check_one "$0"'
find "$work" -maxdepth 1 -name 'f.*.result' -exec cat {} + >"$work/results"

grep '^#' "$work/results" | sed 's/^#//' || true
awk -F'\t' '
  /^#/ { next }
  $2 == "skip" { skipped++; next }
  {
    files++; objects += $3
    for (t = 0; t < 2; t++) {
      declared[t] += $(4 + 4 * t); missed[t] += $(5 + 4 * t); extra[t] += $(6 + 4 * t)
      if ($(7 + 4 * t) == 0) { broken[t]++; if (t == 0 && $12 == 0) brokenBefore++ }
      if ($(5 + 4 * t) == 0 && $(6 + 4 * t) == 0 && $(7 + 4 * t) == 1) exact[t]++
    }
  }
  END {
    printf "files compiled alone: %d (skipped: %d); objects with external linkage (nm): %d\n", files, skipped, objects
    split("declex --variables|cproto -v -e", name, "|")
    for (t = 0; t < 2; t++) {
      printf "%-18s declared %d, missed %d, names beyond nm %d; appended, fails to compile: %d files", \
        name[t + 1], declared[t], missed[t], extra[t], broken[t]
      if (t == 0) printf " (%d of them without --variables too)", brokenBefore
      printf "; files exact: %d of %d\n", exact[t], files
    }
  }' "$work/results"
