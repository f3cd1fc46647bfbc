#!/usr/bin/env bash
# Every test: installs what is missing, then builds with warnings as errors
# and runs the tests, natively and under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the add-in's tests under Wine, and fuzzes
# the scanner for a minute.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/packages.sh
ensure_packages "${NATIVE_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}"
jobs=$(nproc)

for preset in ci sanitize; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

bash tools/test-win32.sh

echo "== fuzz"
bash fuzz/run.sh 60
