#!/usr/bin/env bash
# The example project of generated headers, built with CMake (under the Ninja
# and the Unix Makefiles generators) and with make, and one of its headers in
# a C++ caller: it compiles with -Wall -Werror and runs; each build settles
# (once built it does nothing, a source whose body alone changed runs declex
# and compiles that source alone, a changed prototype compiles the includer
# too, and a deleted header is made again); a shared guard or a static
# prototype fails the build.
# Usage: example_project_test.sh DECLEX EXAMPLE_FOLDER PACKAGE_FOLDER (its declexConfig.cmake)
declex=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
example=$(cd "$2" && pwd)
package=$(cd "$3" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/check_prologue.sh"

expected=$(printf 'Hello, two words!\n2 words')

# what_ran LOG: the headers that declex made and the objects compiled, as a
# build's output names them (CMake's messages, or make's commands), sorted.
what_ran() {
  grep -oE 'Generating [a-z]+\.h|[a-z]+\.c\.o|-o [a-z]+\.[ho] ' "$1" |
    sed -E 's/^Generating //; s/^-o //; s/ $//; s/\.c\.o$/.o/' | sort -u | tr '\n' ' ' | sed 's/ $//'
}

# step WHAT WANT BUILD...: runs BUILD, which must make what WANT names;
# BUILD_CHECK, when set, is a command that must succeed after it (make -q).
step() {
  local what=$1 want=$2
  shift 2
  "$@" >log 2>&1 || { fail "$name, $what: the build failed: $(tail -n 20 log)"; return; }
  [ "$(what_ran log)" = "$want" ] || fail "$name, $what: the build ran '$(what_ran log)', expected '$want'"
  [ -z "${BUILD_CHECK:-}" ] || eval "$BUILD_CHECK" || fail "$name, $what: $BUILD_CHECK says the build is not up to date"
}

# settles NAME SOURCES BUILD...: the first build with BUILD (a command) of
# the copy SOURCES, then the changes that must each rebuild what they say.
settles() {
  local name=$1 sources=$2
  shift 2
  step "the first build" "greet.h greet.o main.o words.h words.o" "$@"
  step "a build right after it" "" "$@"
  sleep 1.1
  touch "$sources/greet.c"
  step "greet.c touched" "greet.h greet.o" "$@"
  step "the build after that" "" "$@"
  sleep 1.1
  printf 'int greetings(void)\n{\n    return 1;\n}\n' >>"$sources/greet.c"
  step "a function added to greet.c" "greet.h greet.o main.o" "$@"
  step "the build after that" "" "$@"
  rm "$build_folder/greet.h"
  step "greet.h deleted" "${DELETED_WANT:-greet.h greet.o main.o}" "$@"
  [ -s "$build_folder/greet.h" ] || fail "$name: a deleted greet.h was not made again"
  step "the build after that" "" "$@"
}

# fresh_copy FOLDER: the example's sources alone, without what a build in
# place may have left there.
fresh_copy() {
  mkdir "$1" && cp "$example"/CMakeLists.txt "$example"/Makefile "$example"/*.c "$1"/
}

generators=("Unix Makefiles")
need ninja "the CMake build with Ninja" && generators+=(Ninja)
for generator in "${generators[@]}"; do
  tree=${generator// /-}
  fresh_copy "$tree-sources"
  cmake -S "$tree-sources" -B "$tree" -G "$generator" -Ddeclex_DIR="$package" >log 2>&1 ||
    { fail "CMake with $generator: $(tail -n 20 log)"; continue; }
  build_folder=$tree settles "CMake with $generator" "$tree-sources" cmake --build "$tree"
  [ "$("$tree/greeter" 'two words')" = "$expected" ] || fail "CMake with $generator: greeter says $("$tree/greeter" 'two words')"
  grep -q '^#ifndef GREET_H_' "$tree/greet.h" && grep -q '^#ifndef WORDS_H_' "$tree/words.h" ||
    fail "CMake with $generator: the headers' guards"
done

# What the build catches: a guard shared by both headers, a static prototype.
for options in "--no-static;--guard=FOO_H_" ""; do
  rm -rf faulty
  if cmake -S "$example" -B faulty -Ddeclex_DIR="$package" "-DDECLEX_OPTIONS=$options" >log 2>&1 &&
    cmake --build faulty >>log 2>&1; then
    fail "declex '$options' built: the example would not catch it"
  fi
done

# With --extern-c a C++ caller links against the C functions.
if need c++ "a C++ caller"; then
  mkdir cxx
  "$declex" --no-static --extern-c -o cxx/greet.h "$example/greet.c" &&
    cc -std=c99 -Wall -Werror -Icxx -c "$example/greet.c" -o cxx/greet.o &&
    printf '#include "greet.h"\nint main() { greet("C++"); return 0; }\n' >cxx/main.cpp &&
    c++ -Wall -Werror -Icxx cxx/main.cpp cxx/greet.o -o cxx/greeter >log 2>&1 &&
    [ "$(cxx/greeter)" = "Hello, C++!" ] || fail "--extern-c: a C++ caller does not link: $(cat log)"
fi

# The make rule of the README, one job at a time and in parallel: make -q
# agrees after every build.
for jobs in 1 4; do
  fresh_copy "make-j$jobs"
  BUILD_CHECK="make -q --no-print-directory -C make-j$jobs DECLEX=\"\$declex\"" build_folder=make-j$jobs \
    DELETED_WANT="greet.o main.o" \
    settles "make -j$jobs" "make-j$jobs" make -j"$jobs" -C "make-j$jobs" DECLEX="$declex"
done
fresh_copy make
make -C make DECLEX="$declex" >log 2>&1 || fail "make: $(tail -n 20 log)"
[ "$(make/greeter 'two words')" = "$expected" ] || fail "make: greeter says $(make/greeter 'two words')"
# A header deleted after its stamp was made is made again.
rm make/greet.h
make -C make DECLEX="$declex" >log 2>&1 && [ -s make/greet.h ] || fail "make: a deleted header: $(tail -n 20 log)"

finish "example project"
