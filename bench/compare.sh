#!/usr/bin/env bash
# Times the declex command against universal-ctags (ctags -x --c-kinds=f) and
# cproto, side by side in one run, and prints medians (hyperfine) and ratios:
#   1. the whole process on one file with CR LF line ends (sqlite3.c by
#      default), with --conditions too, beside `wc -l` on the same file (it
#      reads the file and counts its line feeds: the floor of any one-pass
#      tool), and the command's peak memory;
#   2. a tree of many small C files (FOLDER, or by default 300 generated files
#      of 5 to 50 KB): one declex process for all of them, one ctags process,
#      and one declex process per file.
# Usage: bench/compare.sh [FILE] [RUNS] [FOLDER]
#   DECLEX=PATH the build to time (build/native/declex); DECLEX_REFERENCE=PATH
#   another build, timed beside it on the one file (a reference of main);
#   ROUNDS=N the rounds that the runs are spread over (5).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
declex=${DECLEX:-$here/../build/native/declex}
file=${1:-$("$here"/fetch-sqlite.sh)}
runs=${2:-20}
rounds=${ROUNDS:-5}
tree=${3:-}
for tool in ctags cproto hyperfine; do
  command -v "$tool" >/dev/null || { echo "compare.sh: $tool is missing (apt-get install universal-ctags cproto hyperfine)" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# median_ms NAME: the median of the rounds' medians of the benchmark NAME in
# $work/times.csv, in ms.
median_ms() {
  awk -F, -v name="$1" '$1 == name { print $4 }' "$work/times.csv" | sort -g |
    awk '{ v[NR] = $1 } END { printf "%.1f", (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) * 1000 }'
}
# bench NAME=COMMAND...: the commands in ROUNDS rounds, each command RUNS /
# ROUNDS times a round (3 at least), so that a slow spell of a shared
# machine falls on all of them alike rather than on the one timed then.
bench() {
  local args=() per=$(((runs + rounds - 1) / rounds))
  [ "$per" -ge 3 ] || per=3
  for pair in "$@"; do args+=(-n "${pair%%=*}" "${pair#*=}"); done
  : >"$work/times.csv"
  for _ in $(seq "$rounds"); do
    hyperfine -N --style none --warmup 1 --runs "$per" --export-csv "$work/round.csv" "${args[@]}" >/dev/null 2>&1 ||
      hyperfine -N --warmup 1 --runs "$per" "${args[@]}"
    tail -n +2 "$work/round.csv" >>"$work/times.csv"
  done
}

# 1. One file, as the IDE delivers it.
tr -d '\r' <"$file" | sed 's/$/\r/' >"$work/input.c"
size=$(stat -c %s "$work/input.c")
echo "$(basename "$file") with CR LF: $size bytes; $runs runs each in $rounds rounds, median wall time"
commands=("wc -l=wc -l $work/input.c" "declex=$declex $work/input.c" "declex --conditions=$declex --conditions $work/input.c")
[ -n "${DECLEX_REFERENCE:-}" ] && commands+=("reference=$DECLEX_REFERENCE $work/input.c"
  "reference --conditions=$DECLEX_REFERENCE --conditions $work/input.c")
bench "${commands[@]}" "ctags=ctags -x --c-kinds=f $work/input.c" "cproto=cproto -q $work/input.c"
w=$(median_ms "wc -l")
d=$(median_ms declex)
k=$(median_ms "declex --conditions")
c=$(median_ms ctags)
p=$(median_ms cproto)
printf '  %-30s %8s ms  %6s lines\n' "wc -l (the floor)" "$w" "$(wc -l <"$work/input.c")"
printf '  %-30s %8s ms  %6s functions\n' "declex" "$d" "$("$declex" --reports "$work/input.c" | wc -l)"
printf '  %-30s %8s ms  %6s functions\n' "declex --conditions" "$k" "$("$declex" --conditions --reports "$work/input.c" | wc -l)"
if [ -n "${DECLEX_REFERENCE:-}" ]; then
  printf '  %-30s %8s ms\n' "reference" "$(median_ms reference)" "reference --conditions" "$(median_ms "reference --conditions")"
fi
printf '  %-30s %8s ms  %6s functions\n' "ctags -x --c-kinds=f" "$c" "$(ctags -x --c-kinds=f "$work/input.c" | wc -l)"
printf '  %-30s %8s ms  %6s lines\n' "cproto" "$p" "$(cproto -q "$work/input.c" 2>/dev/null | grep -c ';' || true)"
awk -v w="$w" -v d="$d" -v k="$k" -v c="$c" -v p="$p" 'BEGIN {
  printf "  declex / wc -l: %.2fx (target 2x)   declex --conditions / wc -l: %.2fx\n", d / w, k / w
  printf "  ctags / declex: %.1fx (target 25x)   ctags / declex --conditions: %.1fx (target 15x)   cproto / declex: %.1fx\n", c / d, c / k, p / d }'
