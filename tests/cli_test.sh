#!/usr/bin/env bash
# The declex command: its output, options, exit statuses, messages, and -o
# never harming what it did not mean to replace.
# Usage: cli_test.sh DECLEX FIXTURES AT_WRITE (tests/at_write.cpp, built)
here=$(cd "$(dirname "$0")" && pwd)
declex=("$(cd "$(dirname "$1")" && pwd)/$(basename "$1")")
fixtures=$(cd "$2" && pwd)
at_write=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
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
# As GNU tools print it: the name and version, a copyright line, the licence.
for option in --version -V; do
  run "$option"
  [ "$status" -eq 0 ] && [ -n "$version" ] && [ "$(head -n 1 out)" = "declex $version" ] &&
    grep -q '^Copyright (C) [0-9]* The declex authors' out && grep -q '^License MIT' out ||
    fail "$option: $status $(cat out), expected declex $version and the licence"
done
run --help
[ "$status" -eq 0 ] && grep -q '^Usage: declex' out || fail "--help"
for option in --output --guard --eol --no-static --extern-c --conditions --comments --reports --update --check --jobs --help \
  --version; do
  grep -q -- "$option" out || fail "--help does not list $option"
done
# Every description starts in one column.
[ "$(grep -E '^  (-[a-zA-Z], |    )--' out | grep -vcE '^.{24} [^ ]')" -eq 0 ] ||
  fail "--help: descriptions out of line: $(grep -E '^  (-[a-zA-Z], |    )--' out | grep -vE '^.{24} [^ ]')"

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
printf '#ifndef BIG_H\n/* declex:begin */\n/* declex:end */\n#endif\n' >big-region.h
cp big-region.h big-region.before
(ulimit -f 64 && trap '' XFSZ && exec "${declex[@]}" --update=big-region.h big.c) 2>err
[ $? -eq 2 ] && grep -qF big-region.h err && cmp -s big-region.h big-region.before || fail "a failed --update damaged HEADER"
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

# -o onto what exists, as only the native command has it (o_case: cli_cases.sh).
o_case "a character device is written in place" ':' 0 '[ -c /dev/null ]' -o /dev/null lf.c
o_case "/dev/stdout is written in place" ':' 0 "$listed out" -o /dev/stdout lf.c
o_case "a FIFO's reader gets the listing" 'mkfifo f && { timeout 20 cat f >got 2>/dev/null </dev/null & }' 0 \
  "for _ in \$(seq 100); do $listed got && break; sleep 0.05; done; $listed got && [ -p f ]" -o f lf.c
if need python3 "a socket as OUT"; then
  o_case "a socket is refused, not replaced" \
    'python3 -c "import socket; socket.socket(socket.AF_UNIX).bind(\"s\")"' 2 '[ -S s ]' -o s lf.c
fi
o_case "a dangling link: its target is created" 'ln -s made.h l.h' 0 "[ -L l.h ] && $listed made.h" -o l.h lf.c
o_case "a link that loops" 'ln -s loop loop' 2 '[ -L loop ]' -o loop lf.c
o_case "/dev/zero as input: the empty listing at once" ':' 0 "grep -q '^#ifndef Z_H_' z.h && ! grep -q ';' z.h" -o z.h /dev/zero
o_case "a FIFO that is OUT and input is refused at once" 'mkfifo ff' 2 "$refused [ -p ff ]" -o ff ff
from=ff o_case "a FIFO that is OUT and standard input" 'mkfifo ff && { echo >ff 2>/dev/null & }' 2 "$refused [ -p ff ]" -o ff -
o_case "the mode is kept" 'echo old >m.h && chmod 640 m.h' 0 "[ \"\$(stat -c %a m.h)\" = 640 ] && $listed m.h" -o m.h lf.c
# --update writes HEADER as -o writes OUT; --check reads it alone, and never
# waits on a FIFO nor reads a device to its end.
region='printf "/* declex:begin */\n/* declex:end */\n"'
o_case "--update keeps the mode" "$region >m.h && chmod 640 m.h" 0 "[ \"\$(stat -c %a m.h)\" = 640 ] && $listed m.h" \
  --update=m.h lf.c
