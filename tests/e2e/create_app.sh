#!/usr/bin/env bash
# `hybridshell create`: each template makes an app folder that runs at once (its report
# checked, the notes app's notes saved in one run and loaded in the next) and is clean
# under tsc (when installed), names with characters that need escaping survive into
# every file, and bad invocations exit 2 without writing anything.
#
#   create_app.sh --shell PATH
set -uo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/script_support.sh"
script_options shell -- "$@"
make_work_folder

# Runs the app in $1 in report mode with its home in $2; the report goes to $3.
report() {
  TMPDIR="$work" "${runner[@]}" "$shell" --home "$2" --report --timeout 30 "$1" \
    >"$3" 2>"$3.log" || { fail "the app in $1 did not report"; cat "$3.log"; }
}

# ---- minimal, with a name that JSON, HTML and script need escaped
name='Figs & "Dates" <b>'
if ! "$shell" create "$work/My App" --name "$name" >"$work/out" 2>&1; then
  fail "create minimal"; cat "$work/out"
fi
for f in www/index.html www/app.js www/style.css config.xml Info.json tsconfig.json \
         hybrid.d.ts app.d.ts .gitignore README.md; do
  [ -f "$work/My App/$f" ] || fail "minimal app lacks $f"
done
grep -q 'declare var hybrid' "$work/My App/hybrid.d.ts" || fail "hybrid.d.ts declares no hybrid"
python3 - "$work/My App" "$name" <<'PY' || fail "Info.json or config.xml"
import json, sys, xml.etree.ElementTree as ET
app, name = sys.argv[1], sys.argv[2]
info = json.load(open(app + '/Info.json'))
assert info['CFBundleIdentifier'] == 'org.example.My-App', info
assert info['CFBundleDisplayName'] == name, info
assert info['CFBundleShortVersionString'] == '1.0.0', info
widget = ET.parse(app + '/config.xml').getroot()
assert widget.get('id') == 'org.example.My-App', widget.attrib
features = {f.get('name') for f in widget.findall('feature')}
assert {'SQLDatabasePlugin', 'File', 'Toast', 'AppVersion'} <= features, features
json.load(open(app + '/tsconfig.json'))
PY
report "$work/My App" "$work/home-minimal" "$work/minimal.report"
expected="$name 1.0.0 (org.example.My-App) is running"
[ "$(cat "$work/minimal.report")" = "$expected" ] ||
  fail "minimal report: '$(cat "$work/minimal.report")', expected '$expected'"
grep -F "<title>Figs &amp; &quot;Dates&quot; &lt;b&gt;</title>" "$work/My App/www/index.html" \
  >/dev/null || fail "the page title is not escaped"

# ---- notes: saved in the first run, loaded in the second, exported to notes.txt
if ! "$shell" create "$work/notes" --template notes --name "Ada's notes" >"$work/out" 2>&1; then
  fail "create notes"; cat "$work/out"
fi
report "$work/notes" "$work/home-notes" "$work/notes.report"
printf "Ada's notes\nsaved a first note\nnotes: Welcome to Ada's notes\nexported: 1 lines\n" >"$work/expected"
diff -u "$work/expected" "$work/notes.report" || fail "notes report (first run)"
report "$work/notes" "$work/home-notes" "$work/notes2.report"
printf "Ada's notes\nloaded 1 notes\nnotes: Welcome to Ada's notes\nexported: 1 lines\n" >"$work/expected"
diff -u "$work/expected" "$work/notes2.report" || fail "notes report (second run)"
exported="$(find "$work/home-notes" -name notes.txt | head -n1)"
[ -n "$exported" ] && [ "$(cat "$exported")" = "Welcome to Ada's notes" ] || fail "no notes.txt export"

# ---- both apps type-check as they come (hybrid.d.ts declares what the pages use)
if command -v tsc >/dev/null; then
  for app in "$work/My App" "$work/notes"; do
    (cd "$app" && tsc -p .) || fail "tsc -p . in $app"
  done
fi

# ---- bad invocations: exit 2, a message, nothing written
mkdir -p "$work/full" && echo keep >"$work/full/keep.txt"
touch "$work/a-file"
cases=(
  "is not empty|$work/full"
  "is not a folder|$work/a-file"
  "bad app id|$work/bad1 --id single"
  "bad app id|$work/bad2 --id 1org.example"
  "bad app id|$work/bad3 --id org..example"
  "bad app id|$work/bad4 --id org.example."
  "bad app id|$work/bad5 --id .org.example"
  "bad app id|$work/bad6 --id org.ex/ample"
  "bad app id|$work/bad7 --id org.ex\$ample"
  "unknown template|$work/bad8 --template fancy"
  "needs a value|$work/bad9 --id"
  "unknown option|$work/bad10 --colour red"
  "folder to create the app in is missing|--template notes"
  "only one folder|$work/bad11 $work/bad12"
)
for entry in "${cases[@]}"; do
  message="${entry%%|*}"
  read -r -a args <<<"${entry#*|}"
  "$shell" create "${args[@]}" >"$work/out" 2>"$work/err"
  status=$?
  [ "$status" -eq 2 ] || fail "create ${args[*]}: exit $status, expected 2"
  grep -qF -- "$message" "$work/err" || { fail "create ${args[*]}: no '$message'"; cat "$work/err"; }
done
[ "$(ls "$work/full")" = "keep.txt" ] || fail "create wrote into a non-empty folder"
compgen -G "$work/bad*" >/dev/null && fail "a refused create left a folder behind"

finish
