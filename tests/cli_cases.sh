# The checks that hold for every build of the command: the listing of every
# fixture, the options, the guard, the line ends, several inputs, the
# warnings, -o onto an input, a link, a full disk or an unchanged file,
# names beyond ASCII, an edit saved to HEADER while the inputs are read, and
# a diff that patch applies for a name with a blank. Sourced by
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

# --variables: each definition of objects declared where its semicolon
# stands, with the options as the prototypes have them; a type without a
# tag is told, not listed.
printf 'int count = 0, *last;\nstatic int hidden;\nint f(void)\n{\n  int local;\n}\nstruct { int a; } anon;\n#ifdef X\nconst char *name = "x";\n#endif\nstatic int g(void) { return 0; }\n' >vars.c
crlf vars.c >vars-crlf.c
vars='extern int count, *last;$E$int f(void);$E$extern const char *name;$E$'
E='\\n'
expect "--variables" "$(listing VARS_H_ "${vars}static int g(void) ;\$E\$")" --variables vars.c
expect "--variables --no-static --extern-c" "$(listing VARS_H_ "$vars" c)" --variables --no-static --extern-c vars.c
expect "--variables --reports: the semicolon's line, the line as listed" \
  '0\textern int count, *last;\n3\tint f(void)\n8\textern const char *name;\n10\tstatic int g(void) \n' --variables --reports vars.c
expect "--variables --conditions" \
  "$(listing VARS_H_ 'extern int count, *last;$E$int f(void);$E$#ifdef X$E$extern const char *name;$E$#endif$E$')" \
  --variables --conditions --no-static vars.c
E='\\r\\n'
expect "--variables, CR LF" "$(listing VARS_CRLF_H_ "$vars")" --variables --no-static vars-crlf.c
run --variables vars.c
[ "$(tr -d '\r' <err)" = "declex: vars.c:7: a variable of a structure, union or enumeration without a tag cannot be declared elsewhere; not listed" ] ||
  fail "--variables: the untagged type's warning: got '$(cat err)'"
run vars.c
[ ! -s err ] && ! grep -q extern out || fail "without --variables: no variable and no warning: $(cat out err)"
# A text long enough to be read in parts gives the same whatever the threads.
for i in $(seq 1 2000); do cat vars.c; done >long-vars.c
run --variables -j 1 long-vars.c
cp out vars-one.h
run --variables -j 4 long-vars.c
cmp -s out vars-one.h && [ "$(grep -c '^extern int count' out)" -eq 2000 ] || fail "--variables -j 4: not the listing of -j 1"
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
for bad in 1abc a-b '' 'A B' é defined __FILE__ int class; do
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
# Long options by any unique prefix; an ambiguous one names its candidates.
"${declex[@]}" --no-static lf.c >whole.h 2>err
for shortened in --no-stat --no --no-static; do
  run "$shortened" lf.c
  [ "$status" -eq 0 ] && cmp -s out whole.h || fail "$shortened: not the listing of --no-static"
done
run --gu NAME_H lf.c
[ "$status" -eq 0 ] && grep -q '^#ifndef NAME_H' out || fail "--gu NAME_H: not --guard"
expect_error 2 "--eol, --extern-c" --e lf.c
expect_error 2 "--guard" --gu=int lf.c
expect_error 2 "--jobs" --jobs=0 lf.c
expect_error 2 "-j" -j x lf.c
expect_error 2 "-x" -x lf.c
expect_error 2 "-hV" -hV lf.c
printf '#ifdef _WIN32\nint w(void) { return 0; }\n#else\nint p(void) { return 1; }\n#endif\nint both(void) { return 2; }\n' >cond.c
# -D and -U: a name and an integer; -U a name alone.
for bad in "-D 1X" "-D N=abc" "-DN=" "-D N=1.0" "-D defined" "-D A-B" "-U N=1" "-U 2"; do
  # shellcheck disable=SC2086
  expect_error 2 "${bad:0:2}" $bad lf.c
