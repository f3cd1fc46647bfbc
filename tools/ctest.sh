#!/usr/bin/env bash
# Runs the tests of a CTest preset: tools/ctest.sh PRESET [CTEST OPTION]...
# Under CI (CI=true), where every tool is installed, a test that CTest skips
# or that prints a line starting with SKIP (a case it could not run here)
# fails the run: a skip there hides a missing package.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=$1
shift
report=$(mktemp)
trap 'rm -f "$report"' EXIT
status=0
ctest --preset "$preset" --output-junit "$report" --test-output-size-passed 16777216 "$@" || status=$?
if [ "${CI:-}" = true ]; then
  skipped=$(awk '
    /<testcase / { match($0, /name="[^"]*"/); name = substr($0, RSTART + 6, RLENGTH - 7) }
    /<testcase .*status="(notrun|disabled)"|<skipped/ { print name ": not run" }
    /(^|<system-out>)SKIP/ { sub(/.*<system-out>/, ""); print name ": " $0 }
  ' "$report" | sort -u)
  if [ -n "$skipped" ]; then
    echo "== $preset: skipped under CI, where nothing may be:"
    echo "$skipped"
    status=1
  fi
fi
exit $status
