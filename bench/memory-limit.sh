#!/usr/bin/env bash
# The command under a limit of its address space (ulimit -v), run again and
# again: each run must end with the listing (status 0) or with "out of
# memory" (status 2), never with a signal (139 is SIGSEGV, 134 SIGABRT).
# Whether and where an allocation fails depends on the threads' timing, so
# one run proves little. Prints, per text, reading and limit, the status of
# every run, the count of each, the slowest run's wall time, and the last
# line of standard error of a run that did not end with 0.
#
# Usage: bench/memory-limit.sh [BUILD_FOLDER] [TEXT]...   (default build/native)
#   TEXT: a file, or SHAPE:N for make_hostile's shape SHAPE at size N; by
#   default three texts of about 3 MB: the headers in open groups, the
#   headers split across branches, and the first 3 MB of the corpus of
#   bench/corpus.sh (cut at a line end).
#   LIMIT="KIB ..." the limits, each a row (default 300000), RUNS=N (default 10),
#   READINGS="..." among first, conditions, conditions-one (default all
#   three), MAKE_HOSTILE=PATH as for bench/hostile.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/native}
shift || true
declex=$build/declex
make_hostile=${MAKE_HOSTILE:-$build/bench/make_hostile}
limits=${LIMIT:-300000}
runs=${RUNS:-10}
readings=${READINGS:-first conditions conditions-one}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

texts=("$@")
if [ ${#texts[@]} -eq 0 ]; then
  corpus=$(bench/corpus.sh | head -1)
  head -c 3000000 "$corpus" | sed '$d' >"$work/corpus-3mb.c"
  texts=(9:30000 8:14400 "$work/corpus-3mb.c")
fi

echo "declex: $declex; $runs runs each; load average $(cut -d' ' -f1-3 /proc/loadavg)"
printf '| text | reading | ulimit -v | statuses | counts | slowest | message |\n|---|---|---|---|---|---|---|\n'
for text in "${texts[@]}"; do
  if [[ $text =~ ^([0-9]+):([0-9]+)$ ]]; then
    file=$work/shape-${BASH_REMATCH[1]}-${BASH_REMATCH[2]}.c
    "$make_hostile" "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}" >"$file"
    name="shape $text"
  else
    file=$text
    name=$(basename "$text")
  fi
  name="$name, $(awk -v b="$(stat -c %s "$file")" 'BEGIN { printf "%.1f MB", b / 1e6 }')"
  for reading in $readings; do
    case $reading in
      first) command=("$declex") ;;
      conditions) command=("$declex" --conditions) ;;
      conditions-one) command=(taskset -c 0 "$declex" --conditions) ;;
      *) echo "memory-limit.sh: no reading $reading" >&2; exit 2 ;;
    esac
    for limit in $limits; do
      statuses=()
      message=""
      slowest=0
      for _ in $(seq "$runs"); do
        status=0
        start=$EPOCHREALTIME
        # No core files; the shell's own report of a signal goes to /dev/null.
        { (ulimit -v "$limit" && ulimit -c 0 && exec "${command[@]}" -o "$work/out.h" "$file") >/dev/null 2>"$work/err"; } 2>/dev/null || status=$?
        slowest=$(awk -v a="$slowest" -v b="$(awk -v s="$start" -v e="$EPOCHREALTIME" 'BEGIN { print e - s }')" \
          'BEGIN { printf "%.2f", (a > b ? a : b) }')
        statuses+=("$status")
        [ "$status" -eq 0 ] || [ ! -s "$work/err" ] || message=$(tail -1 "$work/err")
      done
      counts=$(printf '%s\n' "${statuses[@]}" | sort -n | uniq -c | awk '{ printf "%s%s× %s", (NR > 1 ? ", " : ""), $1, $2 }')
      printf '| %s | %s | %s | %s | %s | %s s | %s |\n' "$name" "$reading" "$limit" "${statuses[*]}" "$counts" "$slowest" "$message"
    done
  done
done
