// What the host takes over from config.xml: the service-to-class map of plugins, the
// plugins to create at start-up, the whitelist's origins, the preferences and the start
// page. A plain value, read once when the host starts.
//
// Main thread (the host's start-up); the value itself may travel between threads.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

class HSConfigParser;

class HSHostConfiguration {
  public:
    // Reads the bundle's config.xml. A missing file stops the program ("ERROR: config.xml
    // does not exist. ..."), and so does a malformed one (HSConfigParser); nothing when
    // the reader gives up on the file.
    static std::optional<HSHostConfiguration> loadFromBundle();
    static std::optional<HSHostConfiguration> loadFromFile(const std::filesystem::path& path);
    // What a parser has read, with the host's own rules applied (see startupPluginNames).
    static HSHostConfiguration fromParser(const HSConfigParser& parser);

    // Lower-cased service name to plugin class name.
    std::map<std::string, std::string> pluginsMap;
    // Lower-cased service names to create at start-up, in document order; the file
    // plugin's service is always among them.
    std::vector<std::string> startupPluginNames;
    std::vector<std::string> whitelistHosts;
    // Lower-cased preference name to the value as written.
    std::map<std::string, std::string> settings;
    std::string wwwFolderName = "www";
    std::string startPage = "index.html";
};
