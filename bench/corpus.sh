#!/usr/bin/env bash
# Builds a corpus of real C: every .c file of a fixed list of Debian source
# packages (sqlite3.c left out), joined into one text, and the same text
# with CR LF line ends, as the IDE delivers it. Prints the two paths.
#
# The packages come from the suites the system's own apt already uses: the
# script reads the deb822 files in /etc/apt/sources.list.d, turns each of
# their entries into a deb-src entry with the same URIs, suites, components
# and signed-by, and keeps it, the package lists and the downloads in a
# private apt state in the cache; the system's apt is left as it is. Each
# package is fetched with `apt-get source --download-only` (its files
# checked against the signed lists) and unpacked with dpkg-source.
#
# The corpus is reproducible for one set of package versions: the files are
# taken in byte order of PACKAGE/PATH, each as it stands, with a line feed
# added after a file that does not end in one; files holding a NUL byte are
# left out (the command reads a NUL as the end of the text). manifest.txt
# beside the corpus names the versions, the files and their sizes, and the
# corpus' checksum. The CR LF variant drops every CR and ends each line with
# CR LF (as bench/compare.sh does for sqlite3.c).
#
# Usage: bench/corpus.sh [--force]   (--force builds it again)
#   DECLEX_CACHE=DIR   the cache (default ~/.cache/declex); the corpus goes
#                      into DIR/corpus, never into the source tree.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cache=${DECLEX_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/declex}/corpus
# Well-known C programs and libraries, about 36 MB to download in all.
packages=(bash coreutils curl gawk git lua5.4 make-dfsg nginx zlib)
corpus=$cache/corpus.c
crlf=$cache/corpus-crlf.c

if [ "${1:-}" = --force ]; then rm -f "$corpus" "$crlf"; fi
if [ -s "$corpus" ] && [ -s "$crlf" ]; then
  echo "$corpus"
  echo "$crlf"
  exit 0
fi

. "$here"/../tools/packages.sh
ensure_packages "${CORPUS_PACKAGES[@]}"

apt=$cache/apt
mkdir -p "$apt"/sources.list.d "$apt"/lists/partial "$apt"/archives/partial "$cache"/sources
# A deb-src entry for each deb822 entry of the system, nothing else.
shopt -s nullglob
system_sources=(/etc/apt/sources.list.d/*.sources)
[ ${#system_sources[@]} -gt 0 ] || { echo "corpus.sh: no deb822 file in /etc/apt/sources.list.d" >&2; exit 2; }
awk '
  /^[[:space:]]*#/ { next }
  /^[[:space:]]*$/ { if (entry != "") print entry; entry = ""; next }
  /^Types:/ { entry = entry "Types: deb-src\n"; next }
  { entry = entry $0 "\n" }
  END { if (entry != "") print entry }' "${system_sources[@]}" >"$apt"/sources.list.d/corpus.sources
# Downloads as the invoking user, into the private state only.
apt_options=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$apt"/sources.list.d
  -o Dir::State::Lists="$apt"/lists -o Dir::Cache="$apt" -o APT::Sandbox::User="$(id -un)")
apt-get "${apt_options[@]}" -qq update

downloads=$cache/downloads
mkdir -p "$downloads"
for package in "${packages[@]}"; do
  (cd "$downloads" && apt-get "${apt_options[@]}" -qq source --download-only "$package" >/dev/null)
done

# Unpacked afresh each time, so that a version change leaves no old tree.
rm -rf "$cache"/sources
mkdir -p "$cache"/sources
versions=()
for package in "${packages[@]}"; do
  dsc=$(find "$downloads" -maxdepth 1 -name "${package}_*.dsc" | sort -V | tail -1)
  versions+=("$(basename "$dsc" .dsc)")
  # The files were checked against the signed lists by apt-get already.
  dpkg-source --no-check -x "$dsc" "$cache/sources/$package" >/dev/null
done

list=$cache/files.txt
(cd "$cache"/sources && find . -type f -name '*.c' ! -name sqlite3.c -print | sed 's|^\./||' | LC_ALL=C sort) >"$list.all"
: >"$list"
while IFS= read -r path; do
  # A NUL ends the command's reading of the text: such a file is not C text.
  if tr -d '\000' <"$cache/sources/$path" | cmp -s - "$cache/sources/$path"; then echo "$path"; fi
done <"$list.all" >"$list"
rm -f "$list.all"

tmp=$corpus.tmp
: >"$tmp"
while IFS= read -r path; do
  cat "$cache/sources/$path" >>"$tmp"
  [ -z "$(tail -c 1 "$cache/sources/$path")" ] || echo >>"$tmp"
done <"$list"
mv "$tmp" "$corpus"
tr -d '\r' <"$corpus" | sed 's/$/\r/' >"$crlf.tmp"
mv "$crlf.tmp" "$crlf"

{
  echo "packages:"
  printf '  %s\n' "${versions[@]}"
  echo "files: $(wc -l <"$list")"
  echo "bytes: $(stat -c %s "$corpus") (CR LF: $(stat -c %s "$crlf"))"
  echo "sha256: $(sha256sum "$corpus" | cut -d' ' -f1)"
  echo "per package (files, bytes):"
  while IFS= read -r path; do printf '%s %s\n' "${path%%/*}" "$(stat -c %s "$cache/sources/$path")"; done <"$list" |
    awk '{ n[$1]++; b[$1] += $2 } END { for (p in n) printf "  %s %d %d\n", p, n[p], b[p] }' | sort
} >"$cache"/manifest.txt
# The unpacked trees are large and made again from the downloads each time.
rm -rf "$cache"/sources
cat "$cache"/manifest.txt >&2
echo "$corpus"
echo "$crlf"
