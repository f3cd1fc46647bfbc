#!/usr/bin/env bash
# declex.exe, the command built for Windows, run under Wine: the same
# listings as the native command, from standard input and through -o too
# (both in binary mode, so CR LF stays as it is), and a missing file
# refused with status 2.  Usage: declex_exe_test.sh DECLEX.EXE FIXTURES
set -u
exe=$1
fixtures=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

for dir in "$fixtures"/*/; do
  wine "$exe" "$dir/input.c" >"$work/out" 2>"$work/err" || fail "$dir: status $?: $(cat "$work/err")"
  cmp -s "$work/out" "$dir/expected.h" || fail "$dir: listing differs from expected.h"
  wine "$exe" <"$dir/input.c" >"$work/stdin.h" 2>/dev/null || fail "$dir: standard input: status $?"
  cmp -s "$work/stdin.h" "$dir/expected.h" || fail "$dir: standard input: listing differs from expected.h"
  wine "$exe" -o "$work/out.h" "$dir/input.c" || fail "$dir: -o: status $?"
  cmp -s "$work/out.h" "$dir/expected.h" || fail "$dir: -o: file differs from expected.h"
done

wine "$exe" "$work/missing.c" >"$work/out" 2>"$work/err"
status=$?
[ $status -eq 2 ] || fail "a missing file: status $status"
grep -q 'missing.c' "$work/err" || fail "a missing file: message $(cat "$work/err")"
[ ! -s "$work/out" ] || fail "a missing file: wrote to standard output"

[ $failures -eq 0 ] && echo "declex.exe: all checks passed"
[ $failures -eq 0 ]
