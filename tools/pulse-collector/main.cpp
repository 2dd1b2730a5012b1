// pulse-collector: the analytics collection service (see CollectorOptions.h and README.md).
// Exit status: 0 after SIGTERM or SIGINT, 1 when it cannot start, 2 bad usage or config.
#include <signal.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "ClickHouseStore.h"
#include "CollectorConfig.h"
#include "CollectorOptions.h"
#include "CollectorServer.h"
#include "CollectorStore.h"
#include "platform/Log.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    auto parsed = CollectorOptions::parse(args);
    // A string alternative in the parse result is the error text, and the usage text is printed
    // after it.
    if (auto* failure = std::get_if<std::string>(&parsed)) {
        std::cerr << "pulse-collector: " << *failure << "\n" << CollectorOptions::usage();
        return 2;
    }
    const auto& options = std::get<CollectorOptions>(parsed);
    if (options.help) {
        std::cout << CollectorOptions::usage();
        return 0;
    }

    // Without --config the server runs on a default-constructed configuration.
    CollectorConfig config;
    if (options.config) {
        auto loaded = CollectorConfig::load(*options.config);
        if (auto* failure = std::get_if<std::string>(&loaded)) {
            std::cerr << "pulse-collector: config " << *failure << "\n";
            return 2;
        }
        config = std::move(std::get<CollectorConfig>(loaded));
    }

    // The workers inherit this mask, so the signals reach only the waiting thread below.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // A write to a peer that has closed its connection then fails with an error instead of ending
    // the process.
    signal(SIGPIPE, SIG_IGN);

    // The store is declared before the server, so the server, built on a reference to *store, is
    // destroyed first.
    std::unique_ptr<PulseStore> store;
    std::unique_ptr<CollectorServer> server;
    int port = 0;
    try {
        // A ClickHouse address selects the ClickHouse store; otherwise the SQLite store at
        // options.db is opened.
        if (options.clickhouse) {
            store = std::make_unique<ClickHouseStore>(*options.clickhouse);
        } else {
            store = std::make_unique<CollectorStore>(options.db);
        }
        server = std::make_unique<CollectorServer>(*store, config, options.server);
        // bind() returns the port it listens on, and that is the port logged below.
        port = server->bind();
    } catch (const std::exception& e) {
        std::cerr << "pulse-collector: " << e.what() << "\n";
        return 1;
    }
    platform::logf("pulse-collector: listening on %@://%@:%d, database %@",
                   options.server.tlsCert ? "https" : "http", options.server.host, port,
                   options.clickhouse ? options.clickhouse->text() : options.db.string());
    const auto& charts = options.server.chartsDir;
    // A missing chart script only limits the dashboard to figures; the service still starts.
    if (!charts || !std::filesystem::exists(*charts / "uPlot.iife.min.js")) {
        platform::logf("pulse-collector: no chart library in %@: the dashboard shows figures only",
                       charts ? charts->string() : std::string("(none)"));
    }

    std::atomic<bool> done{false};
    // sigtimedwait returns at least every 200 ms, so once done is set the loop ends within one
    // tick. On SIGTERM or SIGINT it calls stop(), and run() below then finishes the requests in
    // flight and returns.
    std::thread waiter([&] {
        const timespec tick{0, 200'000'000};
        while (!done) {
            const int signal = sigtimedwait(&signals, nullptr, &tick);
            if (signal == SIGTERM || signal == SIGINT) {
                platform::logf("pulse-collector: %@, finishing the requests in flight",
                               signal == SIGTERM ? "SIGTERM" : "SIGINT");
                server->stop();
                return;
            }
        }
    });
    // Blocks until stop() ends the server; done must be set before the join, or the waiter would
    // keep polling forever.
    server->run();
    done = true;
    waiter.join();
    platform::log("pulse-collector: stopped");
    return 0;
}
