/*
 * Stores each named pasteboard as a JSON object file in one folder, guarded by a lock file per
 * name. find and create check the name and get the folder from directory(), which a test override
 * may replace. Every read or write opens that name's lock file and takes an exclusive flock, then
 * reads the whole object with readItems. A write stores the updated object back while still
 * holding the lock.
 */
#include "platform/Pasteboard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/AppFolders.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

std::mutex& directoryMutex() {
    static std::mutex m;
    return m;
}

fs::path& overrideDirectory() {
    // Allocated once and never destroyed, so it stays usable during static destruction.
    static fs::path* p = new fs::path();
    return *p;
}

// A leading '.' is refused, which keeps out "." and ".." and keeps a name from colliding with the
// hidden ".<name>.lock" files beside the pasteboards.
bool validName(const std::string& name) {
    return !name.empty() && name.size() <= 200 && name[0] != '.' &&
           name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

// Holds an flock on "<dir>/.<name>.lock" for its lifetime.
class FileLock {
  public:
    FileLock(const fs::path& dir, const std::string& name, int operation) {
        fd_ = ::open((dir / ("." + name + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) return;
        // LOCK_EX without LOCK_NB blocks until the lock is granted. A signal that interrupts the
        // wait is retried, and any other failure leaves held() false.
        while (::flock(fd_, operation) != 0) {
            if (errno != EINTR) {
                ::close(fd_);
                fd_ = -1;
                return;
            }
        }
    }
    ~FileLock() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

// The file's items; an empty object for an empty file. A damaged file is moved aside.
Json readItems(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return Json::object();
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    if (text.empty()) return Json::object();
    // Parses without exceptions, and valid JSON that is not an object, such as an array, is moved
    // aside like a damaged file.
    Json items = Json::parse(text, nullptr, false);
    if (items.is_object()) return items;
    in.close();
    std::error_code ec;
    fs::rename(file, file.string() + ".damaged", ec);
    logf("Pasteboard: moved the unreadable %@ aside", file.string());
    return Json::object();
}

}  // namespace

fs::path Pasteboard::directory() {
    {
        std::lock_guard lock(directoryMutex());
        // The override is copied under the mutex, and the default is built after unlocking.
        if (!overrideDirectory().empty()) return overrideDirectory();
    }
    return AppFolders::shellDataPath() / "pasteboards";
}

void Pasteboard::setDirectory(const fs::path& directory) {
    std::lock_guard lock(directoryMutex());
    overrideDirectory() = directory;
}

std::optional<Pasteboard> Pasteboard::find(const std::string& name) {
    if (!validName(name)) return std::nullopt;
    std::error_code ec;
    if (!fs::exists(directory() / name, ec)) return std::nullopt;
    return Pasteboard(name);
}

std::optional<Pasteboard> Pasteboard::create(const std::string& name) {
    if (!validName(name)) return std::nullopt;
    const fs::path dir = directory();
    std::error_code ec;
    fs::create_directories(dir, ec);
    // The lock is held across the existence check and the write, so a second process creating the
    // same name sees the file and does not write "{}" over items just set.
    FileLock lock(dir, name, LOCK_EX);
    if (!lock.held()) return std::nullopt;
    if (!fs::exists(dir / name, ec) && !writeFileAtomically(dir / name, "{}")) return std::nullopt;
    return Pasteboard(name);
}

std::optional<Json> Pasteboard::valueForType(const std::string& type) const {
    const fs::path dir = directory();
    FileLock lock(dir, name_, LOCK_EX);  // exclusive: a damaged file may be moved aside
    if (!lock.held()) return std::nullopt;
    Json items = readItems(dir / name_);
    auto it = items.find(type);
    if (it == items.end()) return std::nullopt;
    return *it;
}

bool Pasteboard::setValue(const std::string& type, const Json& value) {
    const fs::path dir = directory();
    std::error_code ec;
    fs::create_directories(dir, ec);
    FileLock lock(dir, name_, LOCK_EX);
    if (!lock.held()) return false;
    // Reading and writing under one lock makes this a single read-modify-write, so two concurrent
    // setValue calls for different types both keep their items.
    Json items = readItems(dir / name_);
    items[type] = value;
    return writeFileAtomically(dir / name_, items.dump());
}

}  // namespace platform
