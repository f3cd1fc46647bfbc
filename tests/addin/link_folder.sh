#!/usr/bin/env bash
# The save tests' symbolic links, made afresh at FOLDER: links in proj/ to
# files (some missing) and to a link in shared/, and one to the folder
# itself. The tests write the files.  Usage: link_folder.sh FOLDER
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
echo "symbolic links at $folder"
