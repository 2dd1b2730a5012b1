#!/usr/bin/env bash
# `cmake --install` into a temporary prefix, which is then moved (the installed files must
# not depend on where they are): no installed file names the checkout or the build tree;
# the installed shell runs the sample app and creates an app that runs; examples/pulse-cli
# (with CMake, and with pkg-config) records events that the installed pulse-collector
# stores; and examples/custom-plugin's own shell answers its page through its plugin.
#
#   install_examples.sh --build BUILD_DIR --source SOURCE_DIR
set -uo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/../e2e/script_support.sh"
script_options --paths build source -- "$@"
collector_pid=""
make_work_folder collector_pid

if ! cmake --install "$build" --prefix "$work/installed" >"$work/install.log" 2>&1; then
  cat "$work/install.log"; echo "FAIL: cmake --install"; exit 1
fi
mv "$work/installed" "$work/prefix"
prefix="$work/prefix"

# ---- nothing installed names the checkout or the build tree
named="$(grep -rlF -e "$source" -e "$build" "$prefix")"
[ -z "$named" ] || fail "installed files name the build: $named"
for f in bin/hybridshell bin/pulse-collector bin/pulse-inspect share/hybridshell/hybrid.js \
         share/hybridshell/hybrid.d.ts share/hybridshell/sample/www/index.html \
         share/hybridshell/templates/notes/config.xml include/hybridshell/bridge/HSPlugin.h \
         include/hybridshell/app/ShellMain.h include/hybridshell/analytics/api/Pulse.h; do
  [ -f "$prefix/$f" ] || fail "not installed: $f"
done
find "$prefix" -path "*/hybridshell/webkit-extensions/libhswebextension.so" | grep -q . || fail "no web-process extension"

# ---- the installed shell runs the sample app with its own page library and extension
mkdir -p "$work/tmp"
TMPDIR="$work/tmp" "${runner[@]}" "$prefix/bin/hybridshell" --home "$work/home-sample" \
  --report --timeout 30 >"$work/sample.out" 2>"$work/sample.log"
diff -u "$source/tests/e2e/sample.expected" "$work/sample.out" ||
  { fail "the installed shell's sample report"; cat "$work/sample.log"; }
grep -q "page library not found" "$work/sample.log" && fail "the installed shell lacks its page library"

# ---- and creates an app from its installed templates, which runs at once
"$prefix/bin/hybridshell" create "$work/fresh" --name Fresh >/dev/null 2>"$work/create.log" ||
  { fail "the installed shell's create"; cat "$work/create.log"; }
grep -q 'declare var hybrid' "$work/fresh/hybrid.d.ts" 2>/dev/null || fail "create copied no hybrid.d.ts"
TMPDIR="$work/tmp" "${runner[@]}" "$prefix/bin/hybridshell" --home "$work/home-fresh" \
  --report --timeout 30 "$work/fresh" >"$work/fresh.out" 2>"$work/fresh.log"
[ "$(cat "$work/fresh.out")" = "Fresh 1.0.0 (org.example.fresh) is running" ] ||
  { fail "the created app reported '$(cat "$work/fresh.out")'"; cat "$work/fresh.log"; }

# ---- the examples, configured and built against the moved prefix
build_example() {
  cmake -S "$source/examples/$1" -B "$work/$1" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$prefix" >"$work/$1.log" 2>&1 &&
    cmake --build "$work/$1" >>"$work/$1.log" 2>&1 ||
    { fail "building examples/$1"; cat "$work/$1.log"; }
}
build_example pulse-cli
build_example custom-plugin
libdir="$(dirname "$(find "$prefix" -name pulse.pc | head -n1)")"
PKG_CONFIG_PATH="$libdir" c++ -std=c++20 -O1 "$source/examples/pulse-cli/main.cpp" \
  $(PKG_CONFIG_PATH="$libdir" pkg-config --cflags --libs pulse) -o "$work/pulse-cli-pc" \
  2>"$work/pc.log" || { fail "building pulse-cli with pkg-config"; cat "$work/pc.log"; }

# ---- pulse-cli's records reach the installed collector
start_collector "$prefix/bin/pulse-collector"
"$work/pulse-cli/pulse-cli" "http://127.0.0.1:$port" "$work/home-cli" deploy \
  >"$work/cli.log" 2>&1 || { fail "pulse-cli exited with $?"; cat "$work/cli.log"; }
"$work/pulse-cli-pc" "http://127.0.0.1:$port" "$work/home-cli-pc" rollback \
  >>"$work/cli.log" 2>&1 || { fail "pulse-cli (pkg-config) exited with $?"; cat "$work/cli.log"; }
events="$(query "SELECT group_concat(name, ',') FROM (SELECT name FROM events ORDER BY name)")"
[ "$events" = "deploy,files,files,options,options,rollback,run,run" ] ||
  { fail "events stored: '$events'"; cat "$work/collector.log"; }
[ "$(query "SELECT count(*) FROM pages WHERE page_name = 'main'")" = "2" ] ||
  fail "page views stored: $(query "SELECT page_name FROM pages")"

# ---- the shell of one's own answers its page through its own plugin
TMPDIR="$work/tmp" "${runner[@]}" "$work/custom-plugin/greeter-shell" --home "$work/home-greeter" \
  --report --timeout 30 "$source/examples/custom-plugin/app" >"$work/greeter.out" 2>"$work/greeter.log"
expected="Hello, Ada! 1+2+39=42; add takes numbers only"
[ "$(cat "$work/greeter.out")" = "$expected" ] ||
  { fail "greeter-shell reported '$(cat "$work/greeter.out")'"; cat "$work/greeter.log"; }

finish
