#!/usr/bin/env bash
# `hybridshell dev` on an app `create` made: an edit under www/ reloads the page (one
# "reloaded" line, the new script runs), files saved together reload once, so does a
# file in a folder made since the start, a config.xml that does not parse is reported
# while the last good one keeps running, and a fixed config.xml restarts the app with
# its new plugins. SIGTERM ends it with status 0.
#
#   dev_reload.sh --shell PATH
set -uo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/script_support.sh"
script_options shell -- "$@"
pid=""
make_work_folder pid

"$shell" create "$work/app" >/dev/null || { echo "create failed"; exit 1; }
app="$work/app"
cat >>"$app/www/app.js" <<'JS'
console.log('page says one');
console.log('toast ' + (window.__hybridServices.indexOf('toast') >= 0));
JS

# Waits until the log holds TEXT at least N times (default 1).
wait_for() {
  local text="$1" count="${2:-1}"
  for _ in $(seq 200); do
    [ "$(grep -cF -- "$text" "$work/stderr")" -ge "$count" ] && return 0
    sleep 0.1
  done
  echo "FAIL: the log never had '$text' ($count times)"
  echo "---- stderr"; cat "$work/stderr"
  exit 1
}

(cd "$work" && TMPDIR="$work" "${runner[@]}" sh -c 'echo $$ >"$0"; exec "$@"' "$work/shell.pid" \
  "$shell" dev --home "$work/home" "$app") >"$work/stdout" 2>"$work/stderr" &
runner_pid=$!
wait_for "page says one"
wait_for "toast true"
pid="$(cat "$work/shell.pid")"

# An editor's save (a temporary file renamed over the script).
sed -i 's/page says one/page says two/' "$app/www/app.js"
wait_for "reloaded www/app.js in "
wait_for "page says two"

# Two files saved together: one reload.
printf 'body { color: #333; }\n' >"$app/www/style.css"
sed -i 's/page says two/page says three/' "$app/www/app.js"
wait_for "page says three"
wait_for "reloaded www/app.js, www/style.css in "

# A folder made under www/ is watched from then on.
mkdir "$app/www/lib"
sleep 0.3
printf 'console.log("lib loaded");\n' >"$app/www/lib/extra.js"
wait_for "reloaded www/lib/extra.js in "

# A config.xml that does not parse: reported, the app keeps running and reloading.
sed -i 's#<content src="index.html" />#<content src="index.html">#' "$app/config.xml"
wait_for "config.xml parse error line"
sed -i 's/page says three/page says four/' "$app/www/app.js"
wait_for "page says four"

# Fixed, without the Toast plugin: the app restarts and its page no longer has it.
sed -i 's#<content src="index.html">#<content src="index.html" />#; /name="Toast"/,+2d' \
  "$app/config.xml"
wait_for "reloaded config.xml in "
wait_for "toast false"

kill -TERM "$pid"
wait "$runner_pid"
status=$?
pid=""
[ "$status" -eq 0 ] || fail "exit status $status"
reloads="$(grep -c '^reloaded ' "$work/stderr")"
[ "$reloads" -eq 5 ] || fail "$reloads reload lines, expected 5"
grep -qE '^reloaded www/app.js in [0-9]+ ms$' "$work/stderr" || fail "reload line form"
((failed)) && { echo "---- stderr"; cat "$work/stderr"; }
finish
