#!/usr/bin/env bash
# The packages as users get them: builds them twice (tools/package.sh),
# which must give the same bytes, then checks the Debian package's contents
# and version; that declex.dll from the
# zip loads in vchost under Wine and shows the dialog's listing of
# examples/hello.c; and that declex.exe from the zip writes the same bytes
# as the packaged command with --eol=crlf. Under CI (CI=true, as root) the
# Debian package is also installed with apt-get, used (the manual page, the
# completion, the README's examples with find_package(declex)), and removed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/package.sh
echo "== the packages"
# Two builds of one commit give the same bytes: the packages of a second run.
if [ "${DECLEX_PACKAGES_ONCE:-}" != 1 ]; then
  rm -rf build/dist-first && cp -r build/dist build/dist-first
  bash tools/package.sh >build/package-second.log 2>&1 || { tail -n 30 build/package-second.log; exit 1; }
fi
version=$(sed -n 's/^project(declex VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
dist=build/dist
work=build/package/check
rm -rf "$work"
mkdir -p "$work"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

if [ -d build/dist-first ]; then
  for file in build/dist-first/*; do
    cmp -s "$file" "build/dist/${file##*/}" || fail "two runs of tools/package.sh differ in ${file##*/}"
  done
  rm -rf build/dist-first
fi

# The Debian package: its version, the command, its manual page, the licence.
deb=$(ls "$dist"/declex_"$version"_*.deb)
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$deb: version $(dpkg-deb -f "$deb" Version)"
dpkg-deb -c "$deb" >"$work/contents"
for file in ./usr/bin/declex ./usr/share/man/man1/declex.1.gz ./usr/share/doc/declex/copyright \
  ./usr/share/bash-completion/completions/declex ./usr/share/cmake/declex/declexConfig.cmake \
  ./usr/share/cmake/declex/declexConfigVersion.cmake; do
  grep -q " $file\$" "$work/contents" || fail "$deb holds no $file"
done
dpkg-deb -x "$deb" "$work/deb"
declex=$work/deb/usr/bin/declex
[ "$("$declex" --version | head -n 1)" = "declex $version" ] || fail "the package's declex --version: $("$declex" --version)"

# The zip: exactly its four files.
zip=$dist/declex-$version-win32.zip
[ "$(unzip -Z1 "$zip" | sort | tr '\n' ' ')" = "LICENSE README.txt declex.dll declex.exe " ] ||
  fail "$zip holds: $(unzip -Z1 "$zip" | tr '\n' ' ')"
unzip -q "$zip" -d "$work/zip"
grep -q "^declex $version for Windows" "$work/zip/README.txt" || fail "README.txt does not name version $version"
grep -q 'MIT' "$work/zip/LICENSE" || fail "LICENSE is not the MIT licence"

. tools/wine-env.sh
wine_env build/package/wine
bash tools/wine-prefix.sh "$WINEPREFIX" null
# The add-in in vchost, as the IDE loads it: the dialog's listing of a CR LF
# document is the command's listing of it from standard input.
sed 's/$/\r/' examples/hello.c >"$work/hello-crlf.c"
"$declex" <"$work/hello-crlf.c" >"$work/dialog-expected"
wine build/package-win32/vchost.exe --addin "$PWD/$work/zip/declex.dll" --print examples/hello.c >"$work/dialog" 2>"$work/err" ||
  fail "vchost with the zip's declex.dll: $(cat "$work/err")"
cmp -s "$work/dialog" "$work/dialog-expected" || fail "the dialog's listing of examples/hello.c: $(cat -A "$work/dialog")"
# declex.exe, byte for byte the packaged command.
[ "$(wine "$work/zip/declex.exe" --version | head -n 1 | tr -d '\r')" = "declex $version" ] ||
  fail "declex.exe --version: $(wine "$work/zip/declex.exe" --version)"
for file in examples/*.c tests/fixtures/*/input.c; do
  "$declex" --eol=crlf "$file" >"$work/native"
  wine "$work/zip/declex.exe" --eol=crlf "$file" >"$work/exe" 2>"$work/err" || fail "declex.exe $file: $(cat "$work/err")"
  cmp -s "$work/native" "$work/exe" || fail "declex.exe --eol=crlf $file: not the command's bytes"
done
wineserver -w

# Installed as users install it. This changes the machine, so it runs under
# CI only, which runs as root on a machine of its own.
if [ "${CI:-}" = true ]; then
  if [ "$(id -u)" -ne 0 ]; then
    fail "installing the Debian package needs root"
  else
    export DEBIAN_FRONTEND=noninteractive
    (cd "$dist" && apt-get install -y -qq ./declex_*.deb) >"$work/apt.log" 2>&1 || fail "apt-get install: $(tail -n 20 "$work/apt.log")"
    [ "$(declex --version 2>&1 | head -n 1)" = "declex $version" ] || fail "the installed declex --version: $(declex --version 2>&1)"
    # The bash completion, as an interactive shell loads it.
    completed=$(bash -c '. /usr/share/bash-completion/completions/declex
      COMP_WORDS=(declex --no-); COMP_CWORD=1; _declex; echo "${COMPREPLY[*]}"')
    [ "$completed" = "--no-static" ] || fail "completion of declex --no-: '$completed'"
    # The README's examples with the installed command, its CMake recipe
    # through find_package(declex) in a three-file project under Ninja and
    # Unix Makefiles (it builds, settles, a touched source rebuilds its
    # object alone, a deleted header is made again).
    python3 tests/docs_test.py /usr/bin/declex - . README.md >"$work/docs.log" 2>&1 ||
      fail "the README's examples with the installed package: $(tail -n 30 "$work/docs.log")"
    [ "$(command -v declex)" = /usr/bin/declex ] || fail "declex is $(command -v declex), not /usr/bin/declex"
    [ "$(man -w declex 2>&1)" = /usr/share/man/man1/declex.1.gz ] || fail "man -w declex: $(man -w declex 2>&1)"
    apt-get remove -y -qq --purge declex >"$work/apt.log" 2>&1 || fail "apt-get remove: $(tail -n 20 "$work/apt.log")"
    hash -r
    ! dpkg-query -W declex >/dev/null 2>&1 || fail "declex is still known to dpkg after its removal"
    for path in /usr/bin/declex /usr/share/man/man1/declex.1.gz /usr/share/doc/declex \
      /usr/share/bash-completion/completions/declex /usr/share/cmake/declex; do
      [ ! -e "$path" ] || fail "$path is left after the removal"
    done
    echo "the Debian package installed with apt-get, run and removed"
  fi
else
  echo "(installing the Debian package: under CI only, as root; see .ci/run)"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) of the packages failed"
  exit 1
fi
echo "packages: all checks passed"
