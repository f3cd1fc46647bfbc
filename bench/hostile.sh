#!/usr/bin/env bash
# The hostile shapes of tests/hostile_texts.h through the whole command, at
# three sizes each, in three readings: the first branch, --conditions on all
# the processors the command may use, and --conditions on one (taskset -c 0).
# For each: the exit status, wall time, the ratio of that time to the one at
# the size before, peak memory (the maximum resident set), peak memory as a
# multiple of the input's size, and the same for what the run took above the
# peak of the same reading of an empty text (the program and its threads,
# which dominate at the small sizes). A status 2 is the command's "out of
# memory" or a similar ending; a crash shows as its signal (139 for SIGSEGV).
#
# Usage: bench/hostile.sh [BUILD_FOLDER]   (default build/native)
#   MAKE_HOSTILE=PATH  the writer of the shapes (default the build folder's
#                      bench/make_hostile), to time another build's declex
#                      on this tree's shapes
#   SHAPES="I ..."     the shapes to run, by index (default all; make_hostile
#                      without arguments lists them)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/native}
declex=$build/declex
make_hostile=${MAKE_HOSTILE:-$build/bench/make_hostile}
for program in "$declex" "$make_hostile"; do
  [ -x "$program" ] || { echo "hostile.sh: no $program (build it first)" >&2; exit 2; }
done
file=$(mktemp --suffix=.c)
trap 'rm -f "$file"' EXIT

# Each shape's name and its three sizes: ten times apart, around the sizes
# at which a fault was seen.
names=("elif chain" "nested groups" "nested later branches" "groups never closed" "old-style parameters"
  "bare #if lines" "#if lines never closed" "#else groups never closed" "headers split across branches"
  "headers in open groups")
sizes=("10000 100000 1000000" "10000 100000 1000000" "10000 100000 1000000" "10000 100000 1000000"
  "10000 100000 1000000" "10000 100000 1000000" "20000 200000 2000000" "3000 30000 300000"
  "1400 14000 140000" "3000 30000 300000")
shapes=${SHAPES:-$(seq 0 $((${#names[@]} - 1)))}
readings=("first branch" "--conditions" "--conditions, one processor")

# measure COMMAND...: "STATUS SECONDS KIBIBYTES" of one run (the child's
# maximum resident set, as the kernel counts it).
measure() {
  python3 - "$@" <<'EOF'
import os, sys, time
start = time.perf_counter()
pid = os.posix_spawn(sys.argv[1], sys.argv[1:], os.environ,
                     file_actions=[(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
                                   (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)])
_, status, usage = os.wait4(pid, 0)
code = os.waitstatus_to_exitcode(status)
print(code if code >= 0 else 128 - code, f"{time.perf_counter() - start:.3f}", usage.ru_maxrss)
EOF
}

echo "declex: $declex; load average $(cut -d' ' -f1-3 /proc/loadavg)"
printf '| shape | reading | n | input | status | time | ratio | peak memory | memory / input | above empty / input |\n'
printf '|---|---|---|---|---|---|---|---|---|---|\n'
for shape in $shapes; do
  for reading in "${readings[@]}"; do
    case $reading in
      "first branch") command=("$declex") ;;
      --conditions) command=("$declex" --conditions) ;;
      *) command=(taskset -c 0 "$declex" --conditions) ;;
    esac
    : >"$file"
    read -r _ _ empty < <(measure "$(command -v "${command[0]}")" "${command[@]:1}" -o /dev/null "$file")
    previous=""
    for n in ${sizes[$shape]}; do
      "$make_hostile" "$shape" "$n" >"$file"
      bytes=$(stat -c %s "$file")
      read -r status seconds kibibytes < <(measure "$(command -v "${command[0]}")" "${command[@]:1}" -o /dev/null "$file")
      ratio=$([ -n "$previous" ] && awk -v a="$seconds" -v b="$previous" 'BEGIN { printf (b > 0 ? "%.1f" : "-"), a / b }' || echo "")
      awk -v name="${names[$shape]}" -v reading="$reading" -v n="$n" -v bytes="$bytes" -v status="$status" \
        -v seconds="$seconds" -v ratio="$ratio" -v kib="$kibibytes" -v empty="$empty" 'BEGIN {
        printf "| %s | %s | %s | %.2f MB | %s | %.3f s | %s | %.1f MB | %.0f | %.0f |\n",
          name, reading, n, bytes / 1e6, status, seconds, ratio, kib * 1024 / 1e6, kib * 1024 / bytes,
          (kib > empty ? kib - empty : 0) * 1024 / bytes }'
      previous=$seconds
    done
  done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
