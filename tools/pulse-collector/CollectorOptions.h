// The pulse-collector command line:
//   pulse-collector [--listen HOST:PORT] [--db FILE | --store URL] [--config FILE]
//                   [--tls-cert FILE --tls-key FILE] [--workers N] [--timeout SECONDS]
//                   [--dashboard-token TOKEN] [--charts-dir DIR]
// Pure parsing; the program's main acts on the result.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "ClickHouseStore.h"
#include "CollectorServer.h"

struct CollectorOptions {
    CollectorServer::Options server;
    std::filesystem::path db = "pulse-collector.db";
    // --store clickhouse://...: ClickHouse instead of the SQLite file.
    std::optional<ClickHouseStore::Address> clickhouse;
    std::optional<std::filesystem::path> config;
    bool help = false;

    static const char* usage();
    // The options, or what is wrong with the arguments.
    static std::variant<CollectorOptions, std::string> parse(std::span<const std::string> args);
};
