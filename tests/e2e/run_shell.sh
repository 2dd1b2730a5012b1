#!/usr/bin/env bash
# Runs hybridshell on a test app folder and checks what it did.
#
#   run_shell.sh --shell PATH --app DIR [--hybrid-js FILE] [--expect-exit N]
#                [--expect-stdout FILE] [--expect-stderr TEXT]...
#                [--expect-file PATH]... [--expect-no-file PATTERN]... [--setup CMD]
#                [--server [--expect-served TEXT]... [--expect-not-served TEXT]...]
#                [--app-as-dot] [--signal NAME] [--forbid-stderr TEXT]... [--silent-server]
#                [-- SHELL_ARGS...]
#
# The app folder is copied to a temporary folder first (with hybrid.js put into its
# www/ when given), and the shell gets a fresh temporary home and temporary folder
# (TMPDIR); --setup runs a shell command in the folder that holds them before the run.
# --server starts a plain HTTP server on 127.0.0.1 for the run and tells the page where
# (www/server.js sets window.testServer to "http://127.0.0.1:PORT"); the requests it saw
# must then include, or not include, the texts given. --app-as-dot runs the shell inside
# the app copy and names it ".". --signal sends the shell that signal once it has
# logged its first finished page load. --silent-server listens on 127.0.0.1 without ever
# answering, its port written for "@SILENT_PORT@" in the app copy's config.xml. Without a display the
# shell runs under xvfb-run -a. Exits 0 when the exit status, stdout (compared exactly)
# and every expected stderr text match, and the files named (relative to the folder that
# holds the app copy and its home, "app/..." and "home/...") exist or do not.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/script_support.sh"

shell="" app="" hybrid_js="" expect_exit=0 expect_stdout=""
expect_stderr=() expect_file=() expect_no_file=() setup="" server=0
expect_served=() expect_not_served=() forbid_stderr=() app_as_dot=0 signal="" silent=0
while (($#)); do
  case "$1" in
    --shell) shell="$2"; shift 2 ;;
    --app) app="$2"; shift 2 ;;
    --hybrid-js) hybrid_js="$2"; shift 2 ;;
    --expect-exit) expect_exit="$2"; shift 2 ;;
    --expect-stdout) expect_stdout="$2"; shift 2 ;;
    --expect-stderr) expect_stderr+=("$2"); shift 2 ;;
    --expect-file) expect_file+=("$2"); shift 2 ;;
    --expect-no-file) expect_no_file+=("$2"); shift 2 ;;
    --setup) setup="$2"; shift 2 ;;
    --server) server=1; shift ;;
    --app-as-dot) app_as_dot=1; shift ;;
    --silent-server) silent=1; shift ;;
    --signal) signal="$2"; shift 2 ;;
    --forbid-stderr) forbid_stderr+=("$2"); shift 2 ;;
    --expect-served) expect_served+=("$2"); shift 2 ;;
    --expect-not-served) expect_not_served+=("$2"); shift 2 ;;
    --) shift; break ;;
    *) echo "run_shell.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done

server_pid=""
silent_pid=""
make_work_folder server_pid silent_pid
cp -r "$app" "$work/app"
if [ -n "$hybrid_js" ]; then
  mkdir -p "$work/app/www"
  cp "$hybrid_js" "$work/app/www/hybrid.js"
fi

mkdir -p "$work/tmp" "$work/home"
if [ -n "$setup" ] && ! (cd "$work" && eval "$setup"); then
  echo "setup failed: $setup"
  exit 1
fi

if ((server)); then
  mkdir -p "$work/served"
  python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$work/served" \
    >"$work/server.out" 2>"$work/server.log" &
  server_pid=$!
  port=""
  for _ in $(seq 100); do
    port="$(sed -n 's/.* port \([0-9]*\) .*/\1/p' "$work/server.out")"
    [ -n "$port" ] && break
    sleep 0.1
  done
  if [ -z "$port" ]; then echo "the test server did not start"; exit 1; fi
  echo "window.testServer = 'http://127.0.0.1:$port';" >"$work/app/www/server.js"
fi

if ((silent)); then
  python3 -u -c 'import socket, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(16)
print(s.getsockname()[1]); time.sleep(600)' >"$work/silent.out" &
  silent_pid=$!
  for _ in $(seq 100); do [ -s "$work/silent.out" ] && break; sleep 0.1; done
  sed -i "s/@SILENT_PORT@/$(cat "$work/silent.out")/g" "$work/app/config.xml"
fi

app_arg="$work/app" run_dir="$work"
if ((app_as_dot)); then app_arg="." run_dir="$work/app"; fi
if [ -z "$signal" ]; then
  (cd "$run_dir" && TMPDIR="$work/tmp" "${runner[@]}" "$shell" --home "$work/home" "$@" "$app_arg") \
    >"$work/stdout" 2>"$work/stderr"
  status=$?
else
  # The shell itself (not xvfb-run) gets the signal: it writes its process id first.
  (cd "$run_dir" && TMPDIR="$work/tmp" "${runner[@]}" sh -c 'echo $$ >"$0.pid"; exec "$@"' \
    "$work/shell" "$shell" --home "$work/home" "$@" "$app_arg") >"$work/stdout" 2>"$work/stderr" &
  runner_pid=$!
  for _ in $(seq 300); do
    grep -q "Finished load of:" "$work/stderr" 2>/dev/null && break
    sleep 0.1
  done
  if [ -f "$work/shell.pid" ]; then kill -s "$signal" "$(cat "$work/shell.pid")"; fi
  wait "$runner_pid"
  status=$?
fi

if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null; fi
server_pid=""

failed=0
if [ "$status" -ne "$expect_exit" ]; then
  echo "exit status $status, expected $expect_exit"
  failed=1
fi
if [ -n "$expect_stdout" ] && ! diff -u "$expect_stdout" "$work/stdout"; then
  echo "stdout differs from $expect_stdout (above)"
  failed=1
fi
for text in "${expect_stderr[@]}"; do
  if ! grep -qF -- "$text" "$work/stderr"; then
    echo "stderr lacks: $text"
    failed=1
  fi
done
for text in "${forbid_stderr[@]}"; do
  if grep -qF -- "$text" "$work/stderr"; then
    echo "stderr has: $text"
    failed=1
  fi
done
for text in "${expect_served[@]}"; do
  if ! grep -qF -- "$text" "$work/server.log"; then
    echo "the server never saw: $text"
    failed=1
  fi
done
for text in "${expect_not_served[@]}"; do
  if grep -qF -- "$text" "$work/server.log"; then
    echo "the server saw: $text"
    failed=1
  fi
done
for path in "${expect_file[@]}"; do
  if [ ! -e "$work/$path" ]; then
    echo "no file $path"
    failed=1
  fi
done
for pattern in "${expect_no_file[@]}"; do
  if compgen -G "$work/$pattern" >/dev/null; then
    echo "unexpected file $pattern"
    failed=1
  fi
done
if ((failed)); then
  echo "---- stdout"; cat "$work/stdout"
  echo "---- stderr"; cat "$work/stderr"
  echo "---- files"; (cd "$work" && find home tmp | sort)
  if ((server)); then echo "---- server"; cat "$work/server.log"; fi
fi
exit "$failed"
