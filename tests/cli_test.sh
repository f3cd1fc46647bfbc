#!/usr/bin/env bash
# The declex command: its output, options, exit statuses, messages, and -o
# never harming what it did not mean to replace.
# Usage: cli_test.sh DECLEX FIXTURES
here=$(cd "$(dirname "$0")" && pwd)
declex=("$(cd "$(dirname "$1")" && pwd)/$(basename "$1")")
fixtures=$(cd "$2" && pwd)
. "$here/check_prologue.sh"
. "$here/cli_cases.sh"

# Root may read and write any file, so as root the checks of permissions run
# the command as nobody: a copy of it, since nobody may not reach the build
# (in root's home, say).
as_user=()
if [ "$(id -u)" -eq 0 ] && need setpriv "the permission checks as root"; then
  chmod 755 "$work"
  mkdir "$work/bin" && cp "${declex[0]}" "$work/bin/declex"
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups "$work/bin/declex")
elif [ "$(id -u)" -ne 0 ]; then
  as_user=("${declex[@]}")
fi

frame=$(printf '#ifndef FOO_H_\r\n#define FOO_H_\r\n\r\n\r\n#endif\r\n\r\n' | od -An -tx1)

# The text ends at its first NUL; any bytes give a listing with status 0.
printf 'int f(void)\n{\n}\n\0int g(void)\n{\n}\n' >nul.c
expect "the text ends at its first NUL" '1\tint f(void)\n' --reports nul.c
: >empty.c
printf '\0int f(void)\n{\n}\n' >nul-first.c
for input in empty.c nul-first.c; do
  "${declex[@]}" <"$input" >out 2>err
  [ $? -eq 0 ] && [ "$(od -An -tx1 <out)" = "$frame" ] || fail "$input: not the frame alone"
done
head -c 300000 /dev/urandom >binary.bin
run binary.bin
[ "$status" -eq 0 ] && grep -q '^#ifndef BINARY_H_' out || fail "a binary file: status $status"
# Pipes, FIFOs and /dev/stdin are read to their end.
cat crlf.c | "${declex[@]}" --reports /dev/stdin >out 2>err && [ "$(wc -l <out)" -eq 4 ] || fail "/dev/stdin on a pipe"
mkfifo in.fifo
(cat lf.c >in.fifo &)
run --reports in.fifo
[ "$status" -eq 0 ] && [ "$(wc -l <out)" -eq 4 ] || fail "a FIFO as input: status $status"
# Past 2 MiB, from a pipe (the block grows) and from a file (read at once).
yes 'int f(void) { return 0; }' | head -n 100000 >long.c
"${declex[@]}" --reports <long.c >out 2>err
[ "$(wc -l <out)" -eq 100000 ] || fail "a long file: $(wc -l <out) reports"
cat long.c | "${declex[@]}" --reports | cmp -s - out || fail "a long pipe: not the reports of the file"

# The one version of the project, from its CMakeLists.txt.
version=$(sed -n 's/^project(declex VERSION \([0-9.]*\) .*/\1/p' "$here/../CMakeLists.txt")
run --version
[ "$status" -eq 0 ] && [ -n "$version" ] && [ "$(cat out)" = "declex $version" ] ||
  fail "--version: $status $(cat out), expected declex $version"
run --help
[ "$status" -eq 0 ] && grep -q '^Usage: declex' out || fail "--help"
for option in --output --guard --eol --no-static --extern-c --conditions --reports; do
  grep -q -- "$option" out || fail "--help does not list $option"
done

# The manual page reads without warnings and names every option of --help.
manual=$here/../cli/declex.1
if need groff "the manual page's check"; then
  [ -z "$(groff -man -ww -z "$manual" 2>&1)" ] || fail "declex.1: $(groff -man -ww -z "$manual" 2>&1)"
fi
for option in $(grep -o -- '--[a-z-]*' out | sort -u); do
  grep -qF -- "$(printf '%s' "$option" | sed 's/-/\\-/g')" "$manual" || fail "declex.1 does not name $option"
done

