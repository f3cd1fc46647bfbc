#!/usr/bin/env bash
# The save tests' full disk: a 64 KiB tmpfs at FOLDER, mounted where the
# machine allows it (as root) and left an ordinary folder otherwise, which
# the tests then see and skip.  Usage: small_folder.sh mount|unmount FOLDER
set -uo pipefail
action=$1 folder=$2
case $action in
  mount)
    mkdir -p "$folder"
    mountpoint -q "$folder" && umount "$folder"
    if [ "$(id -u)" -eq 0 ] && mount -t tmpfs -o size=64k,mode=0777 declex-small "$folder" 2>/dev/null; then
      echo "a 64 KiB file system at $folder"
    elif [ "${CI:-}" = true ]; then
      # Under CI the tests run as root: a full-disk case that cannot run there fails.
      echo "cannot mount a file system of 64 KiB at $folder" >&2
      exit 1
    else
      echo "no file system of our own at $folder (needs root): the full-disk cases will skip"
    fi
    ;;
  unmount)
    if mountpoint -q "$folder"; then umount "$folder"; fi
    ;;
  *)
    echo "small_folder.sh: unknown action $action" >&2
    exit 2
    ;;
esac
exit 0