done
expect_error 2 "-U" lf.c -U
expect_error 2 "-D" --conditions -o never.h lf.c -D 08
[ ! -e never.h ] || fail "-D 08: OUT was written"
# They decide what they settle, in each reading, the last one for a name holding.
expect "-U_WIN32 --conditions" '#ifndef COND_H_\n#define COND_H_\n\nint p(void) ;\nint both(void) ;\n\n#endif\n\n' \
  -U_WIN32 --conditions cond.c
expect "-D _WIN32 -U _WIN32 -D_WIN32=2 --reports" '1\tint w(void) \n5\tint both(void) \n' -D _WIN32 -U _WIN32 -D_WIN32=2 --reports cond.c
expect "-D_WIN32=0 --reports: defined all the same" '1\tint w(void) \n5\tint both(void) \n' -D_WIN32=0 --reports cond.c
expect "-DOTHER leaves the group as written" '1\tint w(void) \n3\tint p(void) \n5\tint both(void) \n' -DOTHER --conditions --reports cond.c
expect "-U_WIN32 --conditions --reports" '3\tint p(void) \n5\tint both(void) \n' -U_WIN32 --conditions --reports cond.c
# --comments: each comment with the listing's line ends, under its prototype's conditions.
printf '/* Both\r\n   lines. */\r\nint f(void)\r\n{\r\n}\r\n#ifdef A\r\n// Only A.\r\nint a(void) {}\r\n#endif\r\n' >doc.c
expect "--comments, CR LF" '#ifndef DOC_H_\r\n#define DOC_H_\r\n\r\n/* Both\r\n   lines. */\r\nint f(void);\r\n// Only A.\r\nint a(void) ;\r\n\r\n#endif\r\n\r\n' \
  --comments doc.c
expect "--comments --eol=lf --conditions" '#ifndef DOC_H_\n#define DOC_H_\n\n/* Both\n   lines. */\nint f(void);\n#ifdef A\n// Only A.\nint a(void) ;\n#endif\n\n#endif\n\n' \
  --comments --eol=lf --conditions doc.c
expect_error 2 "--comments" --comments --reports doc.c
"${declex[@]}" lf.c >plain.h 2>err
for jobs in "-j 1" -j3 --jobs=2 "--jobs 64"; do
  # shellcheck disable=SC2086
  run $jobs lf.c
  [ "$status" -eq 0 ] && cmp -s out plain.h || fail "$jobs: not the listing"
done
# A text long enough to be read in parts gives the same output on any
# number of threads, in both readings.
for i in $(seq 400); do cat "$fixtures/conditional_groups/input.c" "$fixtures/gnu_style/input.c"; done >long.c
for mode in "" --conditions --reports --comments; do
  # shellcheck disable=SC2086
  "${declex[@]}" -j 1 $mode long.c >one.h 2>err
  for jobs in -j2 "--jobs 64"; do
    # shellcheck disable=SC2086
    run $jobs $mode long.c
    [ "$status" -eq 0 ] && cmp -s out one.h || fail "$jobs $mode: a long text read otherwise than on one thread"
  done
done
for help in -h --he; do
  run "$help"
  [ "$status" -eq 0 ] && [ "$(tr -d '\r' <out | head -n 1)" = "Usage: declex [OPTION]... [FILE]..." ] || fail "$help: $(head -n 1 out)"
done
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

# --update=HEADER: the lines between the header's marker lines become the
# prototype lines, and every other byte stays. A row: a name, the header (a
# printf format), the arguments after --update=h.h, and the header expected
# after it, or "!" and the place (h.h:LINE) that the one error line names:
# then the status is 2 and the header is left as it was.
printf 'static int only(void) { return 0; }\n' >private.c
while IFS='|' read -r name header args want; do
  printf -- "$header" >h.h
  cp h.h h.before
  # shellcheck disable=SC2086
  run --update=h.h $args
  if [ "${want:0:1}" = '!' ]; then
    [ "$status" -eq 2 ] && [ ! -s out ] && [ "$(wc -l <err)" -eq 1 ] && grep -qF -- "${want:1}:" err ||
      fail "--update: $name: status $status, expected 2 and '${want:1}': $(cat err)"
    cmp -s h.h h.before || fail "--update: $name: a refused header was changed"
  else
    [ "$status" -eq 0 ] && [ ! -s out ] || fail "--update: $name: status $status: $(cat err)"
    printf -- "$want" | cmp -s - h.h || fail "--update: $name: got $(shown h.h)"
  fi
