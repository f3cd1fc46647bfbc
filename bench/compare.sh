#!/usr/bin/env bash
# Times declex against universal-ctags (ctags -x --c-kinds=f) and cproto on
# one file, several runs each, and prints the medians and the ratios.
# Usage: bench/compare.sh [FILE] [RUNS]   (FILE: sqlite3.c by default)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
declex=${DECLEX:-$here/../build/native/declex}
file=${1:-$("$here"/fetch-sqlite.sh)}
runs=${2:-7}
for tool in ctags cproto; do
  command -v "$tool" >/dev/null || { echo "compare.sh: $tool is missing (apt-get install universal-ctags cproto)" >&2; exit 2; }
done

# median_ms COMMAND...: the median wall time of RUNS runs, in milliseconds.
median_ms() {
  local times=() start end
  for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    times+=($(( (end - start) / 1000 )))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1 } END { printf "%.1f", t[int((NR + 1) / 2)] / 1000 }'
}

size=$(stat -c %s "$file")
echo "file: $file ($size bytes), $runs runs each, median wall time"
d=$(median_ms "$declex" "$file")
c=$(median_ms ctags -x --c-kinds=f "$file")
p=$(median_ms cproto -q "$file")
printf '%-34s %10s ms  %6s functions\n' "declex" "$d" "$("$declex" --reports "$file" | wc -l)"
printf '%-34s %10s ms  %6s functions\n' "ctags -x --c-kinds=f" "$c" "$(ctags -x --c-kinds=f "$file" | wc -l)"
printf '%-34s %10s ms  %6s lines\n' "cproto" "$p" "$(cproto -q "$file" 2>/dev/null | grep -c ';' || true)"
awk -v d="$d" -v c="$c" -v p="$p" 'BEGIN { printf "ctags / declex: %.1fx   cproto / declex: %.1fx\n", c / d, p / d }'
