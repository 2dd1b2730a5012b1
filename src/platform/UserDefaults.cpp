/*
 * Reads and writes the store's JSON file. writeFileAtomically() replaces a file through a
 * temporary one beside it, and removeStaleTemporaryFiles() clears what an interrupted write left.
 * UserDefaults keeps the parsed object in memory under mutex_, with dirty_ telling synchronize()
 * whether there is anything to write. The typed getters all go through objectForKey(), which
 * returns a copy, and convert between numbers, booleans and strings as each one allows.
 */
#include "platform/UserDefaults.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "platform/AppFolders.h"
#include "platform/ExitCleanup.h"
#include "platform/Log.h"

namespace platform {
namespace {

// Temporary files are "<name>.tmp-" and mkstemp's six characters.
constexpr const char* kTemporarySuffix = ".tmp-";
constexpr std::size_t kTemporaryTemplateLength = 6;

}  // namespace

bool writeFileAtomically(const std::filesystem::path& file, std::string_view contents) {
    std::error_code ec;
    // Errors here are ignored: a folder that could not be made makes mkstemp fail below.
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    std::string tmp = file.string() + kTemporarySuffix + "XXXXXX";
    // mkstemp replaces the trailing XXXXXX in tmp itself, so afterwards tmp names the file it
    // made.
    int fd = mkstemp(tmp.data());
    if (fd < 0) return false;
    const char* p = contents.data();
    std::size_t left = contents.size();
    bool ok = true;
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    // close() comes first in the expression so the descriptor is closed even after a failed write
    // or fsync.
    ok = (::close(fd) == 0) && ok;
    ok = ok && std::rename(tmp.c_str(), file.c_str()) == 0;
    if (!ok) {
        ::unlink(tmp.c_str());
        return false;
    }
    // By now the file holds the new contents; a failure to sync its folder still returns false.
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    ok = ::fsync(dir) == 0;
    ::close(dir);
    return ok;
}

void removeStaleTemporaryFiles(const std::filesystem::path& file) {
    const std::string prefix = file.filename().string() + kTemporarySuffix;
    const std::size_t length = prefix.size() + kTemporaryTemplateLength;
    std::error_code ec;
    const auto folder = file.has_parent_path() ? file.parent_path() : ".";
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        // Only names of exactly the prefix plus six characters match: with "prefs.json",
        // "prefs.json.tmp-a1B2c3" is removed but "prefs.json.tmp-a1B2c3.old" stays.
        if (name.size() != length || name.rfind(prefix, 0) != 0) continue;
        std::error_code removeError;
        if (entry.is_regular_file(removeError)) std::filesystem::remove(entry.path(), removeError);
    }
}

UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)) {
    removeStaleTemporaryFiles(file_);
    std::ifstream in(file_, std::ios::binary);
    if (!in) return;
    std::stringstream ss;
    ss << in.rdbuf();
    // Parsed without exceptions; text that is not JSON, or JSON that is not an object (an array,
    // say), takes the branch below.
    Json parsed = Json::parse(ss.str(), nullptr, false);
    if (parsed.is_object()) {
        values_ = std::move(parsed);
    } else {
        // Kept for inspection: the next synchronize() must not replace it with nothing.
        in.close();
        std::error_code ec;
        std::filesystem::rename(file_, file_.string() + ".damaged", ec);
        logf("UserDefaults: ignoring unreadable store %@", file_.string());
    }
}

UserDefaults& UserDefaults::standard() {
    static UserDefaults* defaults = [] {
        auto* store = new UserDefaults(AppFolders::libraryPath() / "Preferences" /
                                       (AppFolders::bundleIdentifierAsFileName() + ".json"));
        // Never destroyed, so a write still waiting is done as the process exits.
        addExitCleanup([] { standard().synchronize(); });
        return store;
    }();
    return *defaults;
}

std::optional<Json> UserDefaults::objectForKey(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return *it;
}

std::string UserDefaults::stringForKey(const std::string& key) const {
    auto v = objectForKey(key);
    if (!v) return {};
    if (v->is_string()) return v->get<std::string>();
    // A number comes back as its JSON text, so 3.5 gives "3.5".
    if (v->is_number()) return v->dump();
    return {};
}

std::int64_t UserDefaults::integerForKey(const std::string& key) const {
    auto v = objectForKey(key);
    if (!v) return 0;
    if (v->is_number_integer()) return v->get<std::int64_t>();
    // Fractions are cut toward zero: 2.9 gives 2, and a string such as "42px" gives 42.
    if (v->is_number()) return static_cast<std::int64_t>(v->get<double>());
    if (v->is_boolean()) return v->get<bool>();
    if (v->is_string()) return std::strtoll(v->get<std::string>().c_str(), nullptr, 10);
    return 0;
}

double UserDefaults::doubleForKey(const std::string& key) const {
    auto v = objectForKey(key);
    if (!v) return 0;
    if (v->is_number()) return v->get<double>();
    if (v->is_boolean()) return v->get<bool>();
    if (v->is_string()) return std::strtod(v->get<std::string>().c_str(), nullptr);
    return 0;
}

bool UserDefaults::boolForKey(const std::string& key) const {
    auto v = objectForKey(key);
    if (!v) return false;
    if (v->is_boolean()) return v->get<bool>();
    if (v->is_number()) return v->get<double>() != 0;
    if (v->is_string()) {
        const auto s = v->get<std::string>();
        // "no" and "0.5" both give false, the latter because strtoll stops at the point and reads
        // 0.
        return s == "YES" || s == "yes" || s == "true" || s == "TRUE" ||
               std::strtoll(s.c_str(), nullptr, 10) != 0;
    }
    return false;
}

void UserDefaults::setObject(const std::string& key, const Json& value) {
    std::lock_guard lock(mutex_);
    values_[key] = value;
    // Marked dirty even when the value equals the stored one, so the next synchronize() writes.
    dirty_ = true;
}

void UserDefaults::removeObjectForKey(const std::string& key) {
    std::lock_guard lock(mutex_);
    if (values_.erase(key) > 0) dirty_ = true;
}

Json UserDefaults::dictionaryRepresentation() const {
    std::lock_guard lock(mutex_);
    return values_;
}

bool UserDefaults::synchronize() {
    std::lock_guard writing(writeMutex_);
    std::string text;
    {
        std::lock_guard lock(mutex_);
        if (!dirty_) return true;
        text = values_.dump(2);
        // Cleared before the write so that a change made while the file is being written marks the
        // store again and goes with the next write.
        dirty_ = false;
    }
    if (!writeFileAtomically(file_, text)) {
        std::lock_guard lock(mutex_);
        // Set again so that a later synchronize() retries with the current values.
        dirty_ = true;
        logf("UserDefaults: could not write %@", file_.string());
        return false;
    }
    return true;
}

void UserDefaults::synchronizeSoon() {
    if (writeQueued_.exchange(true)) return;
    writer_.async([this] {
        // Reset before writing, so a change made once this write has started queues another.
        writeQueued_.store(false);
        synchronize();
    });
}

}  // namespace platform
