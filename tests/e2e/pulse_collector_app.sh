# Sourced by the analytics e2e scripts: reads --shell, --collector and --app, starts
# pulse-collector on a free port of 127.0.0.1 with its database in a temporary folder
# ($work/collector.db, log $work/collector.log), copies the app to $work/app with the
# port written for "@COLLECTOR_PORT@" in its config.xml, and sets runner to xvfb-run -a
# when there is no display. The collector and the folder go when the script exits.
shell="" collector="" app=""
while (($#)); do
  case "$1" in
    --shell) shell="$2"; shift 2 ;;
    --collector) collector="$2"; shift 2 ;;
    --app) app="$2"; shift 2 ;;
    *) echo "$(basename "$0"): unknown argument $1" >&2; exit 2 ;;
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