done <<'ROWS'
block comments, a region that shrinks|#ifndef H_H\n/* declex:begin */\nint a(void);\nint b(void);\nint c(void);\n/* declex:end */\n#endif\n|--no-static lf.c|#ifndef H_H\n/* declex:begin */\nint f(void);\nint k(int a[static 3]);\n/* declex:end */\n#endif\n
line comments with more words, a region that grows|// declex:begin: made by declex from lf.c\nint f(void);\n// declex:end (do not edit)\n|lf.c|// declex:begin: made by declex from lf.c\nint f(void);\nstatic int g(int a[static 3]) ;\nstatic inline int h(void) ;\nint k(int a[static 3]);\n// declex:end (do not edit)\n
an empty region, blanks around the markers|typedef int t;\n  /*declex:begin*/ \t\n\t// declex:end\n|--no-static lf.c|typedef int t;\n  /*declex:begin*/ \t\nint f(void);\nint k(int a[static 3]);\n\t// declex:end\n
no prototypes empty the region|/* declex:begin */\nint f(void);\n/* declex:end */\n|--no-static private.c|/* declex:begin */\n/* declex:end */\n
text after the end marker, no last line end|/* declex:begin */\n/* declex:end */ \n#endif /* H_H */|--no-static lf.c|/* declex:begin */\nint f(void);\nint k(int a[static 3]);\n/* declex:end */ \n#endif /* H_H */
a CR LF header, an LF source|#ifndef H_H\r\n/* declex:begin */\r\nold\r\n/* declex:end */\r\n#endif\r\n|--no-static lf.c|#ifndef H_H\r\n/* declex:begin */\r\nint f(void);\r\nint k(int a[static 3]);\r\n/* declex:end */\r\n#endif\r\n
an LF header, a CR LF source|/* declex:begin */\n/* declex:end */\n|--no-static crlf.c|/* declex:begin */\nint f(void);\nint k(int a[static 3]);\n/* declex:end */\n
the begin marker's line end decides|a\r\n/* declex:begin */\n/* declex:end */\r\n|--no-static crlf.c|a\r\n/* declex:begin */\nint f(void);\nint k(int a[static 3]);\n/* declex:end */\r\n
--eol=crlf in an LF header|a\n/* declex:begin */\n/* declex:end */\nb\n|--no-static --eol=crlf lf.c|a\n/* declex:begin */\nint f(void);\r\nint k(int a[static 3]);\r\n/* declex:end */\nb\n
-D and -U decide there too|/* declex:begin */\n/* declex:end */\n|--conditions -D_WIN32 cond.c|/* declex:begin */\nint w(void) ;\nint both(void) ;\n/* declex:end */\n
--conditions: the directive lines too|/* declex:begin */\n/* declex:end */\n|--conditions cond.c|/* declex:begin */\n#ifdef _WIN32\nint w(void) ;\n#else\nint p(void) ;\n#endif\nint both(void) ;\n/* declex:end */\n
--variables: theirs too|/* declex:begin */\n/* declex:end */\n|--variables --no-static vars.c|/* declex:begin */\nextern int count, *last;\nint f(void);\nextern const char *name;\n/* declex:end */\n
--extern-c: its lines right around the prototypes|/* declex:begin */\n/* declex:end */\n|--extern-c --no-static lf.c|/* declex:begin */\n#ifdef __cplusplus\nextern "C" {\n#endif\nint f(void);\nint k(int a[static 3]);\n#ifdef __cplusplus\n}\n#endif\n/* declex:end */\n
several FILEs, in order|/* declex:begin */\n/* declex:end */\n|--no-static noeol.c lf.c|/* declex:begin */\nint solo(void) ;\nint f(void);\nint k(int a[static 3]);\n/* declex:end */\n
markers that are no markers are kept as text|/* declex:begin */\n/* Lines in here, between the\n// declex:end\n   markers, are declex's. */\nint x; // declex:end\n// declex:ending\n#define M \\\n// declex:end\n"// declex:end\n/* declex:end */\n|--no-static private.c|/* declex:begin */\n/* declex:end */\n
no begin marker|/* declex: begin */\n/* declex:end */\n|lf.c|!h.h
no begin marker: a comment after code|int x; /* declex:begin */\n/* declex:end */\n|lf.c|!h.h
no end marker|/* declex:begin */\nint f(void);\n|lf.c|!h.h:1
an end before the begin|// declex:end\n// declex:begin\n// declex:end\n|lf.c|!h.h:1
a doubled begin marker|/* declex:begin */\n/* declex:begin */\n/* declex:end */\n|lf.c|!h.h:2
a doubled end marker|/* declex:begin */\n/* declex:end */\n/* declex:end */\n|lf.c|!h.h:3
two regions|/* declex:begin */\n/* declex:end */\n\n/* declex:begin */\n/* declex:end */\n|lf.c|!h.h:4
both markers on one line|/* declex:begin declex:end */\n|lf.c|!h.h:1
a byte order mark before a begin marker on the first line stays|\357\273\277/* declex:begin */\n/* declex:end */\n|--no-static lf.c|\357\273\277/* declex:begin */\nint f(void);\nint k(int a[static 3]);\n/* declex:end */\n
a NUL and bytes of 128 and above outside the region stay|\0\377\n/* declex:begin */\n/* declex:end */\n\0|--no-static lf.c|\0\377\n/* declex:begin */\nint f(void);\nint k(int a[static 3]);\n/* declex:end */\n\0
ROWS

