#!/usr/bin/env bash
# Makes a 32-bit Wine prefix for the add-in.  Usage: wine-prefix.sh PREFIX MODE
#   null     no display needed: Wine's null graphics driver (tests)
#   desktop  for Xvfb: a virtual desktop and the dialog's fonts (screenshots)
# A prefix already made for MODE is left as it is.
set -euo pipefail
. "$(dirname "$0")/wine-env.sh"
wine_env "$1"
prefix=$WINEPREFIX mode=$2
stamp=$prefix/.declex-$mode
[ -f "$stamp" ] && exit 0

mkdir -p "$prefix"
wineboot --init >/dev/null 2>&1 || true
wineserver -w
case $mode in
  null)
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
    ;;
  desktop)
    # Without a virtual desktop every EndDialog stalls for about 2 s under Xvfb.
    wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1
    # The dialog font renders only when the prefix has fonts of its own.
    fonts=$prefix/drive_c/windows/Fonts
    mkdir -p "$fonts"
    cp -n /usr/share/wine/fonts/* "$fonts"/ 2>/dev/null || true
    ;;
  *)
    echo "wine-prefix.sh: unknown mode $mode" >&2
    exit 2
    ;;
esac
wineserver -w
[ -f "$prefix/system.reg" ] || { echo "wine-prefix.sh: wineboot made no prefix in $prefix" >&2; exit 1; }
touch "$stamp"
