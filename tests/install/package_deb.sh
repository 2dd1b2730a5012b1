#!/usr/bin/env bash
# The Debian packages: the shell's own (CPack) and an app's (`hybridshell package`), both
# unpacked into a temporary root with their control files checked, the app run there by
# its launcher under the unpacked shell, and both passed through lintian without an
# error (when lintian is installed). Bad input to `package` exits 2 and writes nothing.
#
#   package_deb.sh --build BUILD_DIR --source SOURCE_DIR --shell PATH
set -uo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/../e2e/script_support.sh"
script_options --paths build source shell -- "$@"
make_work_folder
mkdir -p "$work/out" "$work/root" "$work/tmp"

# ---- the shell's package
if ! cpack --config "$build/CPackConfig.cmake" -B "$work/cpack" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1
fi
shell_deb="$(find "$work/cpack" -maxdepth 1 -name 'hybridshell_*.deb' | head -n1)"
[ -n "$shell_deb" ] || { cat "$work/cpack.log"; echo "FAIL: no hybridshell_*.deb"; exit 1; }
field() { dpkg-deb -f "$1" "$2"; }
[ "$(field "$shell_deb" Package)" = "hybridshell" ] || fail "shell package name"
depends="$(field "$shell_deb" Depends)"
for lib in libwebkit2gtk-4.1 libgtk-3 libcurl libsqlite3 libgstreamer1.0 libexpat1 libssl3 \
           gstreamer1.0-plugins-good; do
  grep -q "$lib" <<<"$depends" || fail "the shell's Depends lacks $lib: $depends"
done

# ---- an app with an icon and categories
"$shell" create "$work/hello" --name "Hello" >/dev/null 2>&1 || fail "create"
mkdir -p "$work/hello/res"
python3 - "$work/hello/res/icon.png" <<'PY'
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
rows = b''.join(b'\0' + b'\x30\x80\xc0' * 16 for _ in range(16))
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 16, 16, 8, 2, 0, 0, 0)) \
    + chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b'')
open(sys.argv[1], 'wb').write(png)
PY
sed -i 's|<content src="index.html" />|<content src="index.html" />\n    <icon src="res/icon.png" />\n    <description>Says hello from a test</description>|' \
  "$work/hello/config.xml"
python3 - "$work/hello/Info.json" <<'PY'
import json, sys
info = json.load(open(sys.argv[1])); info['Categories'] = ['Utility', 'TextEditor']
json.dump(info, open(sys.argv[1], 'w'), indent=2)
PY
# A link in the app folder stays out of the package (it may lead anywhere).
ln -s /etc/hostname "$work/hello/www/outside.txt"
"$shell" package "$work/hello" --deb --out "$work/out" >"$work/package.out" 2>"$work/package.err" ||
  { fail "package exited with $?"; cat "$work/package.err"; }
app_deb="$work/out/org.example.hello_1.0.0_all.deb"
[ "$(cat "$work/package.out")" = "$app_deb" ] || fail "package printed '$(cat "$work/package.out")'"
[ "$(field "$app_deb" Package)" = "org.example.hello" ] || fail "app package name"
[ "$(field "$app_deb" Version)" = "1.0.0" ] || fail "app version"
[ "$(field "$app_deb" Architecture)" = "all" ] || fail "app architecture"
grep -q "^hybridshell (>= " <<<"$(field "$app_deb" Depends)" || fail "app Depends: $(field "$app_deb" Depends)"
[ "$(field "$app_deb" Description | head -n1)" = "Says hello from a test" ] || fail "app Description"

# ---- both unpacked into one root
dpkg-deb -x "$shell_deb" "$work/root" && dpkg-deb -x "$app_deb" "$work/root" || fail "dpkg-deb -x"
root="$work/root"
for f in usr/bin/hybridshell usr/bin/pulse-collector usr/bin/pulse-inspect \
         usr/share/hybridshell/hybrid.js usr/share/hybridshell/hybrid.d.ts \
         usr/share/doc/hybridshell/copyright usr/share/doc/hybridshell/changelog.gz \
         usr/share/org.example.hello/www/index.html usr/share/org.example.hello/config.xml \
         usr/share/org.example.hello/res/icon.png usr/share/pixmaps/org.example.hello.png \
         usr/share/applications/org.example.hello.desktop \
         usr/share/metainfo/org.example.hello.metainfo.xml \
         usr/share/doc/org.example.hello/copyright usr/share/doc/org.example.hello/changelog.gz; do
  [ -f "$root/$f" ] || fail "not unpacked: $f"
