# Sourced by the e2e and install scripts for the set-up they share:
#   source "$(dirname "${BASH_SOURCE[0]}")/script_support.sh"
# Sourcing it sets `runner` to xvfb-run -a when there is no display (empty otherwise),
# to be put before a command that opens a window, and `failed` to 0.

runner=()
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then runner=(xvfb-run -a); fi
failed=0

# script_options [--paths] NAME... -- "$@"
# Reads the script's arguments, each "--NAME VALUE", into the variables NAME (empty when
# not given); with --paths each value is made absolute. Any other argument ends the
# script with "SCRIPT: unknown argument ARG" on stderr and status 2, and a last option
# without its value with "SCRIPT: --NAME needs a value" and status 2.
script_options() {
  local _so_paths=0 _so_names=() _so_name
  if [ "$1" = --paths ]; then _so_paths=1; shift; fi
  while [ "$1" != -- ]; do _so_names+=("$1"); shift; done
  shift
  for _so_name in "${_so_names[@]}"; do printf -v "$_so_name" '%s' ""; done
  while (($#)); do
    _so_name="${1#--}"
    if [ "$_so_name" = "$1" ] || [[ " ${_so_names[*]} " != *" $_so_name "* ]]; then
      echo "$(basename "$0"): unknown argument $1" >&2
      exit 2
    fi
    if (($# < 2)); then
      echo "$(basename "$0"): $1 needs a value" >&2
      exit 2
    fi
    if ((_so_paths)); then
      printf -v "$_so_name" '%s' "$(realpath "$2")"
    else
      printf -v "$_so_name" '%s' "$2"
    fi
    shift 2
  done
}

# make_work_folder [PID_VARIABLE...]
# Makes a temporary folder, $work, removed when the script exits. The processes whose ids
# the variables named hold then (when not empty) are killed first.
make_work_folder() {
  work="$(mktemp -d)"
  _work_pid_variables=("$@")
  trap _remove_work_folder EXIT
}

_remove_work_folder() {
  local variable
  for variable in "${_work_pid_variables[@]}"; do
    [ -n "${!variable:-}" ] && kill "${!variable}" 2>/dev/null
  done
  rm -rf "$work"
}

# start_collector PROGRAM
# Starts pulse-collector (PROGRAM) on a free port of 127.0.0.1, `port`, with its database
# in $work/collector.db and its log in $work/collector.log, and waits until it listens.
# Its id is left in `collector_pid` (give make_work_folder that name to stop it at exit).
start_collector() {
  # A free port: bind to port 0 and let it go.
  port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')"
  "$1" --listen "127.0.0.1:$port" --db "$work/collector.db" 2>"$work/collector.log" &
  collector_pid=$!
  for _ in $(seq 50); do
    grep -q "listening" "$work/collector.log" 2>/dev/null && break
    (echo >"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.1
  done
}

# query SQL: what SQL reads from the collector's database.
query() { sqlite3 "$work/collector.db" "$1"; }

# A failed check: "FAIL: MESSAGE" on stdout; the script goes on and `finish` exits 1.
fail() { echo "FAIL: $*"; failed=1; }

finish() { exit "$failed"; }
