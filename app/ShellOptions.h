// The hybridshell command line: which app folder to run, where its home is, and the
// report mode used by scripts/run and the end-to-end tests.
//
// Pure parsing, no side effects; called once on the main thread before anything starts.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct ShellOptions {
    std::string appDir;          // the app folder (www/, config.xml, Info.json)
    std::string home;            // empty: under $XDG_DATA_HOME
    std::string photoLibrary;    // empty: the user's pictures folder
    bool report = false;         // print the page's report and quit
    double timeoutSeconds = 30;  // report mode: give up (exit 3) after this long
    std::string reportScript;    // report mode: the expression read as the report
    std::string screenshotFile;  // report mode: a PNG of the window once the page reported
    bool inspect = false;        // open the web inspector at start
    bool driveWindow = false;    // on the page's request: focus out, minimise, restore, focus in
    std::vector<std::string> openURLs;  // opened once the application has launched
    std::string networkScript;          // a scripted network in place of the system's
    std::string locationScript;         // scripted position fixes in place of GeoClue
    std::string pickerFile;             // every pick answers with this file ("-": cancel)
    std::string testCamera;             // "show", "take" or "cancel": the test pattern as camera
    bool help = false;

    // The script expression a page sets its report in.
    static constexpr const char* kDefaultReportScript = "window.hybridReport";

    // Parses argv; on a usage error returns nothing and sets error.
    static std::optional<ShellOptions> parse(const std::vector<std::string>& args,
                                             const std::string& defaultAppDir, std::string& error);
    static std::string usage();
};
