#!/usr/bin/env bash
# Every way out of the shell keeps the last session's analytics: runs of one app in one
# home end by --report, SIGTERM, SIGINT and closing the window, each after recording a
# page view and three events named after its way; each run's session begin uploads what
# the run before it left in the cache to pulse-collector. The collector's database must
# then hold every one of those records exactly once.
#
#   pulse_exit.sh --shell PATH --collector PATH --app DIR
set -uo pipefail

source "$(dirname "$0")/pulse_collector_app.sh"

fail() {
  echo "pulse_exit.sh: $1"
  for log in "$work"/*.stderr; do echo "--- $log"; cat "$log"; done
  echo "--- collector log"; cat "$work/collector.log"
  exit 1
}

# One run, ended the named way.
run() {
  local way="$1"
  echo "window.exitWay = '$way';" >"$work/app/www/way.js"
  case "$way" in
    report | last)
      "${runner[@]}" "$shell" --home "$work/home" --report --timeout 30 "$work/app" \
        >"$work/$way.stdout" 2>"$work/$way.stderr" || fail "the $way run exited with $?"
      [ "$(cat "$work/$way.stdout")" = "recorded" ] || fail "the $way run reported '$(cat "$work/$way.stdout")'"
      ;;
    close)
      timeout 60 "${runner[@]}" "$shell" --home "$work/home" --drive-window "$work/app" \
        >/dev/null 2>"$work/$way.stderr" || fail "the $way run exited with $?"
      ;;
    *)
      # The shell itself (not xvfb-run) gets the signal once the page has recorded.
      "${runner[@]}" sh -c 'echo $$ >"$0"; exec "$@"' "$work/shell.pid" \
        "$shell" --home "$work/home" "$work/app" >/dev/null 2>"$work/$way.stderr" &
      local pid=$!
      for _ in $(seq 300); do
        grep -q "$way - page end" "$work/$way.stderr" 2>/dev/null && break
        sleep 0.1
      done
      kill -s "${way^^}" "$(cat "$work/shell.pid")"
      wait "$pid" || fail "the $way run exited with $?"
      ;;
  esac
  grep -q "$way - page end" "$work/$way.stderr" || fail "the $way run never ended its page"
}

for way in report term int close last; do run "$way"; done

for way in report term int close; do
  for name in "$way-tap" "$way-save" "$way-late"; do
    n="$(query "SELECT count(*) FROM events WHERE name = '$name'")"
    [ "$n" = "1" ] || fail "event $name stored $n times"
  done
  n="$(query "SELECT count(*) FROM pages WHERE page_name = '$way'")"
  [ "$n" = "1" ] || fail "the page view of the $way run stored $n times"
done
twice="$(query "SELECT count(*) FROM (SELECT session_id FROM sessions GROUP BY session_id HAVING count(*) > 1)")"
[ "$twice" = "0" ] || fail "$twice sessions stored more than once"
echo "ok"
