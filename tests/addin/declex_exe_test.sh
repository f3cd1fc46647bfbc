#!/usr/bin/env bash
# declex.exe, the command built for Windows, run under Wine: the checks that
# hold for every build (every fixture, the options, several inputs, the
# warnings, -o onto an input, a link, a full disk or an unchanged file, names
# beyond ASCII, an edit saved to HEADER while the inputs are read, a diff for
# a name with a blank), with standard input and output in binary mode so that CR LF
# stays as it is.
# Usage: declex_exe_test.sh DECLEX.EXE FIXTURES
here=$(cd "$(dirname "$0")/.." && pwd)
declex=(wine "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")")
fixtures=$(cd "$2" && pwd)
. "$here/check_prologue.sh"
. "$here/cli_cases.sh"

# A file that Windows may not write (read-only) is refused, and kept.
echo "old content" >readonly.h
chmod 444 readonly.h
run -o readonly.h lf.c
[ "$status" -eq 2 ] && [ "$(cat readonly.h)" = "old content" ] || fail "a read-only OUT: status $status"
run -o new.h lf.c
[ "$status" -eq 0 ] && grep -q '^#ifndef NEW_H_' new.h || fail "-o onto a new file: status $status"
# A folder named with Windows' separator is refused as one.
mkdir sub
run -o 'sub\' lf.c
[ "$status" -eq 2 ] && grep -q 'Is a directory' err && [ -z "$(ls -A sub)" ] || fail "-o 'sub\\': status $status: $(cat err)"
# A device is written in place, not replaced.
run -o NUL lf.c
[ "$status" -eq 0 ] && [ ! -s out ] || fail "-o NUL: status $status: $(cat err)"
no_temporary_left . "-o"

finish "declex.exe"