# What --update refuses: status 2, one line that names it, nothing written.
printf '/* declex:begin */\n/* declex:end */\n' >region.h
cp region.h region.before
mkdir -p region.d
expect_error 2 "missing.h" --update=missing.h lf.c
[ ! -e missing.h ] || fail "--update of a missing header created it"
expect_error 2 "region.d" --update=region.d lf.c
expect_error 2 "missing.c" --update=region.h lf.c missing.c
expect_error 2 "-o" --update=region.h -o other.h lf.c
expect_error 2 "-o" -o - --update=region.h lf.c
expect_error 2 "--guard" --update=region.h --guard=G lf.c
expect_error 2 "--reports" --update=region.h --reports lf.c
expect_error 2 "--update" --update= lf.c
expect_error 2 "--update" --update=- lf.c
expect_error 2 "--check" --check lf.c
expect_error 2 "--check" --check -o - lf.c
expect_error 2 "region.h" --update=region.h region.h
cmp -s region.h region.before || fail "a refused --update changed the header"
[ ! -e other.h ] || fail "--update with -o wrote OUT"
no_temporary_left . "a refused --update"

# An unchanged header is not written: its time and inode stay. A changed one
# is replaced, and only the region differs.
printf '#ifndef KEPT_H\n#define KEPT_H\n/* declex:begin */\n/* declex:end */\n#endif\n' >kept.h
"${declex[@]}" --update=kept.h --no-static lf.c
touch -d '2001-02-03 04:05:06' kept.h
before=$(stat -c '%Y %i' kept.h)
run --update=kept.h --no-static lf.c
[ "$status" -eq 0 ] && [ "$(stat -c '%Y %i' kept.h)" = "$before" ] || fail "--update wrote an unchanged header"
run --update=kept.h lf.c
[ "$status" -eq 0 ] && [ "$(stat -c %Y kept.h)" != "${before%% *}" ] && grep -q '^static inline int h' kept.h ||
  fail "--update did not replace a changed header"
no_temporary_left . "--update"

# An edit saved to HEADER while the inputs are read is never undone: the run
# ends with status 2 and its message, and HEADER stays as the other writer
# left it. The input is a pipe whose first part is more than the pipe holds,
# so that once that part is written the run is reading it, HEADER read.
head -c 1000000 /dev/zero | tr '\0' '\n' >filler.c
mine='/* mine */\n/* declex:begin */\n/* declex:end */\n'
while IFS='|' read -r name edit; do
  printf -- "$mine" >edited.h
  { cat filler.c; eval "$edit"; cat lf.c; } | "${declex[@]}" --update=edited.h - >out 2>err
  status=$?
  [ "$status" -eq 2 ] && [ "$(tr -d '\r' <err)" = "declex: edited.h changed while it was read; nothing is written" ] ||
    fail "$name: status $status: $(cat err)"
  grep -q EDIT edited.h && ! grep -q 'int f' edited.h && [ ! -s out ] || fail "$name: the edit was undone: $(shown edited.h)"
  no_temporary_left . "$name"
