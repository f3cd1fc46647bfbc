#!/usr/bin/env bash
# Compares what two builds of declex write, byte for byte: --reports, the
# plain listing and --conditions, for each file as it is and with CR LF line
# ends. Prints the counts and every file that differs.
# Usage: tools/compare-listings.sh REFERENCE_DECLEX DECLEX FILE...
#        (no FILE: the fixtures, the examples, sqlite3.c when fetched, and
#        the system's .c and .h files)
set -uo pipefail
reference=$1 candidate=$2
shift 2
files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  root=$(cd "$(dirname "$0")/.." && pwd)
  mapfile -t files < <({
    ls "$root"/tests/fixtures/*/input.c "$root"/tests/conditions/*.c
    find "$root/examples" -name '*.c'
    sqlite=${DECLEX_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/declex}/sqlite3.c
    [ -s "$sqlite" ] && echo "$sqlite"
    find /usr/include /usr/src -type f \( -name '*.c' -o -name '*.h' \) 2>/dev/null
    find /usr/share/doc -type f -name '*.c' 2>/dev/null
  } | sort -u)
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export reference candidate work
compare_one() {
  file=$1
  crlf=$work/$$.crlf.c
  sed 's/$/\r/' "$file" >"$crlf"
  out=""
  for input in "$file" "$crlf"; do
    for mode in --reports "" --conditions; do
      a=$("$reference" $mode "$input" 2>&1 | md5sum)
      b=$("$candidate" $mode "$input" 2>&1 | md5sum)
      if [ "$a" == "$b" ]; then out+="same "; else out+="DIFF:${mode:-plain}:$([ "$input" = "$file" ] && echo lf || echo crlf) "; fi
    done
  done
  rm -f "$crlf"
  echo "$file $out"
}
export -f compare_one
printf '%s\n' "${files[@]}" | xargs -P 4 -I{} bash -c 'compare_one "$@"' _ {} >"$work/results"
total=$(wc -l <"$work/results")
runs=$((total * 6))
differing=$(grep -c DIFF "$work/results")
echo "files: $total, comparisons: $runs (--reports, plain, --conditions; LF and CR LF)"
echo "files that differ: $differing"
grep DIFF "$work/results" | sed 's/ same//g'
[ "$differing" -eq 0 ]
