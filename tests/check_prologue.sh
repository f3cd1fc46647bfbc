# The helpers of the command's checks, shared by cli_test.sh (the native
# command) and tests/addin/declex_exe_test.sh (declex.exe under Wine). Set
# `declex` to the command as an array before sourcing this file. Each check
# runs in $work, a fresh folder that is removed at the end.
set -u
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# need TOOL WHAT: whether TOOL is there for the checks of WHAT. Without it
# they are skipped with a SKIP line; under CI (CI=true), where every tool is
# installed, that is a failure instead.
need() {
  command -v "$1" >/dev/null && return 0
  if [ "${CI:-}" = true ]; then
    fail "$2: $1 is not installed"
  else
    echo "SKIP: $2 (no $1)"
  fi
  return 1
}

# shown FILE: the bytes of FILE with its line ends visible.
shown() { cat -A "$1" | head -40; }

# run ARGS...: runs the command, leaving its status, standard output and
# standard error in $status, $work/out and $work/err.
run() {
  "${declex[@]}" "$@" >"$work/out" 2>"$work/err"
  status=$?
}

# expect NAME BYTES ARGS...: status 0, and standard output holds exactly
# BYTES (a printf format: \n, \r and \t stand for themselves).
expect() {
  local name=$1 bytes=$2
  shift 2
  run "$@"
  [ "$status" -eq 0 ] || fail "$name: declex $*: status $status: $(cat "$work/err")"
  printf -- "$bytes" | cmp -s - "$work/out" || fail "$name: declex $*: got $(shown "$work/out")"
}

# expect_error STATUS NAME ARGS...: the command fails with STATUS, writes
# nothing to standard output and one line on standard error that names NAME.
expect_error() {
  local want=$1 name=$2
  shift 2
  run "$@"
  [ "$status" -eq "$want" ] || fail "declex $*: status $status, expected $want"
  [ ! -s "$work/out" ] || fail "declex $*: wrote to standard output"
  [ "$(wc -l <"$work/err")" -eq 1 ] || fail "declex $*: expected one line on standard error, got: $(cat "$work/err")"
  grep -qF -- "$name" "$work/err" || fail "declex $*: message does not name '$name': $(cat "$work/err")"
}

# no_temporary_left FOLDER WHAT: no temporary file of the command is left.
no_temporary_left() {
  [ -z "$(find "$1" -name '.declex-*' 2>/dev/null)" ] || fail "$2 left a temporary file"
}

# crlf FILE: FILE with CR LF line ends, as the IDE's documents have them.
crlf() { sed 's/$/\r/' "$1"; }

finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
  fi
  echo "$1: all checks passed"
  exit 0
}
