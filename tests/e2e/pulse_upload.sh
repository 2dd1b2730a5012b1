#!/usr/bin/env bash
# The shell's analytics reach our collector: pulse-collector listens on 127.0.0.1, the
# test app's config.xml names it, and the page records a page view and two events and
# lets the shell lose focus and get it back, which uploads them. The collector's
# database must then hold those records.
#
#   pulse_upload.sh --shell PATH --collector PATH --app DIR
set -uo pipefail

shell="" collector="" app=""
while (($#)); do
  case "$1" in
    --shell) shell="$2"; shift 2 ;;
    --collector) collector="$2"; shift 2 ;;
    --app) app="$2"; shift 2 ;;
    *) echo "pulse_upload.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done

work="$(mktemp -d)"
collector_pid=""
trap '[ -n "$collector_pid" ] && kill "$collector_pid" 2>/dev/null; rm -rf "$work"' EXIT

# A free port: bind to port 0 and let it go.
port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')"
"$collector" --listen "127.0.0.1:$port" --db "$work/collector.db" 2>"$work/collector.log" &
collector_pid=$!
for _ in $(seq 50); do
  grep -q "listening" "$work/collector.log" 2>/dev/null && break
  (echo >"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.1
done

cp -r "$app" "$work/app"
sed -i "s/@COLLECTOR_PORT@/$port/g" "$work/app/config.xml"
runner=()
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then runner=(xvfb-run -a); fi
report="$("${runner[@]}" "$shell" --home "$work/home" --report --timeout 30 --drive-window \
  "$work/app" 2>"$work/stderr")"
status=$?

fail() {
  echo "pulse_upload.sh: $1"
  echo "--- shell stderr"; cat "$work/stderr"
  echo "--- collector log"; cat "$work/collector.log"
  exit 1
}
[ "$status" -eq 0 ] || fail "the shell exited with $status"
[ "$report" = "recorded" ] || fail "the page reported '$report'"

query() { sqlite3 "$work/collector.db" "$1"; }
[ "$(query "SELECT count(*) FROM envelopes WHERE app_key = 'e2e-key'")" -ge 2 ] ||
  fail "fewer than two envelopes stored"
[ "$(query "SELECT group_concat(name, ',') FROM (SELECT name FROM events ORDER BY name)")" = "save,tap" ] ||
  fail "events stored: $(query "SELECT name FROM events")"
[ "$(query "SELECT count(*) FROM pages WHERE page_name = 'home'")" = "1" ] ||
  fail "page views stored: $(query "SELECT page_name FROM pages")"
ls "$work/home/Library/Caches/.pulse/"*_envelope.log >/dev/null 2>&1 &&
  fail "envelope files left: $(ls "$work/home/Library/Caches/.pulse/")"
echo "ok"
