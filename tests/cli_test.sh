#!/usr/bin/env bash
# The declex command: its output, exit statuses, messages, and -o never
# leaving a damaged or partial file.  Usage: cli_test.sh DECLEX FIXTURES
set -u
declex=$1
fixtures=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# run ARGS...: runs declex, leaving its status, stdout and stderr in
# $status, $work/out and $work/err.
run() {
  "$declex" "$@" >"$work/out" 2>"$work/err"
  status=$?
}

# expect_error STATUS NAME ARGS...: declex fails with STATUS, writes nothing to
# standard output and one line on standard error that names NAME.
expect_error() {
  local want=$1 name=$2
  shift 2
  run "$@"
  [ "$status" -eq "$want" ] || fail "declex $*: status $status, expected $want"
  [ ! -s "$work/out" ] || fail "declex $*: wrote to standard output"
  [ "$(wc -l <"$work/err")" -eq 1 ] || fail "declex $*: expected one line on standard error, got: $(cat "$work/err")"
  grep -qF -- "$name" "$work/err" || fail "declex $*: message does not name '$name': $(cat "$work/err")"
}

# The listing of every fixture, from a file and from standard input.
for dir in "$fixtures"/*/; do
  run "$dir/input.c"
  [ "$status" -eq 0 ] || fail "$dir: status $status"
  cmp -s "$work/out" "$dir/expected.h" || fail "$dir: listing differs from expected.h"
  "$declex" <"$dir/input.c" >"$work/stdin.h" && cmp -s "$work/stdin.h" "$dir/expected.h" || fail "$dir: standard input"
  "$declex" - <"$dir/input.c" >"$work/dash.h" && cmp -s "$work/dash.h" "$dir/expected.h" || fail "$dir: '-'"
done

# Reports: line, tab, header, LF.
printf 'int f(void)\n{\n}\nstatic int\ng(int a) {\n}\n' >"$work/two.c"
run --reports "$work/two.c"
printf '1\tint f(void)\n4\tstatic int g(int a) \n' | cmp -s - "$work/out" || fail "--reports: $(cat -A "$work/out")"

# The text ends at its first NUL.
printf 'int f(void)\n{\n}\n\0int g(void)\n{\n}\n' >"$work/nul.c"
run --reports "$work/nul.c"
[ "$(cat "$work/out")" = "$(printf '1\tint f(void)')" ] || fail "text after a NUL was read"

# Any bytes give a listing: an empty file, a file that begins with a NUL, and
# a binary file all give the frame and status 0.
frame=$(printf '#ifndef FOO_H_\r\n#define FOO_H_\r\n\r\n\r\n#endif\r\n\r\n' | od -An -tx1)
: >"$work/empty.c"
printf '\0int f(void)\n{\n}\n' >"$work/nul-first.c"
for input in "$work/empty.c" "$work/nul-first.c"; do
  run "$input"
  [ "$status" -eq 0 ] && [ "$(od -An -tx1 <"$work/out")" = "$frame" ] || fail "$input: not the frame alone"
done
head -c 300000 /dev/urandom >"$work/binary.bin"
run "$work/binary.bin"
[ "$status" -eq 0 ] && head -c 16 "$work/out" | grep -q '^#ifndef FOO_H_' || fail "a binary file: status $status"

run --version
[ "$status" -eq 0 ] && [ "$(cat "$work/out")" = "declex 1.1" ] || fail "--version: $status $(cat "$work/out")"
run --help
[ "$status" -eq 0 ] && grep -q '^Usage: declex' "$work/out" || fail "--help"

# Errors: status 2 and one line naming what failed.
expect_error 2 "$work/missing.c" "$work/missing.c"
expect_error 2 "--bogus" --bogus
expect_error 2 "-x" -x "$work/two.c"
expect_error 2 "-o" "$work/two.c" -o
expect_error 2 "extra.c" "$work/two.c" extra.c
mkdir "$work/folder"
expect_error 2 "$work/folder" "$work/folder"
if [ "$(id -u)" -ne 0 ]; then  # root reads any file
  cp "$work/two.c" "$work/locked.c" && chmod 000 "$work/locked.c"
  expect_error 2 "$work/locked.c" "$work/locked.c"
fi
if [ -w /dev/full ]; then
  "$declex" "$work/two.c" >/dev/full 2>"$work/err"
  [ $? -eq 2 ] && grep -q 'standard output' "$work/err" || fail "a failed write to standard output reported success"
fi

# -o writes the listing; it replaces an existing file only when complete.
run "$work/two.c" -o "$work/two.h"
[ "$status" -eq 0 ] && [ ! -s "$work/out" ] || fail "-o: status $status or wrote to standard output"
"$declex" "$work/two.c" | cmp -s - "$work/two.h" || fail "-o: content differs from standard output"
run --reports -o"$work/two.h" "$work/two.c"
grep -q 'static int g' "$work/two.h" || fail "-oOUT did not replace the earlier file"

echo "old content" >"$work/keep.h"
expect_error 2 "$work/missing.c" "$work/missing.c" -o "$work/keep.h"
[ "$(cat "$work/keep.h")" = "old content" ] || fail "a failed read touched OUT"
expect_error 2 "$work/no/such/folder/out.h" "$work/two.c" -o "$work/no/such/folder/out.h"
[ ! -e "$work/no" ] || fail "-o into a missing folder created something"
# A folder as OUT, and a folder where no file can be made (root included).
expect_error 2 "$work/folder" "$work/two.c" -o "$work/folder"
[ -d "$work/folder" ] && [ -z "$(ls -A "$work/folder")" ] || fail "-o onto a folder changed it"
if [ -d /proc/self ]; then
  expect_error 2 "/proc/declex-out.h" "$work/two.c" -o /proc/declex-out.h
fi
[ -z "$(find "$work" -maxdepth 1 -name '.declex-*')" ] || fail "a refused OUT left a temporary file"

# A write that fails midway (the file size limit) keeps the old OUT whole.
for i in $(seq 2000); do printf 'int function_number_%d(void) { return %d; }\n' "$i" "$i"; done >"$work/big.c"
(ulimit -f 8 && trap '' XFSZ && exec "$declex" "$work/big.c" -o "$work/keep.h") 2>"$work/err"
status=$?
[ "$status" -eq 2 ] || fail "a failed write to OUT: status $status"
[ "$(cat "$work/keep.h")" = "old content" ] || fail "a failed write damaged OUT"
[ -z "$(find "$work" -maxdepth 1 -name '.declex-*')" ] || fail "a failed write left a temporary file"
grep -qF "$work/keep.h" "$work/err" || fail "a failed write to OUT is not named: $(cat "$work/err")"

# Replacing a file keeps its permissions.
chmod 640 "$work/keep.h"
run "$work/two.c" -o "$work/keep.h"
[ "$(stat -c %a "$work/keep.h")" = 640 ] || fail "-o changed the permissions of OUT"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all declex command checks passed"
