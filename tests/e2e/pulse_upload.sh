#!/usr/bin/env bash
# The shell's analytics reach our collector: pulse-collector listens on 127.0.0.1, the
# test app's config.xml names it, and the page records a page view and two events and
# lets the shell lose focus and get it back, which uploads them. The collector's
# database must then hold those records.
#
#   pulse_upload.sh --shell PATH --collector PATH --app DIR
set -uo pipefail

source "$(dirname "$0")/pulse_collector_app.sh"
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

[ "$(query "SELECT count(*) FROM envelopes WHERE app_key = 'e2e-key'")" -ge 2 ] ||
  fail "fewer than two envelopes stored"
[ "$(query "SELECT group_concat(name, ',') FROM (SELECT name FROM events ORDER BY name)")" = "save,tap" ] ||
  fail "events stored: $(query "SELECT name FROM events")"
[ "$(query "SELECT count(*) FROM pages WHERE page_name = 'home'")" = "1" ] ||
  fail "page views stored: $(query "SELECT page_name FROM pages")"
ls "$work/home/Library/Caches/.pulse/"*_envelope.log >/dev/null 2>&1 &&
  fail "envelope files left: $(ls "$work/home/Library/Caches/.pulse/")"
echo "ok"
