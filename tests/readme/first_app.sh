#!/usr/bin/env bash
# README's "Your first app", pasted: its shell blocks run one after another in an empty
# folder (the development server on a free port instead of 5173), with `hybridshell`
# standing for the real shell run with --report in a home of its own. The app must come
# up twice, from its files and from the development server, and the page report the same
# line both times.
#
#   first_app.sh --shell PATH --readme README.md
set -uo pipefail

shell="" readme=""
while (($#)); do
  case "$1" in
    --shell) shell="$2"; shift 2 ;;
    --readme) readme="$2"; shift 2 ;;
    *) echo "first_app.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
here="$(dirname "$0")"
shell="$(realpath "$shell")"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/run" "$work/tmp" "$work/home"

port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')"
if ! bash "$here/readme_blocks.sh" "$readme" "Your first app" sh >"$work/blocks.sh"; then
  echo "first_app.sh: README's walkthrough has no shell blocks"
  exit 1
fi
runner=()
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then runner=(xvfb-run -a); fi
{
  echo 'set -e'
  # A server a failed step left running goes with the script.
  echo 'trap '\''kill $(jobs -p) 2>/dev/null || true'\'' EXIT'
  printf 'hybridshell() { TMPDIR=%q %s %q --home %q --report --timeout 30 "$@" >>%q 2>>%q; }\n' \
    "$work/tmp" "${runner[*]}" "$shell" "$work/home" "$work/reports" "$work/shell.log"
  sed "s/5173/$port/g" "$work/blocks.sh"
} >"$work/walkthrough.sh"

(cd "$work/run" && XDG_DATA_HOME="$work/data" bash "$work/walkthrough.sh") >"$work/out" 2>&1
status=$?

line="Notes 1.0.0 on Linux, last note: hello"
failed=0
if [ "$status" -ne 0 ]; then
  echo "the walkthrough exited with $status"
  failed=1
fi
if [ "$(cat "$work/reports" 2>/dev/null)" != "$(printf '%s\n%s' "$line" "$line")" ]; then
  echo "the page did not report \"$line\" twice"
  failed=1
fi
if ! grep -qF "Finished load of: http://127.0.0.1:$port/" "$work/shell.log" 2>/dev/null; then
  echo "the second run did not load its page from the development server"
  failed=1
fi
if ((failed)); then
  echo "---- reports"; cat "$work/reports" 2>/dev/null
  echo "---- walkthrough output"; cat "$work/out"
  echo "---- shell log"; cat "$work/shell.log" 2>/dev/null
  exit 1
fi
echo "ok"
