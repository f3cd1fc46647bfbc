#!/usr/bin/env bash
# The main job: installs what is missing, builds everything, shows the
# include file that declex makes for an example C file, then runs the add-in
# in vchost, our stand-in for the IDE, on the same file. With a display the
# "Functions" dialog appears; without one it runs under Xvfb, prints the
# text box's contents and writes a screenshot to docs/dialog.png.
# Usage: tools/demo.sh [FILE.c]
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/packages.sh
ensure_i386
ensure_packages "${NATIVE_PACKAGES[@]}" "${WIN32_PACKAGES[@]}"
jobs=$(nproc)
example=${1:-examples/hello.c}

cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs"
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$jobs"

echo
echo "== declex $example"
build/native/declex "$example" | tr -d '\r'

. tools/wine-env.sh
wine_env build/win32/wine/demo
if [ -n "${DISPLAY:-}" ] && [ -z "${DECLEX_HEADLESS:-}" ]; then
  echo
  echo "== the add-in in vchost, on $DISPLAY: close the dialog to end"
  bash tools/wine-prefix.sh "$WINEPREFIX" desktop
  wine build/win32/vchost.exe "$example"
  exit 0
fi

echo
echo "== the add-in in vchost under Xvfb: the text box holds"
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'wineserver -k 2>/dev/null || true; sleep 0.5; kill $xvfb 2>/dev/null || true' EXIT
export DISPLAY=$display
bash tools/wine-prefix.sh "$WINEPREFIX" desktop

shown=$(mktemp)
# The dialog stays up long enough for the screenshot, then vchost presses Cancel.
wine build/win32/vchost.exe --print --hold 4000 "$example" >"$shown" &
host=$!
for _ in $(seq 300); do
  grep -q '#endif' "$shown" 2>/dev/null && break
  kill -0 $host 2>/dev/null || break
  sleep 0.1
done
sleep 1  # let the dialog finish painting
mkdir -p docs
import -window root docs/dialog.png
status=0
wait $host || status=$?
tr -d '\r' <"$shown"
rm -f "$shown"
[ $status -eq 0 ] || { echo "vchost failed with status $status" >&2; exit $status; }
echo "== screenshot: docs/dialog.png"
