# Sourced by the analytics e2e scripts: reads --shell, --collector and --app, starts
# pulse-collector on a free port of 127.0.0.1 with its database in a temporary folder
# ($work/collector.db, log $work/collector.log), copies the app to $work/app with the
# port written for "@COLLECTOR_PORT@" in its config.xml, and sets runner to xvfb-run -a
# when there is no display. The collector and the folder go when the script exits.
source "$(dirname "${BASH_SOURCE[0]}")/script_support.sh"
script_options shell collector app -- "$@"
collector_pid=""
make_work_folder collector_pid
start_collector "$collector"

cp -r "$app" "$work/app"
sed -i "s/@COLLECTOR_PORT@/$port/g" "$work/app/config.xml"
