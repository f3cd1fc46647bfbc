#!/usr/bin/env bash
# The main job: installs what is missing, builds everything, shows the
# include file that declex makes for an example C file, then runs the add-in
# in vchost, our stand-in for the IDE, on the same file. With a display the
# "Functions" dialog appears; without one it runs under Xvfb, prints the
# text box's contents and writes a screenshot to docs/dialog.png.
# Usage: tools/demo.sh [FILE.c]
# What it installs and builds goes to build/demo.log, one line per step here.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/packages.sh
jobs=$(nproc)
example=${1:-examples/hello.c}
mkdir -p build
log=$PWD/build/demo.log
: >"$log"
# step WHAT COMMAND...: runs COMMAND into the log; on failure shows its end.
step() {
  local what=$1 start=$SECONDS
  shift
  printf '%s ... ' "$what"
  if "$@" >>"$log" 2>&1; then
    echo "done ($((SECONDS - start)) s)"
  else
    echo "failed; the end of $log:"
    tail -n 30 "$log"
    exit 1
  fi
}
step "the packages (the first time takes several minutes)" \
  bash -c '. tools/packages.sh && ensure_i386 && ensure_packages "${NATIVE_PACKAGES[@]}" "${WIN32_PACKAGES[@]}"'
step "the native build" bash -c "cmake --preset native && cmake --build --preset native -j $jobs"
step "the Windows build" bash -c "cmake --preset win32 && cmake --build --preset win32 -j $jobs"

echo
echo "== declex $example"
build/native/declex "$example" | tr -d '\r'

. tools/wine-env.sh
wine_env build/win32/wine/demo
if [ -n "${DISPLAY:-}" ] && [ -z "${DECLEX_HEADLESS:-}" ]; then
  step "the Wine prefix" bash tools/wine-prefix.sh "$WINEPREFIX" desktop
  echo
  echo "== the add-in in vchost, on $DISPLAY: close the dialog to end"
  wine build/win32/vchost.exe "$example" 2>>"$log"
  exit 0
fi

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'wineserver -k 2>/dev/null || true; sleep 0.5; kill $xvfb 2>/dev/null || true' EXIT
export DISPLAY=$display
step "the Wine prefix" bash tools/wine-prefix.sh "$WINEPREFIX" desktop
echo
echo "== the add-in in vchost under Xvfb: the text box holds"

shown=$(mktemp)
# The dialog stays up long enough for the screenshot, then vchost presses Cancel.
wine build/win32/vchost.exe --print --hold 4000 "$example" >"$shown" 2>>"$log" &
host=$!
for _ in $(seq 300); do
  grep -q '#endif' "$shown" 2>/dev/null && break
  kill -0 $host 2>/dev/null || break
  sleep 0.1
done
sleep 1  # let the dialog finish painting
mkdir -p docs
import -window root docs/dialog.png 2>>"$log"
status=0
wait $host || status=$?
tr -d '\r' <"$shown"
rm -f "$shown"
[ $status -eq 0 ] || { echo "vchost failed with status $status" >&2; exit $status; }
echo "== screenshot: docs/dialog.png"
