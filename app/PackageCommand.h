// `hybridshell package APP_DIR --deb [--out DIR]`: builds a Debian package of an app folder
// with dpkg-deb. The package holds the app folder under /usr/share/<id>/, a launcher
// /usr/bin/<id> that runs the shell on it, a desktop entry (with the icon config.xml
// names, when it names one) and AppStream metainfo; it depends on the shell's own
// package. Its name and version come from Info.json.
//
// Main thread; writes only a staging folder in the system's temporary folder (removed
// afterwards) and the .deb file in the output folder.
#pragma once

#include <string>
#include <vector>

namespace package_command {

// Runs the command on its arguments (those after "package"); returns the exit status: 0
// the package is written, 1 dpkg-deb or a file write failed, 2 bad usage or input (no
// Info.json, a bad id or version, no dpkg-deb).
int run(const std::vector<std::string>& args);

}  // namespace package_command
