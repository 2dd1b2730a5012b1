/*
 * Turns the program's arguments into a CollectorOptions, or into the first error message it meets.
 * Parsing starts from the struct's defaults and overwrites one field for each option it
 * recognises. A small helper checks that a whole string is an integer within a range, for the
 * port, the workers and the timeout. Options that conflict are checked only after every argument
 * has been read, and usage() holds the matching help text.
 */
#include "CollectorOptions.h"

#include <charconv>
#include <set>

namespace {

// Reads the whole of `text` as a decimal long within [low, high], and gives nothing otherwise. For
// 0..65535, "8080" passes, while "" fails, "80x" fails on its trailing text, "+80" fails because
// from_chars takes no plus, and "70000" fails as over `high`. A minus sign is read, so "-1" fails
// only on the range.
std::optional<long> number(const std::string& text, long low, long high) {
    long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

// This is a single literal. The defaults and limits it states are written out by hand, not read
// from the option structs, so a changed default needs this text changed too.
const char* CollectorOptions::usage() {
    return "usage: pulse-collector [--listen HOST:PORT] [--db FILE | --store URL]\n"
           "                       [--config FILE]\n"
           "                       [--tls-cert FILE --tls-key FILE] [--workers N]\n"
           "                       [--timeout SECONDS] [--dashboard-token TOKEN]\n"
           "                       [--charts-dir DIR]\n"
           "Receives analytics envelopes on POST /app_logs, checks and stores them in an\n"
           "SQLite database or in ClickHouse (--store), and answers the online-configuration\n"
           "and share-statistics requests. Shows what it collected: a dashboard on GET /\n"
           "and its JSON query API\n"
           "  GET /api/v1/apps                              app keys with their counts\n"
           "  GET /api/v1/apps/KEY/summary?from=&to=&tz=    daily figures, top events and\n"
           "                                                pages, crash-free sessions,\n"
           "                                                app and OS versions\n"
           "  GET /api/v1/apps/KEY/retention?from=&to=&tz=  weekly cohorts of new devices\n"
           "  GET /api/v1/apps/KEY/funnel?steps=a,b,c&from=&to=&tz=   up to 5 steps\n"
           "(dates YYYY-MM-DD, tz an IANA zone, default UTC and the last 30 days; add\n"
           "format=csv for CSV; bad parameters get 400, an unknown app 404).\n"
           "  --listen HOST:PORT  address to serve (default 127.0.0.1:8080; port 0 picks a\n"
           "                      free port, printed at start)\n"
           "  --db FILE           database file, created when missing (default\n"
           "                      pulse-collector.db)\n"
           "  --store clickhouse://HOST:PORT/DATABASE\n"
           "                      store in ClickHouse instead, over its HTTP interface\n"
           "                      (port 8123 by default there); the database and its\n"
           "                      tables are created when missing. Several collectors\n"
           "                      may share one. While ClickHouse is down or refuses,\n"
           "                      uploads get 503 (the library sends them again later)\n"
           "                      and the API 503\n"
           "  --config FILE       JSON: report_policy, report_interval, defcon, imprint,\n"
           "                      imprint_version, online_params, last_config_time,\n"
           "                      oc_interval (see README.md)\n"
           "  --tls-cert FILE     serve HTTPS with this PEM certificate ...\n"
           "  --tls-key FILE      ... and this PEM private key\n"
           "  --workers N         requests served at once (default 8)\n"
           "  --timeout SECONDS   drop a client that sends or reads nothing this long\n"
           "                      (default 10); a body still arriving after 60 s\n"
           "                      gets 408\n"
           "  --dashboard-token TOKEN  the API and dashboard answer any client that gives\n"
           "                      it (Authorization: Bearer TOKEN, ?token=TOKEN or the\n"
           "                      cookie the login form sets), others 401; without it\n"
           "                      they answer loopback clients only (others 403).\n"
           "                      Uploads stay open.\n"
           "  --charts-dir DIR    where uPlot.iife.min.js and uPlot.min.css are (default\n"
           "                      the uplot package scripts/lib.sh installs)\n"
           "  --help              this text\n"
           "A request head must arrive whole within 10 s (or --timeout when shorter) of the\n"
           "connection or the previous answer (408), within 32 KB and 100 header lines\n"
           "(431); a connection waiting for its head, or for a body of up to 256 KB, holds\n"
           "no worker. Two Content-Length\n"
           "headers get 400.\n"
           "Bodies over 8 MB are refused with 413, also when announced with \"Expect:\n"
           "100-continue\"; bad envelopes with 400 and the reason.\n"
           "A port another program listens on is not shared: exit 1.\n"
           "SIGTERM or SIGINT finishes the requests in flight and exits 0.\n";
}

// Walks the arguments once, from left to right. A repeated option overwrites the earlier value, so
// "--workers 2 --workers 4" gives 4. The first bad argument ends parsing and returns its message
// instead of the options.
std::variant<CollectorOptions, std::string> CollectorOptions::parse(
    std::span<const std::string> args) {
    CollectorOptions options;
    bool dbGiven = false;
#ifdef PULSE_COLLECTOR_CHARTS_DIR
    options.server.chartsDir = PULSE_COLLECTOR_CHARTS_DIR;
#endif
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // --help does not stop the scan: later arguments are still checked, so "--help --bogus"
        // gives an error rather than the help.
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            continue;
        }
        // Each listed option takes the next argument as its value, whatever it looks like: "--db
        // --help" names a database file called "--help".
        static const std::set<std::string> kValued = {
            "--listen",  "--db",      "--store",   "--config",          "--tls-cert",
            "--tls-key", "--workers", "--timeout", "--dashboard-token", "--charts-dir"};
        if (!kValued.count(arg)) return "unknown argument " + arg;
        if (i + 1 >= args.size()) return arg + " needs a value";
        const std::string& value = args[++i];
        if (arg == "--listen") {
            // The last colon splits the host from the port, so an IPv6 host works without
            // brackets: "::1:9000" gives host "::1" and port 9000. Port 0 passes the range check.
            // A value with no colon, an empty host (":8080") or a bad port is refused; the host
            // itself is not checked here.
            const auto colon = value.rfind(':');
            const auto port = colon == std::string::npos
                                  ? std::nullopt
                                  : number(value.substr(colon + 1), 0, 65535);
            if (!port || colon == 0) return "--listen wants HOST:PORT, not " + value;
            options.server.host = value.substr(0, colon);
            options.server.port = static_cast<int>(*port);
        } else if (arg == "--db") {
            options.db = value;
            dbGiven = true;
        } else if (arg == "--store") {
            auto address = ClickHouseStore::Address::parse(value);
            // The address parser's own message follows the option name in the error.
            if (auto* failure = std::get_if<std::string>(&address)) return "--store " + *failure;
            options.clickhouse = std::get<ClickHouseStore::Address>(address);
        } else if (arg == "--config") {
            options.config = value;
        } else if (arg == "--tls-cert") {
            options.server.tlsCert = value;
        } else if (arg == "--tls-key") {
            options.server.tlsKey = value;
        } else if (arg == "--workers") {
            // Zero workers is refused, like anything above 256.
            const auto workers = number(value, 1, 256);
            if (!workers) return "--workers wants a number from 1 to 256, not " + value;
            options.server.workers = static_cast<std::size_t>(*workers);
        } else if (arg == "--dashboard-token") {
            // An empty token is refused here, so a token that is set always has at least one
            // character.
            if (value.empty()) return std::string("--dashboard-token wants a token");
            options.server.dashboardToken = value;
        } else if (arg == "--charts-dir") {
            options.server.chartsDir = value;
        } else if (arg == "--timeout") {
            const auto seconds = number(value, 1, 3600);
            if (!seconds) return "--timeout wants seconds from 1 to 3600, not " + value;
            options.server.timeoutSeconds = static_cast<int>(*seconds);
        }
    }
    // Only an explicit --db clashes with --store. The struct always holds a default database path,
    // so its presence cannot be the test; the dbGiven flag is.
    if (dbGiven && options.clickhouse) return std::string("--db and --store exclude each other");
    // A certificate without its key, or a key without its certificate, is refused; giving neither
    // keeps plain HTTP.
    if (options.server.tlsCert.has_value() != options.server.tlsKey.has_value()) {
        return std::string("--tls-cert and --tls-key go together");
    }
    return options;
}
