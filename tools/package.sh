#!/usr/bin/env bash
# Builds the packages into build/dist: the Debian package of the command, by
# dpkg-buildpackage from a copy of the tree (so that the tree stays as it
# is), checked with lintian; and the zip for Windows with declex.dll,
# declex.exe, LICENSE and README.txt, from the win32 preset's build in
# build/package-win32. Both carry the version of CMakeLists.txt, which
# debian/changelog must give too.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/packages.sh
ensure_i386
ensure_packages "${NATIVE_PACKAGES[@]}" "${WIN32_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}"
jobs=$(nproc)

version=$(sed -n 's/^project(declex VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
changelog_version=$(dpkg-parsechangelog -S Version)
if [ -z "$version" ] || [ "$version" != "$changelog_version" ]; then
  echo "package.sh: CMakeLists.txt gives version '$version', debian/changelog '$changelog_version'" >&2
  exit 1
fi
dist=build/dist
work=build/package
rm -rf "$dist" "$work"
mkdir -p "$dist" "$work/declex-$version"

echo "== the Debian package"
tar --exclude=./build --exclude=./.git -cf - . | tar -C "$work/declex-$version" -xf -
(cd "$work/declex-$version" && DEB_BUILD_OPTIONS="parallel=$jobs" dpkg-buildpackage -us -uc -b)
deb=$(ls "$work"/declex_"$version"_*.deb)
cp "$deb" "$dist"/
# No error and no warning; the informational tags are shown.
lintian --info --display-info --pedantic "$work"/declex_"$version"_*.changes | tee "$work/lintian.log"
if grep -E '^[EW]: ' "$work/lintian.log"; then
  echo "package.sh: lintian reports errors or warnings" >&2
  exit 1
fi

echo "== the zip for Windows"
# The win32 preset's build, in a folder of its own (the demo's stays as it is).
win32=build/package-win32
cmake --preset win32 -B "$win32" >/dev/null
cmake --build "$win32" -j "$jobs"
zip_dir=$work/zip
mkdir -p "$zip_dir"
# Stripped, so that two builds of one commit give the same bytes: the link
# writes no time stamp, and strip writes that of the changelog's last entry.
epoch=$(date -u -d "$(dpkg-parsechangelog -S Date)" +%s)
for file in declex.dll declex.exe; do
  SOURCE_DATE_EPOCH=$epoch i686-w64-mingw32-strip --strip-all -o "$zip_dir/$file" "$win32/$file"
done
# Text with CR LF line ends, for Windows.
sed 's/$/\r/' LICENSE >"$zip_dir/LICENSE"
sed "s/@VERSION@/$version/; s/\$/\r/" tools/windows-readme.txt >"$zip_dir/README.txt"
# Every file dated as the changelog's last entry, in the archive in UTC.
stamp=$(date -u -d "@$epoch" +%Y%m%d%H%M.%S)
TZ=UTC touch -t "$stamp" "$zip_dir"/*
zip_file=$PWD/$dist/declex-$version-win32.zip
(cd "$zip_dir" && TZ=UTC zip -q -X "$zip_file" declex.dll declex.exe LICENSE README.txt)

echo "== build/dist"
ls -l "$dist"
