#!/usr/bin/env bash
# Whether reading in parts pays: the declex command on all the processors it
# may use against the same command held to one (taskset -c CPU), in both
# readings (the default and --conditions), on sqlite3.c with CR LF line ends
# and on the corpus of bench/corpus.sh (LF and CR LF).
#
# The two are timed in interleaved pairs in one run, the one that goes first
# taking turns, so that a slow spell of a shared machine falls on both alike.
# Prints a markdown table: the median wall time of each, the ratio of the
# medians (all / one) and the median of the pairs' ratios, and the median
# processor time (user + sys) of each. The load average is printed before
# and after. Both give the same output, byte for byte, or the script says so.
#
# Usage: bench/processors.sh [BUILD_FOLDER]   (default build/native)
#   PAIRS=N   pairs per row (default 21, at least 15)
#   CPU=N     the one processor (default the last one this process may use)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build/native}
declex=$build/declex
pairs=${PAIRS:-21}
[ -x "$declex" ] || { echo "processors.sh: no $declex (build it first)" >&2; exit 2; }
[ "$pairs" -ge 15 ] || { echo "processors.sh: PAIRS must be at least 15" >&2; exit 2; }
command -v taskset >/dev/null || { echo "processors.sh: taskset is missing (util-linux)" >&2; exit 2; }
allowed=$(taskset -pc $$ | sed 's/.*: //')
cpu=${CPU:-$(python3 -c 'import os; print(max(os.sched_getaffinity(0)))')}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/all" "$work/one"
sqlite=$("$here"/fetch-sqlite.sh)
tr -d '\r' <"$sqlite" | sed 's/$/\r/' >"$work/sqlite3-crlf.c"
{ read -r corpus; read -r corpus_crlf; } < <("$here"/corpus.sh)

for text in "$work/sqlite3-crlf.c" "$corpus" "$corpus_crlf"; do
  for mode in "" --conditions; do
    # shellcheck disable=SC2086
    "$declex" $mode -o "$work/all/out.h" "$text" 2>/dev/null || true
    # shellcheck disable=SC2086
    taskset -c "$cpu" "$declex" $mode -o "$work/one/out.h" "$text" 2>/dev/null || true
    cmp -s "$work/all/out.h" "$work/one/out.h" ||
      echo "processors.sh: $(basename "$text") ${mode:-default}: the outputs on all and on one processor differ" >&2
  done
done

echo "declex: $declex; all: processors $allowed ($(nproc) of them); one: taskset -c $cpu; $pairs pairs per row"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
python3 - "$declex" "$cpu" "$pairs" \
  "sqlite3.c CR LF=$work/sqlite3-crlf.c" "corpus LF=$corpus" "corpus CR LF=$corpus_crlf" <<'EOF'
import os, statistics, sys, time

declex, cpu, pairs = sys.argv[1], sys.argv[2], int(sys.argv[3])
texts = [arg.split("=", 1) for arg in sys.argv[4:]]

def run(argv):
    """Wall and processor time (user + sys) of one run, in seconds."""
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, os.environ,
                         file_actions=[(os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)])
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) not in (0, 1):
        sys.exit(f"processors.sh: {' '.join(argv)} ended with {os.waitstatus_to_exitcode(status)}")
    return wall, usage.ru_utime + usage.ru_stime

taskset = "/usr/bin/taskset"
print("| text | size | reading | all | one | all / one | pairs' ratio | processor time, all | one | all / one |")
print("|---|---|---|---|---|---|---|---|---|---|")
for name, path in texts:
    for mode in ([], ["--conditions"]):
        all_argv = [declex, *mode, "-o", "/dev/null", path]
        one_argv = [taskset, "-c", cpu, *all_argv]
        run(all_argv), run(one_argv)  # warm the page cache and the binary
        samples = []
        for i in range(pairs):
            if i % 2 == 0:
                a = run(all_argv); o = run(one_argv)
            else:
                o = run(one_argv); a = run(all_argv)
            samples.append((a, o))
        wall_all = statistics.median(a[0] for a, _ in samples)
        wall_one = statistics.median(o[0] for _, o in samples)
        cpu_all = statistics.median(a[1] for a, _ in samples)
        cpu_one = statistics.median(o[1] for _, o in samples)
        pair_ratio = statistics.median(a[0] / o[0] for a, o in samples)
        print(f"| {name} | {os.path.getsize(path) / 1e6:.1f} MB | {mode[0] if mode else 'default'} "
              f"| {wall_all * 1e3:.1f} ms | {wall_one * 1e3:.1f} ms | {wall_all / wall_one:.2f}× | {pair_ratio:.2f}× "
              f"| {cpu_all * 1e3:.1f} ms | {cpu_one * 1e3:.1f} ms | {cpu_all / cpu_one:.2f}× |", flush=True)
EOF
echo
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
