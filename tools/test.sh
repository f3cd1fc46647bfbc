#!/usr/bin/env bash
# Every test: installs what is missing (everything first, since the native
# tests use the cross compiler too), then builds with warnings as errors and
# runs the tests, natively and under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the add-in's tests under Wine, fuzzes the
# scanner for a minute, and builds and checks the packages. Under CI
# (CI=true) a test that is skipped fails.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/packages.sh
ensure_i386
ensure_packages "${NATIVE_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}" "${WIN32_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}"
jobs=$(nproc)

for preset in ci sanitize; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  bash tools/ctest.sh "$preset" -j "$jobs"
done

bash tools/test-win32.sh

echo "== fuzz"
bash fuzz/run.sh 60

bash tools/test-packages.sh
