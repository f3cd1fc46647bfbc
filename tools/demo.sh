#!/usr/bin/env bash
# The main job: installs what is missing, builds, and shows the include file
# that declex makes for an example C file.  Usage: tools/demo.sh [FILE.c]
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/packages.sh
ensure_packages "${NATIVE_PACKAGES[@]}"
cmake --preset native >/dev/null
cmake --build --preset native
example=${1:-examples/hello.c}
echo
echo "== declex $example"
build/native/declex "$example" | tr -d '\r'