done
[ -x "$root/usr/bin/org.example.hello" ] || fail "no launcher usr/bin/org.example.hello"
find "$root" -path "*/hybridshell/webkit-extensions/libhswebextension.so" | grep -q . ||
  fail "no web-process extension in the shell's package"
for f in tsconfig.json hybrid.d.ts app.d.ts .gitignore www/outside.txt; do
  [ -e "$root/usr/share/org.example.hello/$f" ] && fail "the app package carries $f"
done
desktop="$root/usr/share/applications/org.example.hello.desktop"
for line in "Name=Hello" "Exec=org.example.hello" "Icon=org.example.hello" "Categories=Utility;TextEditor;"; do
  grep -qxF "$line" "$desktop" || fail "the desktop entry lacks $line"
done
grep -q "<id>org.example.hello</id>" "$root/usr/share/metainfo/org.example.hello.metainfo.xml" &&
  grep -q '<release version="1.0.0" date="' "$root/usr/share/metainfo/org.example.hello.metainfo.xml" ||
  fail "metainfo"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$root/usr/share/metainfo/org.example.hello.metainfo.xml" \
    >"$work/appstream.out" 2>&1 || { fail "appstreamcli validate"; cat "$work/appstream.out"; }
fi
named="$(grep -rlF -e "$source" -e "$build" "$root")"
[ -z "$named" ] || fail "packaged files name the build: $named"

# ---- the launcher runs the app in the unpacked shell
TMPDIR="$work/tmp" "${runner[@]}" "$root/usr/bin/org.example.hello" --home "$work/home" \
  --report --timeout 30 >"$work/report" 2>"$work/run.log"
[ "$(cat "$work/report")" = "Hello 1.0.0 (org.example.hello) is running" ] ||
  { fail "the installed app reported '$(cat "$work/report")'"; cat "$work/run.log"; }

# ---- lintian: no errors in either package
if command -v lintian >/dev/null; then
  for deb in "$shell_deb" "$app_deb"; do
    lintian --tag-display-limit 0 "$deb" >"$work/lintian.out" 2>&1
    if grep -q '^E: ' "$work/lintian.out"; then
      fail "lintian errors in $(basename "$deb")"; grep '^E: ' "$work/lintian.out"
    fi
  done
else
  echo "lintian is not installed: the packages are not checked by it"
fi

# ---- bad input: exit 2, a message, nothing written
mkdir -p "$work/bad-out" "$work/no-info/www" "$work/empty-bin"
cp -r "$work/hello" "$work/bad-id" && sed -i 's/"org.example.hello"/"1bad"/' "$work/bad-id/Info.json"
cp -r "$work/hello" "$work/bad-version" &&
  sed -i 's/"CFBundleShortVersionString": "1.0.0"/"CFBundleShortVersionString": "v1-0"/' "$work/bad-version/Info.json"
cp -r "$work/hello" "$work/bad-icon" && rm "$work/bad-icon/res/icon.png"
o="--out $work/bad-out"
cases=(
  "no Info.json|$work/no-info --deb $o"
  "bad app id|$work/bad-id --deb $o"
  "bad version|$work/bad-version --deb $o"
  "not in the app folder|$work/bad-icon --deb $o"
  "name the kind of package|$work/hello $o"
  "no app folder|$work/nothere --deb $o"
  "no output folder|$work/hello --deb --out $work/nothere"
  "unknown option|$work/hello --deb --rpm $o"
  "needs a value|$work/hello --deb --out"
  "app folder to package is missing|--deb $o"
)
for entry in "${cases[@]}"; do
  message="${entry%%|*}"
  read -r -a args <<<"${entry#*|}"
  "$shell" package "${args[@]}" >/dev/null 2>"$work/err"
  status=$?
  [ "$status" -eq 2 ] || fail "package ${args[*]}: exit $status, expected 2"
  grep -qF -- "$message" "$work/err" || { fail "package ${args[*]}: no '$message'"; cat "$work/err"; }
done
PATH="$work/empty-bin" "$shell" package "$work/hello" --deb --out "$work/bad-out" 2>"$work/err"
status=$?
[ "$status" -eq 2 ] && grep -qF "dpkg-deb is not installed" "$work/err" ||
  { fail "package without dpkg-deb: exit $status"; cat "$work/err"; }
[ -z "$(ls "$work/bad-out")" ] || fail "a refused package wrote $(ls "$work/bad-out")"

finish
