# Sourced by the scripts in tools/: installs the Debian packages that are
# missing, with apt-get (through sudo when not root).
ensure_packages() {
  local missing=() pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  echo "installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# What the native build, its tests and its benchmarks need: make for the
# example project, groff for the manual page's check, python3 for a socket.
NATIVE_PACKAGES=(cmake ninja-build make g++ libgtest-dev googletest libbenchmark-dev groff-base python3)
# The fuzz target: clang with its libFuzzer and sanitizer runtimes, and
# llvm-symbolizer (in llvm), without which a finding shows raw addresses.
FUZZ_PACKAGES=(clang libclang-rt-14-dev llvm)
# The add-in: the 32-bit Windows cross compiler, Wine to run it, and Xvfb
# with ImageMagick and the dialog fonts for the screenshot.
WIN32_PACKAGES=(g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32:i386 xvfb imagemagick fonts-wine)
# tools/package.sh and its checks: the Debian package built the Debian way
# (with lintian), the zip, and man-db for installing the package.
PACKAGE_PACKAGES=(build-essential debhelper dpkg-dev lintian zip unzip man-db)
# bench/fetch-sqlite.sh takes sqlite3.c from an npm package: Debian's npm,
# unless an npm is there already (Node.js packages of others bring their own,
# which Debian's would conflict with).
BENCH_PACKAGES=()
command -v npm >/dev/null 2>&1 || BENCH_PACKAGES=(npm)
# bench/corpus.sh unpacks Debian source packages (dpkg-source, and the xz
# and bzip2 their tarballs are packed with); the benchmarks that give peak
# memory read it from GNU time.
CORPUS_PACKAGES=(dpkg-dev xz-utils bzip2)
BENCH_PACKAGES+=("${CORPUS_PACKAGES[@]}" time)

# wine32 is an i386 package: its architecture must be known to dpkg first.
ensure_i386() {
  dpkg --print-foreign-architectures | grep -qx i386 && return 0
  local sudo=
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo dpkg --add-architecture i386
  # The package lists must be read again for the new architecture.
  $sudo apt-get update -qq
}
