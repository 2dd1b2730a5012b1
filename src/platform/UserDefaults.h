// The user-defaults store: typed values by key, kept in one JSON file per app.
//
// Reads and writes are guarded by a lock and may happen on any thread; synchronize()
// writes the file atomically (temporary file, fsync, rename), and synchronizeSoon() has
// that done on the store's own thread, so that a caller on the main thread never waits
// for the disk. A missing file starts empty; an unreadable one is moved aside
// (".damaged" suffix) and the store starts empty. Opening the store removes temporary
// files a killed writer left; destroying it, or the process's exit for the standard
// store, writes what is still waiting.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "platform/DispatchQueue.h"
#include "platform/Json.h"

namespace platform {

class UserDefaults {
  public:
    explicit UserDefaults(std::filesystem::path file);

    // The app's store: Library/Preferences/<bundle identifier>.json under the app home.
    static UserDefaults& standard();

    std::optional<Json> objectForKey(const std::string& key) const;
    std::string stringForKey(const std::string& key) const;    // "" when missing or not text
    std::int64_t integerForKey(const std::string& key) const;  // 0 when missing
    double doubleForKey(const std::string& key) const;         // 0 when missing
    bool boolForKey(const std::string& key) const;             // false when missing

    void setObject(const std::string& key, const Json& value);
    void removeObjectForKey(const std::string& key);
    Json dictionaryRepresentation() const;

    // Writes the file when something changed; false on an I/O error.
    bool synchronize();
    // Writes the file shortly, on the store's thread; the changes made until that write
    // starts go to disk with it.
    void synchronizeSoon();

    const std::filesystem::path& file() const { return file_; }

  private:
    std::filesystem::path file_;
    mutable std::mutex mutex_;
    Json values_ = Json::object();
    bool dirty_ = false;
    // Held from taking the values to renaming the file, so writes reach the disk in the
    // order of the values they carry.
    std::mutex writeMutex_;
    std::atomic<bool> writeQueued_{false};
    // Last: destroyed first, it runs the write still waiting while the values exist.
    SerialQueue writer_;
};

// Writes bytes to a file atomically: a temporary file beside it ("<name>.tmp-XXXXXX"),
// fsync, rename, then fsync of the folder so that the rename itself survives a power cut.
bool writeFileAtomically(const std::filesystem::path& file, std::string_view contents);

// Removes the temporary files that writes of `file` left behind when the process was
// killed between creating and renaming them. Call before the first write of the file.
void removeStaleTemporaryFiles(const std::filesystem::path& file);

}  // namespace platform
