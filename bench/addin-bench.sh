#!/usr/bin/env bash
# Times the add-in's dialog initialisation in vchost under Wine: from
# AddInCommand to the end of WM_INITDIALOG, split into the document copy,
# the scan and composition and the text-box fill, against one WM_SETTEXT of
# the same listing into the same control. vchost hands the file over with
# CR LF line ends, as the IDE does. Then scan_timer times the same scan and
# composition without the dialog, on each bulk path of this 32-bit build.
# Usage: bench/addin-bench.sh [RUNS] [FILE.c...]   (default: sqlite3.c and examples/hello.c)
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/packages.sh
runs=${1:-7}
shift || true
files=("$@")
ensure_i386
if [ ${#files[@]} -gt 0 ]; then
  ensure_packages "${WIN32_PACKAGES[@]}"
else
  ensure_packages "${WIN32_PACKAGES[@]}" "${BENCH_PACKAGES[@]}"
  files=("$(bash bench/fetch-sqlite.sh)" examples/hello.c)
fi

cmake --preset win32 >/dev/null
cmake --build --preset win32 >/dev/null
. tools/wine-env.sh
wine_env build/win32/wine/bench
bash tools/wine-prefix.sh "$WINEPREFIX" null
for file in "${files[@]}"; do
  echo "== $file"
  wine build/win32/vchost.exe --bench --runs "$runs" "$(winepath -w "$file")"
  # The same scan and composition without the dialog, on each path.
  wine build/win32/scan_timer.exe --runs "$runs" "$(winepath -w "$file")"
done
