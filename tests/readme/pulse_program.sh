#!/usr/bin/env bash
# README's "Pulse in a C++ program": the program README shows is pulse_program.cpp word for
# word, and built, run against a real pulse-collector on a free loopback port, it stores
# its session, page view and events there and leaves no report behind.
#
#   pulse_program.sh --readme README.md --source pulse_program.cpp --program PATH
#                    --collector PATH
set -uo pipefail

readme="" source="" program="" collector=""
while (($#)); do
  case "$1" in
    --readme) readme="$2"; shift 2 ;;
    --source) source="$2"; shift 2 ;;
    --program) program="$2"; shift 2 ;;
    --collector) collector="$2"; shift 2 ;;
    *) echo "pulse_program.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
here="$(dirname "$0")"

if ! diff -u <(bash "$here/readme_blocks.sh" "$readme" "Pulse in a C++ program" cpp) "$source"; then
  echo "pulse_program.sh: README's program differs from $source (above)"
  exit 1
fi

work="$(mktemp -d)"
collector_pid=""
trap '[ -n "$collector_pid" ] && kill "$collector_pid" 2>/dev/null; rm -rf "$work"' EXIT

"$collector" --listen 127.0.0.1:0 --db "$work/collector.db" 2>"$work/collector.log" &
collector_pid=$!
port=""
for _ in $(seq 100); do
  port="$(sed -n 's|.*listening on http://127\.0\.0\.1:\([0-9]*\).*|\1|p' "$work/collector.log")"
  [ -n "$port" ] && break
  sleep 0.1
done
fail() {
  echo "pulse_program.sh: $1"
  echo "--- program output"; cat "$work/program.log" 2>/dev/null
  echo "--- collector log"; cat "$work/collector.log"
  exit 1
}
[ -n "$port" ] || fail "the collector did not start"

# The program's home is its working folder's notes-home; the device identifier's shared
# pasteboards go under XDG_DATA_HOME, kept in the work folder too.
mkdir -p "$work/run"
(cd "$work/run" && XDG_DATA_HOME="$work/data" "$program" "http://127.0.0.1:$port") \
  >"$work/program.log" 2>&1
status=$?
[ "$status" -eq 0 ] || fail "the program exited with $status"

query() { sqlite3 "$work/collector.db" "$1"; }
[ "$(query "SELECT count(*) FROM sessions")" = "1" ] ||
  fail "sessions stored: $(query "SELECT session_id, duration FROM sessions")"
# The collector keeps page views in milliseconds.
[ "$(query "SELECT page_name || ' ' || duration FROM pages")" = "editor 42000" ] ||
  fail "page views stored: $(query "SELECT page_name, duration FROM pages")"
[ "$(query "SELECT group_concat(name, ',') FROM (SELECT name FROM events ORDER BY name)")" = "export,save,share" ] ||
  fail "events stored: $(query "SELECT kind, name, properties FROM events")"
[ "$(query "SELECT DISTINCT app_key || ' ' || channel FROM device_values")" = "notes-key command-line" ] ||
  fail "app values stored: $(query "SELECT app_key, channel FROM device_values")"
ls "$work/run/notes-home/Library/Caches/.pulse/"*_envelope.log >/dev/null 2>&1 &&
  fail "reports left: $(ls "$work/run/notes-home/Library/Caches/.pulse/")"
echo "ok"
