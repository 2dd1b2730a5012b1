#!/usr/bin/env bash
# Runs hybridshell on a test app folder and checks what it did.
#
#   run_shell.sh --shell PATH --app DIR [--hybrid-js FILE] [--expect-exit N]
#                [--expect-stdout FILE] [--expect-stderr TEXT]... [-- SHELL_ARGS...]
#
# The app folder is copied to a temporary folder first (with hybrid.js put into its
# www/ when given), and the shell gets a fresh temporary home. Without a display the
# shell runs under xvfb-run -a. Exits 0 when the exit status, stdout (compared exactly)
# and every expected stderr text match.
set -uo pipefail

shell="" app="" hybrid_js="" expect_exit=0 expect_stdout=""
expect_stderr=()
while (($#)); do
  case "$1" in
    --shell) shell="$2"; shift 2 ;;
    --app) app="$2"; shift 2 ;;
    --hybrid-js) hybrid_js="$2"; shift 2 ;;
    --expect-exit) expect_exit="$2"; shift 2 ;;
    --expect-stdout) expect_stdout="$2"; shift 2 ;;
    --expect-stderr) expect_stderr+=("$2"); shift 2 ;;
    --) shift; break ;;
    *) echo "run_shell.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp -r "$app" "$work/app"
if [ -n "$hybrid_js" ]; then
  mkdir -p "$work/app/www"
  cp "$hybrid_js" "$work/app/www/hybrid.js"
fi

runner=()
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then runner=(xvfb-run -a); fi
"${runner[@]}" "$shell" --home "$work/home" "$@" "$work/app" >"$work/stdout" 2>"$work/stderr"
status=$?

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
if ((failed)); then
  echo "---- stdout"; cat "$work/stdout"
  echo "---- stderr"; cat "$work/stderr"
fi
exit "$failed"
