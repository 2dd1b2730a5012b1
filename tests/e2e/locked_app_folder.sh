#!/usr/bin/env bash
# An app folder the shell may not examine (one inside a folder it may not search, or one
# it may not read) is refused with its reason and exit status 2, as a missing one is.
# Root may examine everything, so as root the shell runs as the user nobody.
#
#   locked_app_folder.sh SHELL APP_DIR
set -uo pipefail
shell="$1" app="$2"
work="$(mktemp -d)"
trap 'chmod -R u+rwx "$work"; rm -rf "$work"' EXIT
chmod 755 "$work"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
  if ! "${as_user[@]}" "$shell" --help >/dev/null 2>&1; then
    echo "the user nobody cannot run $shell here: skipped"
    exit 77
  fi
fi
failed=0
for locked in parent folder; do
  rm -rf "$work/outer"
  mkdir -p "$work/outer"
  cp -r "$app" "$work/outer/app"
  if [ "$locked" = parent ]; then chmod 000 "$work/outer"; else chmod 000 "$work/outer/app"; fi
  "${as_user[@]}" "$shell" --home "$work/home" "$work/outer/app" >"$work/stdout" 2>"$work/stderr"
  status=$?
  chmod -R u+rwx "$work/outer"
  if [ "$status" -ne 2 ] || ! grep -q "hybridshell: cannot examine the app folder $work/outer/app" "$work/stderr"; then
    echo "locked $locked: exit status $status"
    cat "$work/stderr"
    failed=1
  fi
done
exit "$failed"
