# The checks that hold for every build of the command: the listing of every
# fixture, the options, the guard, the line ends, several inputs, the
# warnings, -o onto an input, a link, a full disk or an unchanged file, and
# names beyond ASCII. Sourced by
# cli_test.sh and tests/addin/declex_exe_test.sh after check_prologue.sh, with
# $fixtures set.

# A CR LF document named foo.c gives the dialog's listing byte for byte, from
# the file and from standard input; an LF one gives the same lines with LF.
for dir in "$fixtures"/*/; do
  crlf "$dir/input.c" >foo.c
  run foo.c
  [ "$status" -eq 0 ] && cmp -s out "$dir/expected.h" || fail "$dir: CR LF foo.c: listing differs from expected.h"
  "${declex[@]}" <foo.c >stdin.h 2>/dev/null && cmp -s stdin.h "$dir/expected.h" || fail "$dir: standard input"
  "${declex[@]}" - <foo.c >dash.h 2>/dev/null && cmp -s dash.h "$dir/expected.h" || fail "$dir: '-'"
  run --guard=FOO_H_ "$dir/input.c"
  tr -d '\r' <"$dir/expected.h" | cmp -s - out || fail "$dir: LF input: not the listing with LF"
done

printf 'int f(void)\n{\n}\nstatic int\ng(int a[static 3]) {\n}\nstatic inline int h(void) { return 0; }\nint k(int a[static 3])\n{\n}\n' >lf.c
crlf lf.c >crlf.c
printf 'int solo(void) { return 1; }' >noeol.c
printf 'int f(void)\n{\n}\n' | crlf /dev/stdin >first.c

all='int f(void);$E$static int g(int a[static 3]) ;$E$static inline int h(void) ;$E$int k(int a[static 3]);$E$'
public='int f(void);$E$int k(int a[static 3]);$E$'
# listing GUARD LINES [EXTERN_C] with E the line end: the whole listing.
listing() {
  local open='' close=''
  if [ -n "${3:-}" ]; then
    open='#ifdef __cplusplus$E$extern "C" {$E$#endif$E$$E$'
    close='$E$#ifdef __cplusplus$E$}$E$#endif$E$'
  fi
  printf '%s' "#ifndef $1\$E\$#define $1\$E\$\$E\$$open$2$close\$E\$#endif\$E\$\$E\$" | sed "s/\\\$E\\\$/$E/g"
}

# Each option alone and together: name, expected bytes, arguments.
E='\\n'
expect "LF input: LF, guard from FILE" "$(listing LF_H_ "$all")" lf.c
expect "--no-static" "$(listing LF_H_ "$public")" --no-static lf.c
expect "--extern-c" "$(listing LF_H_ "$all" c)" --extern-c lf.c
expect "--guard=NAME" "$(listing MY_GUARD "$all")" --guard=MY_GUARD lf.c
expect "--guard NAME" "$(listing _Reserved_is_the_user_s_choice "$all")" --guard _Reserved_is_the_user_s_choice lf.c
expect "--eol=lf on CR LF" "$(listing CRLF_H_ "$all")" --eol=lf crlf.c
expect "standard input keeps FOO_H_" "$(listing FOO_H_ "$all")" - <lf.c
expect "every option at once, LF" "$(listing G "$public" c)" --no-static --extern-c --guard=G crlf.c --eol lf
expect "--conditions on a text without conditionals" "$(listing G "$public" c)" --conditions --no-static --extern-c --guard=G lf.c
expect "several inputs: one guard, the first names it, in order" \
  "$(listing LF_H_ "${public}int solo(void) ;\$E\$")" --no-static lf.c noeol.c
E='\\r\\n'
expect "CR LF input" "$(listing CRLF_H_ "$all")" crlf.c
expect "--eol=crlf on LF" "$(listing LF_H_ "$all")" --eol=crlf lf.c
expect "--eol crlf" "$(listing LF_H_ "$public" c)" --eol crlf --no-static --extern-c lf.c
expect "no line end at all: CR LF" "$(listing NOEOL_H_ 'int solo(void) ;$E$')" noeol.c
expect "the first input decides the line end" "$(listing FIRST_H_ "int f(void);\$E\$$public")" first.c --no-static lf.c
expect "--conditions, CR LF" "$(listing CRLF_H_ "$all" c)" --conditions --extern-c crlf.c
E='\\n'
expect "--reports: LF, no frame" '1\tint f(void)\n4\tstatic int g(int a[static 3]) \n6\tstatic inline int h(void) \n8\tint k(int a[static 3])\n' --reports crlf.c
expect "--reports --no-static --eol=crlf" '1\tint f(void)\r\n8\tint k(int a[static 3])\r\n' --reports --no-static --eol=crlf lf.c
expect "--reports with several FILEs: the name first" '-\t0\tint solo(void) \nlf.c\t1\tint f(void)\nlf.c\t8\tint k(int a[static 3])\n' \
  --reports --no-static - lf.c <noeol.c

# The guard: --guard, else OUT's file name, else the first FILE's.
mkdir -p src include
cp lf.c src/my-util.c
cp lf.c src/2nd.c
while read -r want args; do
  # shellcheck disable=SC2086
  run $args
  [ "$status" -eq 0 ] || fail "guard: declex $args: status $status: $(cat err)"
  [ "$(head -n 1 out)" = "#ifndef $want" ] && [ "$(sed -n 2p out)" = "#define $want" ] ||
    fail "guard: declex $args: expected $want, got $(head -n 2 out)"
done <<'ROWS'
MY_UTIL_H_ src/my-util.c
MY_UTIL_H_ ./src/../src/my-util.c lf.c
H_2ND_H_ src/2nd.c
LF_H_ lf.c src/my-util.c
ROWS
while read -r want out args; do
  # shellcheck disable=SC2086
  run -o "$out" $args
  [ "$status" -eq 0 ] && [ "$(head -n 1 "$out")" = "#ifndef $want" ] || fail "guard: declex -o $out $args: expected $want, got $(head -n 1 "$out")"
done <<'ROWS'
MY_UTIL_H_ include/my-util.h lf.c
MY_UTIL_H_ include/my-util.h src/2nd.c
H_2ND_H_ include/2nd.hpp lf.c
H__HIDDEN_H_ include/_hidden.h lf.c
OWN include/my-util.h --guard=OWN lf.c
ROWS

# Errors: status 2, one line naming what failed, nothing written.
for bad in 1abc a-b '' 'A B' é defined __FILE__; do
  expect_error 2 "--guard" --guard="$bad" lf.c
done
expect_error 2 "--guard" lf.c --guard
expect_error 2 "--eol" --eol=cr lf.c
expect_error 2 "--eol" --eol CRLF lf.c
expect_error 2 "--reports" --reports=yes lf.c
expect_error 2 "-o" -o '' lf.c
expect_error 2 "--output" --output= lf.c
expect_error 2 "standard input" - lf.c - <lf.c
expect_error 2 "--bogus" --bogus lf.c
expect_error 2 "missing.c" lf.c missing.c
expect_error 2 "日本-missing.c" 日本-missing.c
echo "old content" >keep.h
expect_error 2 "missing.c" -o keep.h lf.c missing.c crlf.c
[ "$(cat keep.h)" = "old content" ] || fail "a missing input in the middle touched OUT"
expect_error 2 "missing.c" -o new.h lf.c missing.c
[ ! -e new.h ] || fail "a missing input in the middle created OUT"
expect_error 2 "src" lf.c src crlf.c
no_temporary_left . "a missing input"

# Warnings: one line per construct left open, counted from 1; the listing is
# written all the same, with status 0.
while IFS='|' read -r text want; do
  printf "$text" >open.c
  run open.c
  [ "$status" -eq 0 ] || fail "warning: $text: status $status"
  # Windows writes its messages with CR LF.
  [ "$(tr -d '\r' <err)" = "$(printf "$want")" ] || fail "warning: $text: got '$(cat err)', expected '$(printf "$want")'"
  grep -q '^#endif' out || fail "warning: $text: no listing"
done <<'ROWS'
int f(void)\n{\n}\n|
int a;\n\nint f(void)\n{\n  if (x) {\n  }\n|declex: open.c:4: the body that opens here does not end; functions after it are missing
int a;\r\n/* never\r\nclosed|declex: open.c:2: the comment that opens here does not end
int f(void) {\n s = "abc\n}\n|declex: open.c:1: the body that opens here does not end; functions after it are missing\ndeclex: open.c:2: the string literal that opens here does not end
int f(void)\n{\n\n c = '|declex: open.c:2: the body that opens here does not end; functions after it are missing\ndeclex: open.c:4: the character literal that opens here does not end
struct s {\n int a;\n|declex: open.c:1: the brace that opens here is never closed
int a;\n}\nint f(void)\n{\n}\n|declex: open.c:2: this closing brace matches no opening one
ROWS
printf 'int f(void)\n{\n' >unended.c
run - unended.c <unended.c
grep -qF 'declex: standard input:2: the body' err && grep -qF 'declex: unended.c:2: the body' err ||
  fail "warnings name each input: $(cat err)"
run --help
grep -q 'warning' out || fail "--help says nothing of the warnings"

# -o never replaces an input, by any name.
cp lf.c a.c
mkdir -p x
cp lf.c x/b.c
for args in "-o a.c a.c" "-o ./a.c lf.c x/../a.c" "-o x/./b.c x/b.c" "-o a.c -"; do
  # shellcheck disable=SC2086
  run $args <a.c
  [ "$status" -eq 2 ] && grep -q 'input' err || fail "declex $args: OUT is an input: status $status $(cat err)"
  cmp -s a.c lf.c && cmp -s x/b.c lf.c || fail "declex $args: an input was changed"
done
no_temporary_left . "-o onto an input"

# An unchanged OUT is not written: its time and inode stay; a changed one is.
"${declex[@]}" -o same.h lf.c
touch -d '2001-02-03 04:05:06' same.h
before=$(stat -c '%Y %i' same.h)
run -o same.h lf.c
[ "$status" -eq 0 ] && [ "$(stat -c '%Y %i' same.h)" = "$before" ] || fail "an unchanged OUT was written"
run -o same.h --extern-c lf.c
[ "$status" -eq 0 ] && grep -q 'extern "C"' same.h || fail "a changed OUT was not replaced"
no_temporary_left . "-o onto an unchanged OUT"

# -o onto what exists: each row prepares a folder of its own, runs the
# command there and checks what must hold. $from, when set, is standard input
# (a name in that folder).
# o_case NAME PREPARE STATUS CHECK ARGS...
o_case() {
  local name=$1 prepare=$2 want=$3 check=$4
  shift 4
  local dir
  dir=$(mktemp -d "$work/o.XXXX")
  cp lf.c "$dir/lf.c"
  (cd "$dir" && eval "$prepare") || { fail "$name: could not prepare"; return; }
  (cd "$dir" && timeout 60 "${declex[@]}" "$@" <"${from:-/dev/null}" >out 2>err)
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
from=lf.c o_case "standard input holds OUT's bytes, but is another file" 'cp lf.c copy.h' 0 "$listed copy.h" -o copy.h -
o_case "an empty OUT name" ':' 2 '[ ! -s out ]' -o '' lf.c
o_case "a link's target is replaced, the link stays" 'echo old >t.h && ln -s t.h l.h' 0 "[ -L l.h ] && $listed t.h" -o l.h lf.c
o_case "a relative link in another folder" 'mkdir d && echo old >t.h && ln -s ../t.h d/l.h' 0 "[ -L d/l.h ] && $listed t.h" -o d/l.h lf.c
o_case "a chain of links" 'echo old >t.h && ln -s t.h l1 && ln -s l1 l2' 0 "[ -L l2 ] && [ -L l1 ] && $listed t.h" -o l2 lf.c
o_case "names beyond ASCII" 'cp lf.c 日本.c' 0 "$listed 日本.h && grep -q '^#ifndef H________H_' 日本.h" -o 日本.h 日本.c
o_case "a full disk" ':' 2 'grep -q "No space left on device" err' -o /dev/full lf.c
# Past MAX_PATH with the new file's name beside OUT, within it without.
long=$(printf 'folder%.0s' $(seq 41))
o_case "a long path" "mkdir $long" 0 "$listed $long/x.h" -o "$long/x.h" lf.c
o_case "a long path, replaced" "mkdir $long && echo old >$long/x.h" 0 "$listed $long/x.h" -o "$long/x.h" lf.c

# A disk that fills up as the listing is written: a small file system, where
# the test may mount one. The old OUT stays, and nothing else is left.
mkdir small
if [ "$(id -u)" -eq 0 ] && mount -t tmpfs -o size=32k declex-test small 2>/dev/null; then
  for i in $(seq 3000); do printf 'int function_number_%d(void) { return 0; }\n' "$i"; done >fills.c
  echo "old content" >small/keep.h
  run -o small/keep.h fills.c
  [ "$status" -eq 2 ] && grep -q 'No space left on device' err || fail "a full disk: status $status: $(cat err)"
  [ "$(ls -A small)" = keep.h ] && [ "$(cat small/keep.h)" = "old content" ] || fail "a full disk: left $(ls -A small)"
  umount small
else
  echo "SKIP: a full disk needs a file system that the test may mount"
fi
