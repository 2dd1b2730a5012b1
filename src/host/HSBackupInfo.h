// One item of the page's web storage and its backup copy (a file or a folder), and the
// rule that says which side is newer.
//
// A plain value; the checks read file dates and may run on any thread.
#pragma once

#include <string>

class HSBackupInfo {
  public:
    std::string original;  // where the web view keeps the item
    std::string backup;    // where its copy goes
    std::string label;     // for messages

    // The original is newer than the backup, or the backup side is missing.
    bool shouldBackup() const;
    // The backup is newer than the original, or the original is missing.
    bool shouldRestore() const;

    // a is newer than b: a exists and b does not, or a's modification date is later.
    static bool file(const std::string& a, const std::string& b);
    // For two folders: some path below a is newer than the same path below b.
    static bool item(const std::string& a, const std::string& b);
};