done <<'ROWS'
an edit in place, the size kept|printf '/* EDIT */\n/* declex:begin */\n/* declex:end */\n' >edited.h
an edit in place, a line added|printf '/* mine */\n#define EDITED 1\n/* declex:begin */\n/* declex:end */\n' >edited.h
an edit saved by rename|printf '/* EDITED */\n/* declex:begin */\n/* declex:end */\n' >edited.new && mv edited.new edited.h
ROWS
rm -f filler.c

# --check writes nothing: 0 and no output when the file holds what would be
# written, 1 and a unified diff on standard output when not, 2 on an error.
printf '#ifndef CHECKED_H\n/* Greets. */\n#define GREETING "hi"\n/* declex:begin */\nint f(void);\nstatic int g(int a[static 3]) ;\n/* declex:end */\n#endif\n' >checked.h
cp checked.h checked.before
touch -d '2001-02-03 04:05:06' checked.h
before=$(stat -c '%Y %i' checked.h)
run --check --update=checked.h lf.c
[ "$status" -eq 1 ] || fail "--check of a stale header: status $status: $(cat err)"
printf -- '--- checked.h\n+++ checked.h (declex)\n@@ -4,5 +4,7 @@\n /* declex:begin */\n int f(void);\n static int g(int a[static 3]) ;\n+static inline int h(void) ;\n+int k(int a[static 3]);\n /* declex:end */\n #endif\n' |
  cmp -s - out || fail "--check: not the expected diff: $(shown out)"
[ "$(stat -c '%Y %i' checked.h)" = "$before" ] && cmp -s checked.h checked.before || fail "--check wrote the header"
patch -s -o patched.h checked.h <out >/dev/null 2>&1 || fail "--check: patch does not take the diff"
"${declex[@]}" --update=checked.h lf.c
cmp -s patched.h checked.h || fail "--check: the patched header is not what --update writes"
run --check --update=checked.h lf.c
[ "$status" -eq 0 ] && [ ! -s out ] && [ ! -s err ] || fail "--check of a current header: status $status: $(cat out err)"
printf '/* declex:begin */\n' >unmarked.h
expect_error 2 "unmarked.h:1" --check --update=unmarked.h lf.c
expect_error 2 "missing.h" --check --update=missing.h lf.c
expect_error 2 "missing.c" --check --update=checked.h missing.c
expect_error 2 "region.d" --check -o region.d lf.c
# OUT that is an input is refused as for a write, though --check writes nothing.
expect_error 2 "also an input" --check -o lf.c lf.c
# With -o: the whole listing; a missing OUT is stale, and the diff makes it.
"${declex[@]}" -o listed.h lf.c
run --check -o listed.h lf.c
[ "$status" -eq 0 ] && [ ! -s out ] || fail "--check -o of a current OUT: status $status"
run --check -o listed.h --no-static lf.c
[ "$status" -eq 1 ] && grep -q '^-static inline int h(void) ;$' out || fail "--check -o of a stale OUT: status $status"
run --check -o absent.h lf.c
[ "$status" -eq 1 ] && [ ! -e absent.h ] && [ "$(sed -n 3p out)" = '@@ -0,0 +1,10 @@' ] ||
  fail "--check -o of a missing OUT: status $status: $(shown out)"
patch -s -p0 <out >/dev/null 2>&1 && "${declex[@]}" --check -o absent.h lf.c >/dev/null ||
  fail "--check -o: patch does not make the missing OUT"
# A header that may not be written is checked all the same.
cp checked.before readonly-checked.h
chmod 444 readonly-checked.h
run --check --update=readonly-checked.h lf.c
[ "$status" -eq 1 ] && [ -s out ] || fail "--check of a read-only header: status $status: $(cat err)"
no_temporary_left . "--check"