mkdir folder
expect_error 2 "folder" folder
if [ ${#as_user[@]} -ne 0 ]; then
  cp lf.c locked.c && chmod 000 locked.c
  saved=("${declex[@]}")
  declex=("${as_user[@]}")
  expect_error 2 "locked.c" locked.c
  declex=("${saved[@]}")
fi
if [ -w /dev/full ]; then
  "${declex[@]}" lf.c >/dev/full 2>err
  [ $? -eq 2 ] && grep -q 'standard output' err || fail "a failed write to standard output reported success"
fi

# -o writes the listing, and nothing to standard output.
run lf.c -o two.h
[ "$status" -eq 0 ] && [ ! -s out ] || fail "-o: status $status or wrote to standard output"
"${declex[@]}" --guard=TWO_H_ lf.c -o /dev/stdout | cmp -s - two.h || fail "-o: content differs from standard output"
run --reports -otwo.h lf.c
grep -q 'static int g' two.h && ! grep -q '#ifndef' two.h || fail "-oOUT did not replace the earlier file"
run --output=two.h lf.c
grep -q '#ifndef TWO_H_' two.h || fail "--output=OUT"

echo "old content" >keep.h
expect_error 2 "missing.c" missing.c -o keep.h
[ "$(cat keep.h)" = "old content" ] || fail "a failed read touched OUT"
expect_error 2 "no/such/folder/out.h" lf.c -o no/such/folder/out.h
[ ! -e no ] || fail "-o into a missing folder created something"
expect_error 2 "folder" lf.c -o folder
[ -d folder ] && [ -z "$(ls -A folder)" ] || fail "-o onto a folder changed it"
if [ -d /proc/self ]; then
  expect_error 2 "/proc/declex-out.h" lf.c -o /proc/declex-out.h
fi
no_temporary_left . "a refused OUT"

# A write that fails midway (the file size limit) keeps the old OUT whole;
# the listing is larger than one block of output.
for i in $(seq 30000); do printf 'int function_number_%d(void) { return %d; }\n' "$i" "$i"; done >big.c
for target in keep.h new.h; do
  (ulimit -f 64 && trap '' XFSZ && exec "${declex[@]}" big.c -o "$target") 2>err
  status=$?
  [ "$status" -eq 2 ] || fail "a failed write to $target: status $status"
  grep -qF "$target" err || fail "a failed write to $target is not named: $(cat err)"
done
[ "$(cat keep.h)" = "old content" ] || fail "a failed write damaged OUT"
[ ! -e new.h ] || fail "a failed write left a new OUT"
no_temporary_left . "a failed write"
# A large listing onto an unchanged OUT is left alone too.
"${declex[@]}" -o big.h big.c
touch -d '2001-02-03' big.h
before=$(stat -c '%Y %i' big.h)
run -o big.h big.c
[ "$status" -eq 0 ] && [ "$(stat -c '%Y %i' big.h)" = "$before" ] || fail "an unchanged large OUT was written"
run -o big.h --no-static big.c lf.c
[ "$status" -eq 0 ] && [ "$(tail -n 4 big.h | head -n 1)" = "int k(int a[static 3]);" ] || fail "a large OUT was not replaced"
no_temporary_left . "a large OUT"

# -o onto what exists: each row prepares a folder of its own, runs the
# command there and checks what must hold. $from, when set, is standard input.
# o_case NAME PREPARE STATUS CHECK ARGS...
o_case() {
  local name=$1 prepare=$2 want=$3 check=$4
  shift 4
  local dir
  dir=$(mktemp -d "$work/o.XXXX")
  cp lf.c "$dir/lf.c"
  (cd "$dir" && eval "$prepare") || { fail "$name: could not prepare"; return; }
  (cd "$dir" && "${declex[@]}" "$@" <"${from:-/dev/null}" >out 2>err)
  local got=$?
  [ "$got" -eq "$want" ] || fail "$name: declex $*: status $got, expected $want: $(cat "$dir/err")"
  (cd "$dir" && eval "$check") || fail "$name: declex $*: $check does not hold (stderr: $(cat "$dir/err"))"
  no_temporary_left "$dir" "$name"
}
listed='grep -q "^int k(int a\[static 3\]);" '
refused='grep -q "also an input" err && '
o_case "OUT is the input" 'cp lf.c a.c' 2 "$refused cmp -s a.c lf.c" -o a.c a.c
o_case "OUT is the input, named otherwise" 'mkdir x y && cp lf.c x/b.c' 2 "$refused cmp -s x/b.c lf.c" -o ./x/b.c y/../x/./b.c
from=a.c o_case "OUT is standard input" 'cp lf.c a.c' 2 "$refused cmp -s a.c lf.c" -o a.c
o_case "OUT is a hard link to an input" 'ln lf.c h.c' 2 "$refused cmp -s h.c lf.c" -o h.c lf.c
o_case "OUT links to an input" 'ln -s lf.c l.h' 2 "$refused cmp -s lf.c l.h && [ -L l.h ]" -o l.h lf.c
o_case "another file of the same name and content" 'mkdir x && cp lf.c x/lf.c' 0 "$listed x/lf.c" -o x/lf.c lf.c
o_case "an empty OUT name" ':' 2 '[ ! -s out ]' -o '' lf.c
o_case "a character device is written in place" ':' 0 '[ -c /dev/null ]' -o /dev/null lf.c
o_case "/dev/stdout is written in place" ':' 0 "$listed out" -o /dev/stdout lf.c
o_case "a FIFO's reader gets the listing" 'mkfifo f && { timeout 20 cat f >got 2>/dev/null </dev/null & }' 0 \
  "for _ in \$(seq 100); do $listed got && break; sleep 0.05; done; $listed got && [ -p f ]" -o f lf.c
if need python3 "a socket as OUT"; then
  o_case "a socket is refused, not replaced" \
    'python3 -c "import socket; socket.socket(socket.AF_UNIX).bind(\"s\")"' 2 '[ -S s ]' -o s lf.c
fi
o_case "a link's target is replaced, the link stays" 'echo old >t.h && ln -s t.h l.h' 0 "[ -L l.h ] && $listed t.h" -o l.h lf.c
o_case "a relative link in another folder" 'mkdir d && echo old >t.h && ln -s ../t.h d/l.h' 0 "[ -L d/l.h ] && $listed t.h" -o d/l.h lf.c
o_case "a chain of links" 'echo old >t.h && ln -s t.h l1 && ln -s l1 l2' 0 "[ -L l2 ] && [ -L l1 ] && $listed t.h" -o l2 lf.c
o_case "a dangling link: its target is created" 'ln -s made.h l.h' 0 "[ -L l.h ] && $listed made.h" -o l.h lf.c
o_case "a link that loops" 'ln -s loop loop' 2 '[ -L loop ]' -o loop lf.c
o_case "the mode is kept" 'echo old >m.h && chmod 640 m.h' 0 "[ \"\$(stat -c %a m.h)\" = 640 ] && $listed m.h" -o m.h lf.c
if [ "$(id -u)" -eq 0 ]; then
  o_case "the owner and group are kept" 'echo old >o.h && chown 65534:65534 o.h && chmod 604 o.h' 0 \
    "[ \"\$(stat -c '%u %g %a' o.h)\" = '65534 65534 604' ] && $listed o.h" -o o.h lf.c
fi
# A file that the user may not write is refused, as cp refuses it.
if [ ${#as_user[@]} -ne 0 ]; then
  saved=("${declex[@]}")
  declex=("${as_user[@]}")
  o_case "a read-only OUT is refused" 'echo old >r.h && chmod 444 r.h && chmod 777 .' 2 \
    '[ "$(cat r.h)" = old ] && grep -q "Permission denied" err' -o r.h lf.c
  o_case "a folder that is not writable" 'mkdir ro && chmod 555 ro && chmod 777 .' 2 \
    '[ -z "$(ls -A ro)" ] && grep -q "Permission denied" err' -o ro/new.h lf.c
  declex=("${saved[@]}")
fi

# SIGINT, SIGTERM and SIGHUP remove the temporary file, and the run ends with
# the signal's status. The run waits for its input on a FIFO meanwhile.
for signal in INT TERM HUP; do
  rm -f wait.fifo && mkfifo wait.fifo
  env --default-signal="$signal" "${declex[@]}" -o signalled.h wait.fifo 2>/dev/null &
  pid=$!
  for _ in $(seq 100); do
    [ -n "$(find . -maxdepth 1 -name '.declex-*')" ] && break
    sleep 0.05
  done
  [ -n "$(find . -maxdepth 1 -name '.declex-*')" ] || fail "SIG$signal: no temporary file to remove"
  kill -s "$signal" "$pid"
  { wait "$pid"; } 2>/dev/null
  status=$?
  [ "$status" -eq $((128 + $(kill -l "$signal"))) ] || fail "SIG$signal: status $status"
  no_temporary_left . "SIG$signal"
  [ ! -e signalled.h ] || fail "SIG$signal: OUT was made"
done

finish "declex command"
