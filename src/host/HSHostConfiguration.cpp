/*
 * Reads the host's settings from config.xml in three steps. loadFromBundle locates the file in the
 * bundle, and loadFromFile runs HSConfigParser over it. fromParser then copies the parser's
 * results into a plain value, adds every HSFile service to the start-up list and falls back to
 * "index.html" as the start page.
 */
#include "host/HSHostConfiguration.h"

#include <algorithm>

#include "host/HSConfigParser.h"
#include "platform/AppFolders.h"
#include "platform/Log.h"

std::optional<HSHostConfiguration> HSHostConfiguration::loadFromBundle() {
    const auto config = platform::AppFolders::pathForResource("config", "xml");
    if (!config) {
        platform::fatal(
            "ERROR: config.xml does not exist. Please add config.xml to the application bundle.");
    }
    return loadFromFile(*config);
}

std::optional<HSHostConfiguration> HSHostConfiguration::loadFromFile(
    const std::filesystem::path& path) {
    HSConfigParser parser;
    // A file the parser rejects yields nothing rather than a partly filled configuration.
    if (!parser.parseContentsOfFile(path.string())) return std::nullopt;
    return fromParser(parser);
}

HSHostConfiguration HSHostConfiguration::fromParser(const HSConfigParser& parser) {
    HSHostConfiguration configuration;
    configuration.pluginsMap = parser.pluginsDict();
    configuration.startupPluginNames = parser.startupPluginNames();
    auto& startup = configuration.startupPluginNames;
    // The file plugin serves the pages' hsfile: loads (<img>, fetch), so it starts with
    // the app, not at the page's first call to it.
    for (const auto& [service, className] : parser.pluginsDict()) {
        // Traced: plugins {"file": "HSFile"} with start-up ["device"] give ["device", "file"]. A
        // service already listed is not added twice, and added services follow the listed ones in
        // the map's key order.
        if (className == "HSFile" &&
            std::find(startup.begin(), startup.end(), service) == startup.end())
            startup.push_back(service);
    }
    configuration.whitelistHosts = parser.whitelistHosts();
    configuration.settings = parser.settings();
    // With no start page in the file, "index.html" is used.
    configuration.startPage = parser.startPage().value_or("index.html");
    return configuration;
}
