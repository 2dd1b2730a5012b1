// Reads config.xml, the web application's configuration, with expat's event-driven
// reader and collects what the host takes over: the service-to-class map of plugins,
// the plugins to create at start-up, the preferences, the access origins for the
// whitelist and the start page. A malformed file stops the program.
//
// Used on the main thread by the host during its start-up; one parser per file.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class HSConfigParser {
  public:
    using Attributes = std::map<std::string, std::string>;

    static constexpr std::size_t kMaxConfigBytes = 4u << 20;

    HSConfigParser();

    // The host's way in: runs the reader over the file at `path` to the end. A missing
    // file stops the program ("ERROR: config.xml does not exist. ..."), and so does one
    // that cannot be read (not a regular file, unreadable, or larger than
    // kMaxConfigBytes): "Failed to initialize XML parser." and "ERROR: config.xml cannot
    // be read (<reason>).". Malformed XML stops the program with its line and column.
    bool parseContentsOfFile(const std::string& path);
    // Runs the reader over XML text; stops the program on malformed XML.
    void parseString(std::string_view xml);

    // The reader's events.
    void didStartElement(const std::string& elementName, const Attributes& attributes);
    void didEndElement(const std::string& elementName);
    // Line and column as the reader counts them (both from 1), and the reader's reason:
    // "config.xml parse error line 2 col 1: not well-formed (invalid token)".
    [[noreturn]] void parseErrorOccurred(long line, long column, const std::string& reason = {});

    // The `id` of the root `widget` element of the file at `path`, read without stopping
    // the program: nothing when the file is missing, unreadable or malformed before its
    // root element, or the root has no id. Used before start-up, to name the app.
    static std::optional<std::string> widgetIdentifier(const std::filesystem::path& path);

    // Lower-cased service name to plugin class name.
    const std::map<std::string, std::string>& pluginsDict() const { return pluginsDict_; }
    void setPluginsDict(std::map<std::string, std::string> v) { pluginsDict_ = std::move(v); }
    // Lower-cased preference name to the value as written.
    const std::map<std::string, std::string>& settings() const { return settings_; }
    void setSettings(std::map<std::string, std::string> v) { settings_ = std::move(v); }
    // The built-in origins "file:///*", "content:///*", "data:///*", then the file's.
    const std::vector<std::string>& whitelistHosts() const { return whitelistHosts_; }
    void setWhitelistHosts(std::vector<std::string> v) { whitelistHosts_ = std::move(v); }
    // Lower-cased service names in document order, duplicates kept.
    const std::vector<std::string>& startupPluginNames() const { return startupPluginNames_; }
    void setStartupPluginNames(std::vector<std::string> v) { startupPluginNames_ = std::move(v); }
    // As written in the last `content` element.
    const std::optional<std::string>& startPage() const { return startPage_; }
    void setStartPage(std::optional<std::string> v) { startPage_ = std::move(v); }

  private:
    std::map<std::string, std::string> pluginsDict_;
    std::map<std::string, std::string> settings_;
    std::vector<std::string> whitelistHosts_;
    std::vector<std::string> startupPluginNames_;
    std::optional<std::string> startPage_;
    std::optional<std::string> featureName_;
};
