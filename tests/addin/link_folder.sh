#!/usr/bin/env bash
# The save tests' symbolic links, made afresh at FOLDER: links in proj/ to
# files (some missing) and to a link in shared/, and the ones that a save
# must refuse: to a folder, a device, a pipe, a file whose name is too long
# for the ANSI calls, into a missing folder, and a loop. The tests write the
# files in shared/.  Usage: link_folder.sh FOLDER
set -euo pipefail
folder=$1
rm -rf "$folder"
mkdir -p "$folder/proj" "$folder/shared"
for name in api.h readonly.h held.h place.h; do
  ln -s "../shared/$name" "$folder/proj/$name"
done
ln -s ../shared/missing.h "$folder/proj/dangling.h"
ln -s ../shared/place-missing.h "$folder/proj/place-missing.h"
ln -s ../shared/inner.h "$folder/proj/chain.h"
ln -s final.h "$folder/shared/inner.h"
ln -s ../shared "$folder/proj/folder"
ln -s /dev/null "$folder/proj/device.h"
mkfifo "$folder/shared/fifo"
ln -s ../shared/fifo "$folder/proj/fifo.h"
far=$folder/shared/$(printf 'l%.0s' {1..120})/$(printf 'm%.0s' {1..120})
mkdir -p "$far"
printf 'old far\n' >"$far/far.h"
ln -s "$far/far.h" "$folder/proj/far.h"
ln -s ../nowhere/file.h "$folder/proj/nowhere.h"
ln -s loop2.h "$folder/proj/loop1.h"
ln -s loop1.h "$folder/proj/loop2.h"
echo "symbolic links at $folder"
