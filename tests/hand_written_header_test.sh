#!/usr/bin/env bash
# The example of a hand-written header (examples/hand-written-header): its
# Makefile builds it with -Wall -Werror, keeps the prototypes between the
# markers current and nothing else, compiles main.c again only when a
# prototype changed, settles (make -q), and its check fails on a stale header.
# Usage: hand_written_header_test.sh DECLEX EXAMPLE_FOLDER
declex=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
example=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/check_prologue.sh"

cp -r "$example" project
cd project || exit 1
export LC_ALL=C  # the compiler's messages as the checks read them
# The example's own flags (-Wall -Werror), not those of a package build.
unset CFLAGS CPPFLAGS LDFLAGS
m() { make DECLEX="$declex" "$@" >log 2>&1; }
# The header without its region: what --update must never change.
outside() { sed '/declex:begin/,/declex:end/{/declex:/!d}' greet.h; }
outside >outside.before
expected=$(printf 'Hello, Ann!\nBonjour, Ann!\nHallo, Ann!')

m || fail "make: $(tail -n 20 log)"
[ "$(./greeter Ann)" = "$expected" ] || fail "greeter says $(./greeter Ann)"
m check || fail "make check of the header as it is committed: $(cat log)"
m -q || fail "make -q after a build: not up to date"

# A touched source runs declex and compiles greet.c alone; the header stays.
before=$(stat -c '%Y %i' greet.h main.o)
sleep 1.1
touch greet.c
m || fail "make after touching greet.c: $(tail -n 20 log)"
grep -q -- '--update=greet.h' log && grep -q 'greet.o greet.c' log || fail "a touched source did not run declex: $(cat log)"
[ "$(stat -c '%Y %i' greet.h main.o)" = "$before" ] || fail "an unchanged header was written, or main.c compiled again: $(cat log)"
m -q || fail "make -q after touching greet.c: not up to date"

# A new function: its prototype joins the region, main.c is compiled again,
# and every line outside the region stays.
sleep 1.1
printf '\nint greet_languages(void)\n{\n    return 3;\n}\n' >>greet.c
m || fail "make after a new function: $(tail -n 20 log)"
grep -qx 'int greet_languages(void);' greet.h || fail "the new prototype is not in the region: $(cat greet.h)"
grep -q 'main.o main.c' log || fail "a changed prototype did not compile main.c again: $(cat log)"
outside | cmp -s - outside.before || fail "--update changed the header outside its region: $(diff outside.before greet.h)"
m -q || fail "make -q after a new function: not up to date"

# The check for CI: a stale header fails it, with the diff, and is not written.
printf '\nvoid greet_all(const char *name)\n{\n    greet(GREET_ENGLISH, name);\n}\n' >>greet.c
cp greet.h stale.h
if m check; then fail "make check passed a stale header"; fi
grep -qx '+void greet_all(const char \*name);' log || fail "make check did not show the diff: $(cat log)"
cmp -s greet.h stale.h || fail "make check wrote the header"

# What the build catches: a static prototype in the region.
"$declex" --update=greet.h greet.c
if make DECLEX=true >log 2>&1; then fail "a static prototype in the header built"; fi
grep -q "declared 'static' but never defined" log || fail "a static prototype: not the expected error: $(tail -n 5 log)"

finish "hand-written header"
