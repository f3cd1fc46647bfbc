#!/usr/bin/env bash
# The example project of generated headers, built with CMake and with make,
# and one of its headers in a C++ caller:
# it compiles with -Wall -Werror and runs; a header whose body alone changed
# rebuilds no includer; a shared guard or a static prototype fails the build.
# Usage: example_project_test.sh DECLEX EXAMPLE_FOLDER
declex=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
example=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/check_prologue.sh"

expected=$(printf 'Hello, two words!\n2 words')
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)

cmake -S "$example" -B cmake "${generator[@]}" -DDECLEX="$declex" >log 2>&1 && cmake --build cmake >>log 2>&1 ||
  fail "CMake build: $(tail -n 20 log)"
[ "$(cmake/greeter 'two words')" = "$expected" ] || fail "CMake build: greeter says $(cmake/greeter 'two words')"
grep -q '^#ifndef GREET_H_' cmake/greet.h && grep -q '^#ifndef WORDS_H_' cmake/words.h || fail "the headers' guards"

# The sources are touched, not changed: the headers stay as they were, and
# main.c is not compiled again.
if [ ${#generator[@]} -ne 0 ]; then
  cp -r "$example" copy
  cmake -S copy -B incremental "${generator[@]}" -DDECLEX="$declex" >log 2>&1 && cmake --build incremental >>log 2>&1 ||
    fail "CMake build of the copy: $(tail -n 20 log)"
  main_object=$(find incremental -name 'main.c.o')
  before=$(stat -c %Y.%N "$main_object" incremental/words.h)
  sleep 1.1
  touch copy/words.c copy/greet.c
  cmake --build incremental -- -d explain >log 2>&1 || fail "the incremental build: $(tail -n 20 log)"
  grep -q 'Generating words.h' log || fail "the touched source did not run declex: $(cat log)"
  [ "$(stat -c %Y.%N "$main_object" incremental/words.h)" = "$before" ] ||
    fail "an unchanged header was written, or main.c compiled again: $(cat log)"
fi

# What the build catches: a guard shared by both headers, a static prototype.
for options in "--no-static;--guard=FOO_H_" ""; do
  rm -rf faulty
  if cmake -S "$example" -B faulty "${generator[@]}" -DDECLEX="$declex" "-DDECLEX_OPTIONS=$options" >log 2>&1 &&
    cmake --build faulty >>log 2>&1; then
    fail "declex '$options' built: the example would not catch it"
  fi
done

# With --extern-c a C++ caller links against the C functions.
if command -v c++ >/dev/null; then
  mkdir cxx
  "$declex" --no-static --extern-c -o cxx/greet.h "$example/greet.c" &&
    cc -std=c99 -Wall -Werror -Icxx -c "$example/greet.c" -o cxx/greet.o &&
    printf '#include "greet.h"\nint main() { greet("C++"); return 0; }\n' >cxx/main.cpp &&
    c++ -Wall -Werror -Icxx cxx/main.cpp cxx/greet.o -o cxx/greeter >log 2>&1 &&
    [ "$(cxx/greeter)" = "Hello, C++!" ] || fail "--extern-c: a C++ caller does not link: $(cat log)"
fi

# The make rule of the README.
cp -r "$example" make
rm -rf make/build
make -C make DECLEX="$declex" >log 2>&1 || fail "make: $(tail -n 20 log)"
[ "$(make/greeter 'two words')" = "$expected" ] || fail "make: greeter says $(make/greeter 'two words')"

finish "example project"
