#!/usr/bin/env bash
# The add-in's tests: installs what is missing, cross-builds declex.dll,
# vchost.exe, declex.exe and the test programs with warnings as errors (in
# build/win32-ci, apart from the demo's build/win32), and
# runs them under Wine with its null graphics driver (no display needed).
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/packages.sh
ensure_i386
ensure_packages "${WIN32_PACKAGES[@]}"
echo "== win32"
cmake --preset win32-ci >/dev/null
cmake --build --preset win32-ci -j "$(nproc)"
# sqlite3.c, when bench/fetch-sqlite.sh has fetched it, goes through the
# dialog too.
sqlite=${DECLEX_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/declex}/sqlite3.c
[ -s "$sqlite" ] && export DECLEX_SQLITE=${DECLEX_SQLITE:-$sqlite}
# One Wine prefix is shared by the tests; they run one at a time.
bash tools/ctest.sh win32-ci
