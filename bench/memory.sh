#!/usr/bin/env bash
# Peak memory of the declex command on large inputs: a generated C file and
# random bytes of the same size (no NUL, semicolon or brace, so the whole
# text is one declaration run). Prints each size against the peak resident
# set. Usage: bench/memory.sh [MEGABYTES]   (default 200; needs GNU time)
set -euo pipefail
cd "$(dirname "$0")/.."
megabytes=${1:-200}
bytes=$((megabytes * 1024 * 1024))
cmake --build --preset native >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The generated file repeats a block of real-looking definitions.
block=$work/block.c
for i in $(seq 500); do
  printf '/* function %d */\nstatic int\nhelper_%d (const char *name, int count)\n{\n  if (count > 0) { return name[0] + %d; }\n  return 0;\n}\n\n' "$i" "$i" "$i"
done >"$block"
while [ "$(stat -c %s "$work/gen.c" 2>/dev/null || echo 0)" -lt "$bytes" ]; do cat "$block"; done >"$work/gen.c" 2>/dev/null || true
head -c "$bytes" /dev/urandom | tr -d '\000;{}' >"$work/random.bin"

for input in "$work/gen.c" "$work/random.bin"; do
  size=$(stat -c %s "$input")
  peak_kib=$(/usr/bin/time -f %M build/native/declex -o "$work/out.h" "$input" 2>&1 >/dev/null | tail -1)
  awk -v name="$(basename "$input")" -v size="$size" -v peak="$peak_kib" 'BEGIN {
    printf "%-12s %8.1f MiB in, peak RSS %8.1f MiB (%.2f x the input)\n", name, size / 1048576, peak / 1024, peak * 1024 / size }'
done
