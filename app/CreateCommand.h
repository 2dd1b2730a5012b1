// `hybridshell create DIR [--id ID] [--name NAME] [--template minimal|notes]`: writes a
// new app folder from one of the templates staged beside the shell, with the page
// library's declarations (hybrid.d.ts, for editors) copied into it.
//
// Main thread; touches nothing outside DIR.
#pragma once

#include <string>
#include <vector>

namespace create_command {

// Whether id is a reverse-DNS identifier: two or more dot-separated labels of
// [A-Za-z0-9_-], the first character a letter.
bool isValidAppId(const std::string& id);

// The identifier a folder named folderName gets by default ("org.example.<name>", the
// name reduced to the characters an identifier label may hold).
std::string defaultAppId(const std::string& folderName);

// Runs the command on its arguments (those after "create"); returns the exit status: 0
// written, 1 a file could not be written, 2 bad usage (a bad id, an unknown template, a
// folder that is not empty).
int run(const std::vector<std::string>& args, const std::string& templatesDir,
        const std::string& pageLibraryTypes);

}  // namespace create_command
