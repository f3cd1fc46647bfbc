#!/usr/bin/env bash
# The hostile shapes of tests/hostile_texts.h through the whole command, at
# 10^4, 10^5 and 10^6: wall time and peak memory (/usr/bin/time), in both
# readings, and the ratio of each time to the one of the size before.
# Usage: bench/hostile.sh [BUILD_FOLDER]   (default build/native)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/native}
file=$(mktemp --suffix=.c)
trap 'rm -f "$file"' EXIT
names=("elif chain" "nested groups" "nested later branches" "groups never closed" "old-style parameters")
printf '| shape | reading | n | input | time | ratio | peak memory |\n|---|---|---|---|---|---|---|\n'
for shape in 0 1 2 3 4; do
  for mode in "" --conditions; do
    previous=""
    for n in 10000 100000 1000000; do
      "$build/bench/make_hostile" "$shape" "$n" >"$file"
      read -r seconds kilobytes < <( { /usr/bin/time -f '%e %M' "$build/declex" $mode -o /dev/null "$file" 2>&1 >/dev/null; } | tail -1)
      ratio=$([ -n "$previous" ] && awk -v a="$seconds" -v b="$previous" 'BEGIN { printf (b > 0 ? "%.1f" : "-"), a / b }' || echo "")
      printf '| %s | %s | %s | %s MB | %s s | %s | %s MB |\n' "${names[$shape]}" "${mode:-first branch}" "$n" \
        "$(awk -v b="$(stat -c %s "$file")" 'BEGIN { printf "%.1f", b / 1e6 }')" "$seconds" "$ratio" \
        "$(awk -v k="$kilobytes" 'BEGIN { printf "%.1f", k / 1024 }')"
      previous=$seconds
    done
  done
done
