#!/usr/bin/env bash
# Runs the scanner's fuzz target for a bounded time (default 60 s) from the
# seed corpus of the fixtures and examples; fails on any finding.
# Usage: fuzz/run.sh [SECONDS]   (builds with the fuzz preset first)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
corpus=build/fuzz/corpus
seeds=build/fuzz/seeds
mkdir -p "$corpus" "$seeds"
for dir in tests/fixtures/*/; do cp "$dir/input.c" "$seeds/$(basename "$dir").c"; done
cp examples/*.c "$seeds/"
build/fuzz/fuzz/scan_fuzzer -max_total_time="$seconds" -print_final_stats=1 \
  -artifact_prefix=build/fuzz/ "$corpus" "$seeds"
