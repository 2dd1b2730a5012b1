#!/usr/bin/env bash
# Local storage written by a page survives a restart after the system cleared the caches
# folder: the first run stores a value and loses focus (the shell backs the storage up),
# the caches folder is emptied, and the second run must read the value back.
#
#   storage_restart.sh --shell PATH --app DIR
set -uo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/script_support.sh"
script_options shell app -- "$@"
make_work_folder
cp -r "$app" "$work/app"
run() {
  "${runner[@]}" "$shell" --home "$work/home" --report --timeout 30 --drive-window "$work/app" \
    2>>"$work/stderr"
}

first="$(run)"
if [ "$first" != "stored" ]; then
  echo "first run reported '$first'"; cat "$work/stderr"; exit 1
fi
if [ ! -s "$work/home/Documents/Backups/localstorage.appdata.db" ]; then
  echo "no backup after the first run"; ls -lR "$work/home"; cat "$work/stderr"; exit 1
fi
rm -rf "$work/home/Library/Caches" && mkdir -p "$work/home/Library/Caches"
second="$(run)"
if [ "$second" != "stored value: kept across runs" ]; then
  echo "second run reported '$second'"; ls -lR "$work/home"; cat "$work/stderr"; exit 1
fi
grep -qF "Restored: localStorage database" "$work/stderr" || { echo "no restore logged"; exit 1; }
echo "ok"
