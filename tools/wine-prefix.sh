#!/usr/bin/env bash
# Makes a 32-bit Wine prefix for running the add-in, once:
#   wine-prefix.sh PREFIX null      no display at all (tests)
#   wine-prefix.sh PREFIX desktop   a 1024x768 virtual desktop with the dialog
#                                   font, for screenshots under Xvfb
set -euo pipefail
prefix=$1
mode=${2:-null}
export WINEPREFIX=$prefix WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

stamp=$prefix/.declex-$mode
[ -e "$stamp" ] && exit 0

mkdir -p "$prefix"
# The null driver keeps the first boot away from any display.
if [ "$mode" = null ]; then
  env -u DISPLAY -u WAYLAND_DISPLAY wineboot -i >/dev/null 2>&1
else
  wineboot -i >/dev/null 2>&1
fi
wineserver -w
if [ "$mode" = null ]; then
  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null
else
  # Without a virtual desktop every EndDialog stalls for about 2 s under Xvfb.
  wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null
  wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null
  fonts=$prefix/drive_c/windows/Fonts
  mkdir -p "$fonts"
  cp -n /usr/share/wine/fonts/* "$fonts"/ 2>/dev/null || true
fi
wineserver -w
touch "$stamp"