o_case "--update follows a link" "$region >t.h && ln -s t.h l.h" 0 "[ -L l.h ] && $listed t.h" --update=l.h lf.c
o_case "--update of a link to an input" "$region >>lf.c && ln -s lf.c l.h" 2 "$refused [ -L l.h ]" --update=l.h lf.c
o_case "--update of a device" ':' 2 'grep -q "not a regular file" err' --update=/dev/null lf.c
o_case "--check of a device" ':' 2 'grep -q "not a regular file" err' --check -o /dev/zero lf.c
o_case "--check of a FIFO" 'mkfifo f' 2 'grep -q "not a regular file" err && [ -p f ]' --check -o f lf.c
if [ "$(id -u)" -eq 0 ]; then
  o_case "the owner and group are kept" 'echo old >o.h && chown 65534:65534 o.h && chmod 604 o.h' 0 \
    "[ \"\$(stat -c '%u %g %a' o.h)\" = '65534 65534 604' ] && $listed o.h" -o o.h lf.c
  o_case "--update keeps the owner and group" "$region >o.h && chown 65534:65534 o.h && chmod 604 o.h" 0 \
    "[ \"\$(stat -c '%u %g %a' o.h)\" = '65534 65534 604' ] && $listed o.h" --update=o.h lf.c
fi
# A file that the user may not write is refused, as cp refuses it.
if [ ${#as_user[@]} -ne 0 ]; then
  saved=("${declex[@]}")
  declex=("${as_user[@]}")
  o_case "a read-only OUT is refused" 'echo old >r.h && chmod 444 r.h && chmod 777 .' 2 \
    '[ "$(cat r.h)" = old ] && grep -q "Permission denied" err' -o r.h lf.c
  o_case "a folder that is not writable" 'mkdir ro && chmod 555 ro && chmod 777 .' 2 \
    '[ -z "$(ls -A ro)" ] && grep -q "Permission denied" err' -o ro/new.h lf.c
  o_case "--update of a read-only header" "$region >r.h && chmod 444 r.h && chmod 777 ." 2 \
    'grep -q "Permission denied" err && ! grep -q "int f" r.h' --update=r.h lf.c
  o_case "--check of a read-only header in a read-only folder" \
    "mkdir ro && $region >ro/r.h && chmod 444 ro/r.h && chmod 555 ro && chmod 777 ." 1 \
    "grep -q '^+int f(void);' out && ! grep -q 'int f' ro/r.h" --check --update=ro/r.h lf.c
  declex=("${saved[@]}")
fi

# In a sticky folder that others may write, links and files as a kernel that
# protects them has them (fs.protected_symlinks, fs.protected_regular),
# whatever this machine's setting: a link that neither the user nor the
# folder's owner owns is not followed, nor such a file replaced; the user's
# own link, and the folder owner's, are followed. The folder is t/, the file
# that a link names victim.h, beside it.
sticky="mkdir -m 1777 t && $region >victim.h && cp victim.h victim.before"
kept='cmp -s victim.h victim.before && '
if [ "$(id -u)" -eq 0 ]; then
  planted="$sticky && ln -s ../victim.h t/x.h && chown -h nobody t/x.h"
  o_case "a link planted in a sticky folder" "$planted" 2 "$kept grep -q 'not followed' err && [ -L t/x.h ]" -o t/x.h lf.c
  o_case "--update through a planted link" "$planted" 2 "$kept grep -q 'not followed' err" --update=t/x.h lf.c
  o_case "--check through a planted link" "$planted" 2 "$kept grep -q 'not followed' err && [ ! -s out ]" \
    --check --update=t/x.h lf.c
  o_case "a planted link to a folder on the way" "$sticky && ln -s .. t/up && chown -h nobody t/up" 2 \
    "$kept grep -q 'not followed' err" -o t/up/victim.h lf.c
  o_case "a file planted in a sticky folder" "$sticky && echo old >t/f.h && chown nobody t/f.h" 2 \
    "[ \"\$(cat t/f.h)\" = old ] && grep -q 'not replaced' err" -o t/f.h lf.c
  o_case "the user's own link in a sticky folder" "$sticky && ln -s ../victim.h t/x.h" 0 "[ -L t/x.h ] && $listed victim.h" \
    -o t/x.h lf.c
  o_case "the folder owner's link" "$sticky && ln -s ../victim.h t/x.h && chown -h nobody t t/x.h" 0 \
    "grep -q '^int f(void);' victim.h" --update=t/x.h lf.c
  o_case "the folder owner's file" "$sticky && echo old >t/f.h && chown nobody t t/f.h" 0 "$listed t/f.h" -o t/f.h lf.c
  o_case "another's link in a folder that is not sticky" "$sticky && chmod 777 t && ln -s ../victim.h t/x.h && chown -h nobody t/x.h" 0 \
    "grep -q '^int f(void);' victim.h" --update=t/x.h lf.c
fi
if [ ${#as_user[@]} -ne 0 ] && [ "$(id -u)" -eq 0 ]; then
  saved=("${declex[@]}")
  declex=("${as_user[@]}")
  writable="$sticky && chmod 666 victim.h && chmod 777 . && ln -s ../victim.h t/x.h"
  o_case "a link of another user's, as nobody" "$writable && chown -h daemon t/x.h" 2 "$kept grep -q 'not followed' err" \
    --update=t/x.h lf.c
  o_case "nobody's own link, as nobody" "$writable && chown -h nobody t/x.h" 0 "grep -q '^int f(void);' victim.h" \
    --update=t/x.h lf.c
  declex=("${saved[@]}")
fi

# While the inputs are read, no new file exists: the run waits here on a FIFO
# that the test holds open, and a signal then ends it with nothing made.
mkfifo wait.fifo
exec 3<>wait.fifo
env --default-signal=TERM "${declex[@]}" -o waiting.h wait.fifo 2>/dev/null 3>&- &
pid=$!
# Its first file, the FIFO, is open once descriptor 3 names it.
for _ in $(seq 200); do
  [[ $(readlink "/proc/$pid/fd/3" 2>/dev/null) == */wait.fifo ]] && break
  sleep 0.05
done
[[ $(readlink "/proc/$pid/fd/3" 2>/dev/null) == */wait.fifo ]] || fail "the run did not open its input"
[ -n "$(find . -maxdepth 1 -name '.declex-*')" ] && fail "a new file exists while the input is read"
ls -l "/proc/$pid/fd" 2>/dev/null | grep -q '(deleted)' && fail "an unnamed file is open while the input is read"
kill -s TERM "$pid"
{ wait "$pid"; } 2>/dev/null
[ $? -eq 143 ] || fail "SIGTERM while reading: status $?"
exec 3>&-
[ ! -e waiting.h ] || fail "SIGTERM while reading: OUT was made"
no_temporary_left . "SIGTERM while reading"

# Every signal that ends the process by default and can be caught, as it
# writes the listing (at_write sends it at the first write of the new file):
# the run ends with the signal's status, OUT keeps its content, and no file of
# the run is left, whether the new file is unnamed (Linux) or named. SIGKILL
# leaves nothing only where the file had no name.
# signal_case SIGNAL FILE_KIND(unnamed|named)
signal_case() {
  local signal=$1 kind=$2
  local dir
  dir=$(mktemp -d "$work/s.XXXX")
  echo "old content" >"$dir/keep.h"
  local before
  before=$(ls -A "$dir")
  local settings=(LD_PRELOAD="$at_write" DECLEX_SIGNAL_AT_WRITE="$(kill -l "$signal")" DECLEX_WRITTEN_TO="$dir/../written.$signal.$kind"
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0")
  [ "$kind" = named ] && settings+=(DECLEX_NO_UNNAMED=1)
  # SIGKILL has no disposition to restore.
  local restore=(--default-signal="$signal")
  [ "$signal" = KILL ] && restore=()
  { (cd "$dir" && ulimit -c 0 && exec env "${restore[@]}" "${settings[@]}" "${declex[@]}" -o keep.h "$work/big.c") 2>/dev/null; } 2>/dev/null
  local got=$?
  local written
  written=$(cat "$dir/../written.$signal.$kind" 2>/dev/null)
  [ "$got" -eq $((128 + $(kill -l "$signal"))) ] || fail "SIG$signal ($kind): status $got"
  [ "$(cat "$dir/keep.h")" = "old content" ] || fail "SIG$signal ($kind): OUT changed"
  [ "$(ls -A "$dir")" = "$before" ] || fail "SIG$signal ($kind): left $(ls -A "$dir")"
  case $kind in
    unnamed) [[ $written == *'(deleted)' ]] || fail "SIG$signal: the new file had a name: $written" ;;
    named) [[ $written == */.declex-*.tmp ]] || fail "SIG$signal: not the named file: $written" ;;
  esac
}
# Unnamed files where the system and this file system have them.
unnamed=no
if command -v python3 >/dev/null && python3 -c 'import os; os.close(os.open(".", os.O_TMPFILE | os.O_WRONLY))' 2>/dev/null; then
  unnamed=yes
fi
while read -r signal; do
  signal_case "$signal" named
  [ "$unnamed" = yes ] && signal_case "$signal" unnamed
done <<'ROWS'
INT
TERM
HUP
QUIT
PIPE
XFSZ
ALRM
USR1
USR2
VTALRM
PROF
ROWS
if [ "$unnamed" = yes ]; then
  signal_case KILL unnamed
else
  echo "SKIP: SIGKILL: no unnamed files here"
fi
# A signal that the caller ignores stays ignored: the run ends as usual.
echo "old content" >ignored.h
LD_PRELOAD="$at_write" DECLEX_SIGNAL_AT_WRITE=15 ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
  env --ignore-signal=TERM "${declex[@]}" -o ignored.h big.c 2>err
[ $? -eq 0 ] && grep -q '^int function_number_30000(void) ;' ignored.h || fail "an ignored SIGTERM ended the run: $(cat err)"
# The file size limit's own signal, as a user meets it: nothing left either.
for target in keep.h new.h; do
  { (ulimit -f 64 && ulimit -c 0 && exec env --default-signal=XFSZ "${declex[@]}" big.c -o "$target") 2>/dev/null; } 2>/dev/null
  status=$?
  [ "$status" -eq 153 ] || fail "past the file size limit, $target: status $status"
done
[ "$(cat keep.h)" = "old content" ] && [ ! -e new.h ] || fail "past the file size limit: OUT changed"
no_temporary_left . "past the file size limit"

# A large input is mapped: cut short while it is scanned (at_write cuts it
# where CUT, its setting, says), it ends the run with status 2 and its
# message, and nothing is written, to OUT or to standard output.
ends_when_cut() {  # WHAT CUT [PREFIX...]; OPTIONS, the command's own
  local what=$1 cut=$2 target status
  shift 2
  for target in "-o keep.h" ""; do
    cp big.c shrinking.c
    echo "old content" >keep.h
    # shellcheck disable=SC2086
    env "$cut" LD_PRELOAD="$at_write" ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
      "$@" "${declex[@]}" ${OPTIONS:-} $target shrinking.c >shrunk.out 2>err
    status=$?
    [ "$status" -eq 2 ] || fail "$what (${target:-stdout}): status $status"
    [ "$(cat err)" = "declex: shrinking.c changed while it was read" ] || fail "$what: $(cat err)"
    [ ! -s shrunk.out ] && [ "$(cat keep.h)" = "old content" ] || fail "$what (${target:-stdout}): written"
    no_temporary_left . "$what"
  done
  rm -f shrinking.c shrunk.out
}
ends_when_cut "an input cut while read" DECLEX_SHRINK_AT_MAP=1
# Every branch read in parts: the parts' threads meet the cut.
OPTIONS=--conditions ends_when_cut "an input cut while every branch is read" DECLEX_SHRINK_AT_MAP=1
# On one processor it is read in one go, not in parts at once.
one_processor=(taskset -c 0)
ends_when_cut "an input cut while read in one go" DECLEX_SHRINK_AT_MAP=1 "${one_processor[@]}"

# A large input read once is mapped and read in parts at once, or, on one
# processor, brought in as the scan goes, its pages given back behind it.
# Whatever its size and wherever its first NUL lies, its listing and
# warnings are those of the same bytes from a pipe.
same_as_piped() {  # NAME FILE BYTES: FILE mapped, BYTES of it piped
  local name=$1 file=$2 bytes=$3 args way
  local -a prefix
  for way in "in parts" "in one go"; do
    prefix=()
    [ "$way" = "in one go" ] && prefix=("${one_processor[@]}")
    for args in --guard=G --reports "--guard=G --conditions"; do
      # shellcheck disable=SC2086 # the options of a row, split
      "${prefix[@]}" "${declex[@]}" $args "$file" >mapped.out 2>mapped.err
      local status=$?
      # shellcheck disable=SC2086
      head -c "$bytes" "$file" | "${declex[@]}" $args >piped.out 2>piped.err
      [ "$status" -eq 0 ] && cmp -s mapped.out piped.out || fail "$name ($args, $way): not the listing from a pipe"
      sed "s|^declex: standard input:|declex: $file:|" piped.err | cmp -s - mapped.err ||
        fail "$name ($args, $way): not the warnings from a pipe: $(cat mapped.err)"
    done
  done
}
size_of() { stat -c %s "$1"; }
same_as_piped "a file of many windows" big.c "$(size_of big.c)"
head -c 524288 big.c >pages.c
same_as_piped "a file of whole pages" pages.c 524288
# NULs: in the first window, further on, the last byte, and deep inside a
# body that the scan steps over in one go, past the NUL (scanned again).
for at in 100 300000 "$(size_of big.c)"; do
  { head -c "$at" big.c; printf '\0'; tail -c +"$((at + 1))" big.c; } >nul-in.c
  same_as_piped "a NUL at byte $at" nul-in.c "$at"
done
{ head -c 100000 big.c; printf 'int f(void)\n{\n'; head -c 3000000 /dev/zero | tr '\0' x; printf '\0}\nint after(void) {}\n'; } >nul-body.c
same_as_piped "a NUL inside a long body" nul-body.c 3100014
{ head -c 100000 big.c; printf 'int last(void)\n{\n'; } >sparse.c
text=$(size_of sparse.c)
truncate -s 1G sparse.c
same_as_piped "a sparse file of 1 GiB" sparse.c "$text"
rm -f pages.c nul-in.c nul-body.c sparse.c
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  shm=$(mktemp /dev/shm/declex-test.XXXXXX)
  cp big.c "$shm"
  same_as_piped "a file on tmpfs" "$shm" "$(size_of big.c)"
  rm -f "$shm"
fi
# Read in one go, its pages are brought in as the scan goes and given back
# behind it. Cut halfway through its scan (at_write cuts it at the first
# pages given back), it ends the run as above; grown meanwhile, the bytes
# that it had when opened are listed.
ends_when_cut "an input cut halfway" DECLEX_RESIZE_AT_RELEASE=100000 "${one_processor[@]}"
cp big.c growing.c
LD_PRELOAD="$at_write" DECLEX_RESIZE_AT_RELEASE=3000000 ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
  "${one_processor[@]}" "${declex[@]}" --guard=G growing.c >grown.out 2>err
status=$?
"${declex[@]}" --guard=G <big.c >piped.out
[ "$status" -eq 0 ] && [ "$(size_of growing.c)" -ge 3000000 ] && cmp -s grown.out piped.out ||
  fail "an input grown halfway: status $status, $(cat err)"
rm -f shrinking.c shrunk.out growing.c grown.out mapped.out mapped.err piped.out piped.err

# Every branch read on one processor, a sparse file of 2 GiB whose text ends
# at 1 MB is brought in up to its NUL alone: its time and memory are the
# text's. The figures are shown; a run that brings in the file takes 2 GB.
if need python3 "the peak memory of a run"; then
  head -c 1000000 big.c >sparse.c
  truncate -s 2047M sparse.c
  python3 - "${one_processor[@]}" "${declex[@]}" --conditions sparse.c <<'EOF' || fail "a sparse file on one processor"
import resource, subprocess, sys, time
start = time.monotonic()
status = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL).returncode
peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
print(f"a sparse file of 2 GiB, --conditions on one processor: {time.monotonic() - start:.2f} s, peak {peak} KB")
sys.exit(0 if status == 0 and peak < 256 * 1024 else 1)
EOF
  rm -f sparse.c
fi

# Names that only POSIX file systems hold: patch applies the diff all the same.
for name in 'a "quoted" h.h' "$(printf 'line\nfeed.h')" 'back\slash.h' "$(printf 'tab\t.h')"; do
  patch_applies "$name"
done

# Past the bound of the diff's search for the fewest changes (thousands of
# changed lines), the lines from the first change to the last make one, and
# patch still makes the file.
for i in $(seq 3000); do printf 'int many_%d(void) { return 0; }\n' "$i"; done >thousands.c
"${declex[@]}" -o thousands.h thousands.c
sed -i '0~2s/many_/changed_/' thousands.h
run --check -o thousands.h thousands.c
[ "$status" -eq 1 ] && [ "$(grep -c '^-int' out)" -gt 2900 ] || fail "thousands of changes: status $status, $(grep -c '^-int' out) lines out"
patch -s thousands.h <out && "${declex[@]}" --check -o thousands.h thousands.c >/dev/null || fail "thousands of changes: patch"

# A conditional listing that needs more memory than the process may have: one
# line and status 2, not an abort, and OUT as it was. (An instrumented build
# reserves more address space than any such limit allows, so it has no such
# row.)
if ! ldd "${declex[0]}" 2>/dev/null | grep -q libasan; then
  yes 'int f(void) { return 0; }' | head -c 80000000 >huge.c
  echo "old content" >huge.h
  (ulimit -v 120000 && exec "${declex[@]}" --conditions -o huge.h huge.c) >out 2>err
  status=$?
  [ "$status" -eq 2 ] && grep -q 'memory' err && [ "$(wc -l <err)" -eq 1 ] ||
    fail "out of memory: status $status: $(cat err)"
  [ "$(cat huge.h)" = "old content" ] && [ ! -s out ] || fail "out of memory: wrote something"
  no_temporary_left . "out of memory"
  rm -f huge.c
fi

finish "declex command"