# The diff has diff -u's hunks (changes far apart, a last line without a line
# end, CR LF lines), and patch turns the old file into the new one.
for i in $(seq 40); do printf 'int fn%d(void) { return %d; }\n' "$i" "$i"; done >many.c
# Changes 6 lines apart share a hunk, 7 apart do not.
sed -e 's/fn3(/fn3x(/' -e 's/fn10(/fn10x(/' -e '/fn20(/d' -e 's/fn28(/fn28x(/' -e 's/fn35(/renamed(/' many.c >many2.c
printf 'int added(void) { return 0; }\n' >>many2.c
printf '/* declex:begin */\n/* declex:end */\n' >many.h
"${declex[@]}" --update=many.h many.c
# A row: a name, the header (a printf format, or @FILE), the arguments.
while IFS='|' read -r name header args; do
  if [ "${header:0:1}" = @ ]; then cp "${header:1}" old.h; else printf -- "$header" >old.h; fi
  cp old.h updated.h
  # shellcheck disable=SC2086
  "${declex[@]}" --update=updated.h $args || fail "diff: $name: --update failed"
  cp old.h checked-old.h
  # shellcheck disable=SC2086
  run --check --update=checked-old.h $args
  [ "$status" -eq 1 ] || fail "diff: $name: status $status"
  diff -u old.h updated.h | tail -n +3 >gnu.diff
  tail -n +3 out | cmp -s - gnu.diff || fail "diff: $name: not diff -u's hunks: $(shown out) against $(shown gnu.diff)"
  patch -s checked-old.h <out >/dev/null 2>&1 && cmp -s checked-old.h updated.h || fail "diff: $name: patch does not apply it"
done <<'ROWS'
an empty region filled|/* declex:begin */\n/* declex:end */\n|many.c
hunks apart and hunks merged, in a long region|@many.h|many2.c
changes near a last line without a line end|a\n/* declex:begin */\nint f(void);\n/* declex:end */\n#endif|lf.c
a CR LF header|a\r\n/* declex:begin */\r\nint f(void);\r\nint g(void);\r\n/* declex:end */\r\nb\r\nc\r\nd\r\ne\r\n|--no-static crlf.c
ROWS
# With -o: the extern "C" lines join a listing next to its blank lines, and
# the hunk shows them where diff -u does.
"${declex[@]}" -o plain.h lf.c
"${declex[@]}" --guard=PLAIN_H_ --extern-c lf.c >framed.h
run --check -o plain.h --extern-c lf.c
diff -u plain.h framed.h | tail -n +3 >gnu.diff
[ "$status" -eq 1 ] && tail -n +3 out | cmp -s - gnu.diff || fail "diff: -o: not diff -u's hunks: $(shown out)"
patch -s plain.h <out >/dev/null 2>&1 && cmp -s plain.h framed.h || fail "diff: -o: patch does not apply it"

# The diff names the file as diff -u does, so that patch applies it whatever
# the name: in double quotes with C escapes, and a tab after it, when the
# name holds a blank, a quote, a backslash or a control character.
# patch_applies NAME: to HEADER's region, and to a missing OUT, which it makes.
patch_applies() {
  local name=$1
  printf '/* declex:begin */\n/* declex:end */\n' >"$name"
  run --check --update="$name" lf.c
  [ "$status" -eq 1 ] && patch -s <out >/dev/null 2>&1 && "${declex[@]}" --check --update="$name" lf.c >/dev/null ||
    fail "diff of $(printf %q "$name"): patch does not apply it: $(shown out)"
  rm -f "$name"
  run --check -o "$name" lf.c
  [ "$status" -eq 1 ] && patch -s -p0 <out >/dev/null 2>&1 && "${declex[@]}" --check -o "$name" lf.c >/dev/null ||
    fail "diff of $(printf %q "$name"), missing: patch does not make it: $(shown out)"
  rm -f "$name"
}
patch_applies 'my h.h'
printf '/* declex:begin */\n/* declex:end */\n' >'my h.h'
run --check --update='my h.h' lf.c
[ "$(head -n 2 out)" = "$(printf -- '--- "my h.h"\t\n+++ "my h.h"\t(declex)')" ] || fail "diff of 'my h.h': $(shown out)"
rm -f 'my h.h'