if [ -x /usr/bin/time ]; then
  for build in "$declex" ${DECLEX_REFERENCE:+"$DECLEX_REFERENCE"}; do
    name=declex
    [ "$build" = "$declex" ] || name=reference
    for args in "" "--conditions"; do
      # shellcheck disable=SC2086
      peak=$(/usr/bin/time -f %M "$build" $args -o "$work/out.h" "$work/input.c" 2>&1 >/dev/null | tail -n 1)
      awk -v peak="$peak" -v size="$size" -v args="$args" -v name="$name" 'BEGIN {
        printf "  peak memory of %s %s: %.1f MiB, %.2f times the input (target 1.1)\n", name, args, peak / 1024, peak * 1024 / size }'
    done
  done
fi

# 2. Many small files.
if [ -z "$tree" ]; then
  tree=$work/tree
  mkdir "$tree"
  # Deterministic: the same 300 files every time, sized 5 to 50 KB.
  awk -v folder="$tree" 'BEGIN {
    srand(7)
    for (f = 1; f <= 300; f++) {
      name = sprintf("%s/unit_%03d.c", folder, f)
      target = 5120 + int(rand() * 46080)
      text = sprintf("/* unit %d: generated for the benchmark */\n#include <stdio.h>\n#include \"unit.h\"\n\n", f)
      for (n = 1; length(text) < target; n++) {
        if (n % 7 == 0) text = text sprintf("struct record_%d {\n  int id;\n  const char *name; /* owned */\n};\n\n", n)
        if (n % 5 == 0) text = text sprintf("#ifdef HAVE_FEATURE_%d\nstatic int feature_%d = 1;\n#else\nstatic int feature_%d;\n#endif\n\n", n, n, n)
        text = text sprintf("%s\nunit%d_step_%d (struct record_%d *record, const char *label, size_t count)\n{\n", \
                            (n % 3 == 0) ? "static int" : "int", f, n, n)
        text = text sprintf("  /* walk the records: { } in a comment */\n  size_t i;\n  int total = 0;\n")
        text = text sprintf("  for (i = 0; i < count; i++) {\n    if (label[i] == %c{%c) total += %d;\n    else printf(\"%%s {%%d}\\n\", label, total);\n  }\n", 39, 39, n)
        text = text sprintf("  return total + record->id;\n}\n\n")
      }
      printf "%s", text > name
      close(name)
    }
  }'
fi
files=()
while IFS= read -r -d '' path; do files+=("$path"); done < <(find "$tree" -name '*.c' -type f -print0 | sort -z)
bytes=$(cat "${files[@]}" | wc -c)
printf '%s\n' "${files[@]}" >"$work/list"
echo "a tree of ${#files[@]} C files, $bytes bytes: $runs runs each in $rounds rounds, median wall time"
bench "declex one process=$declex ${files[*]}" "ctags one process=ctags -x --c-kinds=f ${files[*]}" \
  "declex per file=xargs -n 1 -a $work/list $declex"
d=$(median_ms "declex one process")
c=$(median_ms "ctags one process")
e=$(median_ms "declex per file")
printf '  %-30s %8s ms  %6s functions\n' "declex one process" "$d" "$("$declex" --reports "${files[@]}" | wc -l)"
printf '  %-30s %8s ms  %6s functions\n' "ctags -x --c-kinds=f" "$c" "$(ctags -x --c-kinds=f "${files[@]}" | wc -l)"
printf '  %-30s %8s ms\n' "declex per file" "$e"
awk -v d="$d" -v c="$c" -v e="$e" 'BEGIN {
  printf "  ctags / declex: %.1fx (target 10x)   one process per file / one process: %.1fx\n", c / d, e / d }'
